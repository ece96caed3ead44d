// The Russian texts of HTTP failures, as each kind of service thread words them.
#include "soap/http_error_text.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using soap::HttpErrorText;
using soap::HttpErrorVariant;

// Registering HttpErrorVariant as a metatype lets QTest::addColumn and QFETCH hold it in the data
// table alongside the plain int and QString columns.
Q_DECLARE_METATYPE(soap::HttpErrorVariant)

class TestHttpErrorText : public QObject
{
    Q_OBJECT

private slots:
    void translates_data();
    void translates();
};

// Rows run in this order: each shared status in all three variants, then the per-variant message
// cases, then the 400/502 rows where wording differs by variant, and last the phrase-matching
// rows.
void TestHttpErrorText::translates_data()
{
    QTest::addColumn<HttpErrorVariant>("variant");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    // One-letter aliases keep the long rows readable; the same names feed the "%s" labels through
    // the pair table below.
    const auto D = HttpErrorVariant::Discovery;
    const auto L = HttpErrorVariant::LoginNotices;
    const auto U = HttpErrorVariant::Update;
    // These English phrases are what the code under test looks for in a message; reset is also
    // upper-cased below to show the match ignores case.
    const QString cannot = u"A connection with the server could not be established"_s;
    const QString reset = u"The connection with the server was reset"_s;

    struct Row { int status; const char *text; };
    // Every status of the table, in every variant; the updater words two of them its own way.
    const Row shared[] = {{401, "Не авторизован"}, {403, "Запрещено"}, {404, "Ресурс не найден"},
                          {407, "Необходима авторизация прокси"}, {408, "Время ожидания истекло"},
                          {500, "Внутренняя ошибка сервера"}, {503, "Сервис недоступен"}};
    // Each pair gives the enum value and the label used in the row name, so rows read like
    // "discovery 401" or "update 503".
    for (const auto &[variant, name] : {std::pair{D, "discovery"}, std::pair{L, "login"}, std::pair{U, "update"}}) {
        for (const Row &row : shared)
            QTest::addRow("%s %d", name, row.status) << variant << row.status << u"Whatever"_s
                                                     << QString::fromUtf8(row.text);
        // A known status wins over a connection failure in the message.
        QTest::addRow("%s 503 beats message", name) << variant << 503 << cannot << u"Сервис недоступен"_s;
        // Status 0 means no HTTP answer at all, so only the message decides the text; this phrase
        // is translated in every variant.
        QTest::addRow("%s cannot connect", name) << variant << 0 << cannot
                                                 << u"Невозможно установить соединение с сервером"_s;
        // A status outside the table, such as 418, leaves the message exactly as given.
        QTest::addRow("%s other status keeps message", name) << variant << 418 << u"I'm a teapot"_s
                                                             << u"I'm a teapot"_s;
        // Status 0 with an empty message yields an empty string, not a default text.
        QTest::addRow("%s empty message", name) << variant << 0 << QString() << QString();
    }
    QTest::newRow("discovery 400") << D << 400 << u"Bad Request"_s << u"Плохой запрос"_s;
    QTest::newRow("discovery 502") << D << 502 << u"Bad Gateway"_s << u"Плохой шлюз"_s;
    QTest::newRow("login 400") << L << 400 << u"Bad Request"_s << u"Плохой запрос"_s;
    QTest::newRow("login 502") << L << 502 << u"Bad Gateway"_s << u"Плохой шлюз"_s;
    // Only the updater words 400 and 502 differently; discovery and login give identical texts for
    // both.
    QTest::newRow("update 400") << U << 400 << u"Bad Request"_s << u"Некорректный запрос"_s;
    QTest::newRow("update 502") << U << 502 << u"Bad Gateway"_s << u"Некорректный шлюз"_s;

    // The phrase is looked for anywhere in the message, in any letter case.
    QTest::newRow("cannot connect inside") << D << 0 << u"Error 12029: A CONNECTION WITH THE SERVER COULD NOT BE ESTABLISHED."_s
                                           << u"Невозможно установить соединение с сервером"_s;
    // The reset phrase is translated only in the discovery variant; the login and update rows
    // below pass it through untouched.
    QTest::newRow("discovery reset") << D << 0 << reset << u"Соединение с сервером было сброшено"_s;
    QTest::newRow("discovery reset upper") << D << 0 << reset.toUpper() << u"Соединение с сервером было сброшено"_s;
    QTest::newRow("login reset unchanged") << L << 0 << reset << reset;
    QTest::newRow("update reset unchanged") << U << 0 << reset << reset;
    // A message already in Russian matches no phrase and comes back unchanged.
    QTest::newRow("russian message unchanged") << D << 0 << u"Операция прервана"_s << u"Операция прервана"_s;
}

void TestHttpErrorText::translates()
{
    QFETCH(HttpErrorVariant, variant);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // HttpErrorText takes the status first, then the message, then the variant.
    QCOMPARE(HttpErrorText(status, message, variant), expected);
}

// No application object is created, since HttpErrorText only maps its three inputs to a string.
QTEST_APPLESS_MAIN(TestHttpErrorText)
#include "test_http_error_text.moc"
