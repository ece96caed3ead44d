/*
 * Computes which rows a page of the bids view requests, the label for that range, the scroll bar
 * setup for paging, and the page size from the size box text.
 */
#include "views/view_paging.h"

#include <QtGlobal>

namespace views {

PageRange pageRange(int page, int pageSize)
{
    if (page <= 1)
        return {0, pageSize};
    // Page 3 with size 40 asks for rows 81 to 120, and page 2 asks for 41 to 80.
    return {pageSize * (page - 1) + 1, pageSize * page};
}

QString pageRangeText(const PageRange &range)
{
    return QString::number(range.first == 0 ? 1 : range.first) + u'-' + QString::number(range.last);
}

PageScrollBar pageScrollBar(int page, int total, int pageSize)
{
    PageScrollBar bar;
    if (pageSize <= 0)
        pageSize = DefaultPageSize;
    if (total < pageSize) {
        // The second page stays reachable: moving there shows it, empty.
        bar.position = qBound(1, page, 2);
        bar.maximum = 2;
        return bar;
    }
    // Ceiling division: 81 bids at 40 per page give 3 pages.
    const int pages = (total + pageSize - 1) / pageSize;
    bar.position = qMax(page, 1);
    bar.maximum = qMax(pages, bar.position);
    return bar;
}

int pageSizeFromText(const QString &text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    // Zero, negative and non-numeric texts all fall back to the default size.
    return ok && size > 0 ? size : DefaultPageSize;
}

} // namespace views
