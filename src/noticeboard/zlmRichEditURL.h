#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QTextBrowser>

class QMouseEvent;

namespace noticeboard {

// A stretch of text that reads as a link: its start and length in the text scanned.
struct LinkSpan
{
    qsizetype start = 0;
    qsizetype length = 0;

    friend bool operator==(const LinkSpan &, const LinkSpan &) = default;
};

// Finds the web and mail links in plain text: anything with "scheme://", the schemes that
// need no slashes ("mailto:", "file:", "news:", ...), "www." and bare e-mail addresses. A
// link runs to the next blank, so a query or a prepared mail body stays whole; punctuation
// that closes the surrounding sentence (a final ".", a ")" without its "(") is not part of it.
QList<LinkSpan> findLinks(QStringView text);

// Read-only text that shows lines of plain text, some in bold, turns the links in them into
// clickable links and reports a left click on one with the link's full text. Text is never
// read as markup: a server's words are shown as they are.
class TRichEditURL : public QTextBrowser
{
    Q_OBJECT

public:
    explicit TRichEditURL(QWidget *parent = nullptr);

    // Adds the text after what is already shown, starting a new line; line breaks in the
    // text (LF or CR LF) start further lines.
    void appendLine(const QString &text, bool bold = false);
    void appendBoldLine(const QString &text) { appendLine(text, true); }

    // The link under a point of the viewport, or empty.
    QString linkAt(const QPoint &viewportPos) const;

signals:
    void OnURLClick(const QString &link);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void insertWithLinks(QStringView line, bool bold);
};

} // namespace noticeboard
