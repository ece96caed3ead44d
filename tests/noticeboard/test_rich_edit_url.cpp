// The link-aware text control: which text becomes a link, and which clicks report one.
#include "noticeboard/zlmRichEditURL.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using namespace Qt::Literals::StringLiterals;
using noticeboard::TRichEditURL;

namespace {

// The viewport point in the middle of the character at `position` of the document.
QPoint pointOfCharacter(TRichEditURL &edit, int position)
{
    // The click point comes from the cursor rectangles on each side of the character. x is halfway
    // between their left edges and y is the middle of the first rectangle, so left edges at 100
    // and 110 give x = 105.
    QTextCursor cursor(edit.document());
    cursor.setPosition(position);
    const QRect before = edit.cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect after = edit.cursorRect(cursor);
    return {(before.left() + after.left()) / 2, before.center().y()};
}

} // namespace

class TestRichEditUrl : public QObject
{
    Q_OBJECT

private slots:
    void findsLinks_data();
    void findsLinks();
    void clicks_data();
    void clicks();
    void serverTextIsNeverMarkup();
    void boldAndPlainLines();
};

void TestRichEditUrl::findsLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("none") << u"Ошибка соединения: время ожидания истекло"_s << QStringList{};
    // The port, the query with '&' and braces, and the '#' fragment all stay inside the link,
    // while the following word does not.
    QTest::newRow("query and fragment kept whole")
        << u"см. http://a.example:8080/p/x.dll?menu=1&id={A-B}#top сейчас"_s
        << QStringList{u"http://a.example:8080/p/x.dll?menu=1&id={A-B}#top"_s};
    QTest::newRow("https and www")
        << u"https://b.example/ или www.c.example/path"_s
        << QStringList{u"https://b.example/"_s, u"www.c.example/path"_s};
    // A whole mailto link, including its encoded body and the http address inside that body,
    // counts as one link; the brackets around it are left out.
    QTest::newRow("mail link with a prepared body is one link")
        << u"(mailto:help@d.example?subject=PathLoader%20Error&Body=Error%20message:%20x%0D%0AURL[0]%20=%20http://e.example/%0D%0A)"_s
        << QStringList{u"mailto:help@d.example?subject=PathLoader%20Error&Body=Error%20message:%20x%0D%0AURL[0]%20=%20http://e.example/%0D%0A"_s};
    // An address with no scheme is found, and the full stop after it is left out.
    QTest::newRow("bare e-mail address") << u"пишите на help@d.example."_s << QStringList{u"help@d.example"_s};
    QTest::newRow("sentence punctuation is not part of the link")
        << u"адрес http://a.example/x, затем http://a.example/y."_s
        << QStringList{u"http://a.example/x"_s, u"http://a.example/y"_s};
    // A closing bracket whose opening bracket lies inside the link is kept, but the pair wrapped
    // around the whole link is not.
    QTest::newRow("brackets the link opened stay")
        << u"(http://a.example/w_(b))"_s << QStringList{u"http://a.example/w_(b)"_s};
    // Links are not limited to web and mail schemes: file, ftp and javascript texts are reported
    // as well.
    QTest::newRow("other schemes are links too")
        << u"file:///etc/passwd ftp://f.example/ javascript:alert(1)"_s
        << QStringList{u"file:///etc/passwd"_s, u"ftp://f.example/"_s, u"javascript:alert(1)"_s};
    // A word before a colon, and digits around a colon, are not taken for a scheme.
    QTest::newRow("a word before a colon is no link") << u"Ошибка: Time: 10:20"_s << QStringList{};
}

void TestRichEditUrl::findsLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QStringList found;
    // findLinks returns start and length spans into the text. They are turned back into substrings
    // so they can be compared in order.
    for (const noticeboard::LinkSpan &span : noticeboard::findLinks(text))
        found.append(text.sliced(span.start, span.length));
    QCOMPARE(found, links);
}

void TestRichEditUrl::clicks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clickedWord"); // the click lands on this text's middle
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QString>("expected"); // empty: no report

    const QString mail = u"mailto:help@d.example?subject=PathLoader%20Error&Body=Time%20=%2001.02.2026"_s;
    QTest::newRow("left click on a link gives its full text")
        << u"Проверьте адрес http://a.example/x.dll?menu=1&id=2 из браузера"_s << u"x.dll?menu"_s
        << Qt::LeftButton << u"http://a.example/x.dll?menu=1&id=2"_s;
    QTest::newRow("left click on a mail link")
        << u"* Свяжитесь со службой технической поддержки. ("_s + mail + u")"_s << u"PathLoader"_s
        << Qt::LeftButton << mail;
    QTest::newRow("right click on a link") << u"адрес http://a.example/x"_s << u"a.example"_s
                                           << Qt::RightButton << QString();
    QTest::newRow("left click beside a link") << u"адрес http://a.example/x"_s << u"адрес"_s
                                              << Qt::LeftButton << QString();
    QTest::newRow("text without links") << u"Ошибка соединения"_s << u"соединения"_s << Qt::LeftButton
                                        << QString();
}

void TestRichEditUrl::clicks()
{
    QFETCH(QString, text);
    QFETCH(QString, clickedWord);
    QFETCH(Qt::MouseButton, button);
    QFETCH(QString, expected);

    TRichEditURL edit;
    edit.resize(900, 200);
    // The bold heading makes the tested text the second block, so lastBlock() below finds it.
    edit.appendBoldLine(u"Ошибка:"_s);
    edit.appendLine(text);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));

    const int lineStart = edit.document()->lastBlock().position();
    // The click position is the block start, plus the word's offset in the text, plus half the
    // word's length. For "адрес" at offset 0, which is 5 characters long, the click lands at
    // lineStart + 2.
    const int at = lineStart + int(text.indexOf(clickedWord)) + int(clickedWord.size() / 2);
    QSignalSpy clicked(&edit, &TRichEditURL::OnURLClick);
    // pointOfCharacter works from cursorRect, which gives viewport coordinates, so the click is
    // sent to the viewport and not to the widget.
    QTest::mouseClick(edit.viewport(), button, {}, pointOfCharacter(edit, at));

    if (expected.isEmpty()) {
        QCOMPARE(clicked.count(), 0);
    } else {
        QCOMPARE(clicked.count(), 1);
        // The signal carries the link's full text, not the word that was clicked.
        QCOMPARE(clicked.at(0).at(0).toString(), expected);
    }
}

void TestRichEditUrl::serverTextIsNeverMarkup()
{
    const QString serverText = u"<b>жирный</b> <a href=\"http://evil.example/\">нажмите</a> &amp; <img src=x>"_s;
    TRichEditURL edit;
    edit.appendLine(serverText);
    // The tags and the entity are stored exactly as written, so the plain text equals the input.
    QCOMPARE(edit.toPlainText(), serverText);

    // "нажмите" was meant as the text of a link and is not one; the only link is the address
    // itself, shown as written.
    const int at = int(serverText.indexOf(u"нажмите"_s)) + 2;
    QTextCursor cursor(edit.document());
    // charFormat reports the character just before the cursor, so at + 1 reads the character at
    // `at`, inside "нажмите".
    cursor.setPosition(at + 1);
    QVERIFY(!cursor.charFormat().isAnchor());
    QVERIFY(!cursor.charFormat().font().bold());
    cursor.setPosition(int(serverText.indexOf(u"http"_s)) + 3);
    // The anchor's href is the address text exactly as it is written in the line.
    QCOMPARE(cursor.charFormat().anchorHref(), u"http://evil.example/"_s);
}

void TestRichEditUrl::boldAndPlainLines()
{
    TRichEditURL edit;
    edit.appendBoldLine(u"Ошибка:"_s);
    edit.appendLine(u"(407) Необходима авторизация прокси"_s);
    edit.appendLine(QString());
    edit.appendBoldLine(u"Рекомендации по устранению:"_s);
    // A CRLF inside one appendLine splits it into two plain blocks, which gives six blocks in all.
    edit.appendLine(u"* первая\r\n* вторая"_s);

    QCOMPARE(edit.toPlainText(), u"Ошибка:\n(407) Необходима авторизация прокси\n\nРекомендации по устранению:\n* первая\n* вторая"_s);
    // There is one entry per block. Because block.length() counts the block separator, a length of
    // 1 means an empty block, whose format is not checked.
    const QList<bool> bold{true, false, false, true, false, false};
    QTextBlock block = edit.document()->firstBlock();
    for (const bool expectBold : bold) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock);
        if (block.length() > 1)
            QCOMPARE(cursor.charFormat().font().bold(), expectBold);
        block = block.next();
    }

    // clear empties the document, so the next appendLine starts the text again with no empty line
    // before it.
    edit.clear();
    edit.appendLine(u"снова"_s);
    QCOMPARE(edit.toPlainText(), u"снова"_s);
}

QTEST_MAIN(TestRichEditUrl)
#include "test_rich_edit_url.moc"
