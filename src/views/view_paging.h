#pragma once

#include <QString>

namespace views {

// Rows a page of a bids view asks for. Page 1 asks from 0; later pages from the row after
// the previous page's last.
struct PageRange
{
    int first = 0;
    int last = 0;

    friend bool operator==(const PageRange &, const PageRange &) = default;
};

// Page sizes the view offers; anything else counts as the default.
inline constexpr int DefaultPageSize = 40;

PageRange pageRange(int page, int pageSize);

// "first-last" as the range label shows it: the requested rows, not the rows received,
// with 1 where page 1 asks from 0.
QString pageRangeText(const PageRange &range);

// How the page scroll bar is set up for page `page` of `total` bids.
struct PageScrollBar
{
    int minimum = 1;
    int maximum = 2;
    int position = 1;

    friend bool operator==(const PageScrollBar &, const PageScrollBar &) = default;
};

// Fewer bids than one page still offer a second (empty) page, so that the user can always
// page on after new bids came in. Otherwise the maximum is the number of pages, and never
// below the page being shown.
PageScrollBar pageScrollBar(int page, int total, int pageSize);

// The number a page-size box text stands for; DefaultPageSize when it is none.
int pageSizeFromText(const QString &text);

} // namespace views
