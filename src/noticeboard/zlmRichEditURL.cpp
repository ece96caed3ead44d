#include "noticeboard/zlmRichEditURL.h"

#include <QMouseEvent>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

using namespace Qt::Literals::StringLiterals;

namespace noticeboard {

namespace {

constexpr int kLineInUse = 1;

// "scheme://..." for any scheme, a few schemes that are written without slashes, "www."
// and e-mail addresses. Everything up to the next blank or angle bracket or double quote
// belongs to the link, as in a mail client: a query string or "%20" must not cut it short.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        uR"((?<![\w.+-])(?:[a-z][a-z0-9+.-]*://|(?:mailto|file|news|nntp|telnet|callto|javascript|vbscript|data):|www\.)[^\s<>"]+)"
        uR"(|(?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Drops what ends the sentence rather than the link: ".", ",", ";", ":", "!", "?", quotes,
// and a closing bracket that the link itself did not open.
qsizetype trimmedLinkLength(QStringView link)
{
    qsizetype length = link.size();
    while (length > 0) {
        const QChar last = link[length - 1];
        if (u".,;:!?'"_s.contains(last)) {
            --length;
            continue;
        }
        if (last == u')' || last == u']' || last == u'}') {
            const QChar open = last == u')' ? u'(' : last == u']' ? u'[' : u'{';
            const QStringView body = link.first(length);
            if (body.count(open) < body.count(last)) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

} // namespace

QList<LinkSpan> findLinks(QStringView text)
{
    QList<LinkSpan> links;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype length = trimmedLinkLength(text.sliced(match.capturedStart(), match.capturedLength()));
        // "www." or "mailto:" alone is no link.
        const QStringView link = text.sliced(match.capturedStart(), length);
        if (link.endsWith(u':') || link.endsWith(u"//") || link.compare(u"www."_s, Qt::CaseInsensitive) == 0
            || length == 0)
            continue;
        links.append({match.capturedStart(), length});
    }
    return links;
}

TRichEditURL::TRichEditURL(QWidget *parent) : QTextBrowser(parent)
{
    setReadOnly(true);
    // The owner decides what a click opens; the control itself never navigates.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
}

void TRichEditURL::appendLine(const QString &text, bool bold)
{
    QString normalized = text;
    normalized.replace(u"\r\n"_s, u"\n"_s);
    normalized.replace(u'\r', u'\n');
    const QStringList lines = normalized.split(u'\n');
    for (const QString &line : lines) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        // A fresh document holds one unused block, which takes the first line; a used block
        // is marked so that an empty first line still counts as a line.
        const QTextBlock first = document()->firstBlock();
        const bool unused = document()->blockCount() == 1 && first.length() == 1 && first.userState() == -1;
        if (!unused)
            cursor.insertBlock();
        cursor.block().setUserState(kLineInUse);
        insertWithLinks(line, bold);
    }
}

void TRichEditURL::insertWithLinks(QStringView line, bool bold)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);

    QTextCharFormat plain;
    plain.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setFontUnderline(true);
    link.setForeground(palette().brush(QPalette::Link));

    qsizetype done = 0;
    for (const LinkSpan &span : findLinks(line)) {
        cursor.insertText(line.sliced(done, span.start - done).toString(), plain);
        const QString linkText = line.sliced(span.start, span.length).toString();
        link.setAnchorHref(linkText);
        cursor.insertText(linkText, link);
        done = span.start + span.length;
    }
    cursor.insertText(line.sliced(done).toString(), plain);
}

QString TRichEditURL::linkAt(const QPoint &viewportPos) const
{
    return anchorAt(viewportPos);
}

void TRichEditURL::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QString link = linkAt(event->position().toPoint());
        if (!link.isEmpty()) {
            // Whatever the owner does with the link must not break the control's own handling
            // of the click, nor reach the event loop as an exception.
            try {
                emit OnURLClick(link);
            } catch (...) {
            }
        }
    }
    QTextBrowser::mousePressEvent(event);
}

} // namespace noticeboard
