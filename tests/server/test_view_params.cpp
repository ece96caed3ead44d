// The view parameter string the views send to the server.
#include "server/view_params.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;
using server::ViewFilterColumn;
using server::ViewQuery;

Q_DECLARE_METATYPE(QList<ViewFilterColumn>)

class TestViewParams : public QObject
{
    Q_OBJECT

private slots:
    void buildsTheString_data();
    void buildsTheString();
};

namespace {

// Columns at positions 0 to count-1 sharing one filter text, empty by default.
QList<ViewFilterColumn> plainColumns(int count, const QString &text = QString())
{
    QList<ViewFilterColumn> columns;
    for (int i = 0; i < count; ++i)
        columns.append({u"COL%1"_s.arg(i), i, text});
    return columns;
}

// Columns at positions 0..n-1 whose filter text is their own position.
QList<ViewFilterColumn> numberedColumns(int count)
{
    QList<ViewFilterColumn> columns;
    for (int i = 0; i < count; ++i)
        columns.append({u"COL%1"_s.arg(i), i, QString::number(i)});
    return columns;
}

} // namespace

void TestViewParams::buildsTheString_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("firmBidsAreOwn");
    QTest::addColumn<QList<ViewFilterColumn>>("columns");
    QTest::addColumn<QString>("expected");

    // With empty filters each of the three columns adds one empty slot after the view name.
    QTest::newRow("all bids, three empty filters")
        << u"Все заявки"_s << true << plainColumns(3) << u"512;покупка;Все заявки;;;;;"_s;
    // For this view the trader id goes before the view name.
    QTest::newRow("my bids puts the trader first")
        << u"Мои заявки"_s << true << plainColumns(3) << u"512;покупка;17;Мои заявки;;;;"_s;
    // A view that counts as the trader's own is trimmed before it is sent; the next row shows that
    // other text keeps its spaces.
    QTest::newRow("own choice is trimmed")
        << u"  Мои заявки, отклоненные отделом "_s << true << plainColumns(1)
        << u"512;покупка;17;Мои заявки, отклоненные отделом;;"_s;
    QTest::newRow("other text is sent untrimmed")
        << u" Все заявки "_s << true << plainColumns(0) << u"512;покупка; Все заявки ;;"_s;
    QTest::newRow("firm bids count as own in the submitted view")
        << u"Заявки моей фирмы"_s << true << plainColumns(0) << u"512;покупка;17;Заявки моей фирмы;"_s;
    // With the flag off, the firm's bids do not count as own, so no trader id is sent.
    QTest::newRow("but not in the archive")
        << u"Заявки моей фирмы"_s << false << plainColumns(0) << u"512;покупка;Заявки моей фирмы;;"_s;
    // A semicolon would break the separator layout, so it becomes a space.
    QTest::newRow("semicolon in a filter becomes a space")
        << u"Все заявки"_s << true << QList<ViewFilterColumn>{{u"NAME"_s, 0, u"пш;ено"_s}}
        << u"512;покупка;Все заявки;;пш ено;"_s;
    // Positions 4-7 send nothing, 12 closes two slots, 13 and beyond one each.
    QTest::newRow("positions 0-15")
        << u"Все заявки"_s << true << numberedColumns(16)
        << u"512;покупка;Все заявки;;0;1;2;3;8;9;10;11;12;;13;14;15;"_s;
    // Keyed columns leave the plain positions and are appended as lower-case "_name: text", in a
    // fixed order that is not their position order; the semicolon in a keyed filter also becomes a
    // space.
    QTest::newRow("keyed columns move to the end, in their own order")
        << u"Все заявки"_s << true
        << QList<ViewFilterColumn>{{u"NAME"_s, 0, u"а"_s},
                                   {u"START_RATE_BONUS_DISCOUNT"_s, 1, u"5"_s},
                                   {u"PRICE_QUOTA"_s, 2, u"100;200"_s},
                                   {u"STANDART"_s, 3, u"ГОСТ"_s},
                                   {u"CODE_VAL_QUOTA"_s, 8, u"840"_s},
                                   {u"VOLUME"_s, 9, u"10"_s}}
        << u"512;покупка;Все заявки;;а;10;_standart: ГОСТ;_code_val_quota: 840;_price_quota: 100 200;"
           "_start_rate_bonus_discount: 5;"_s;
    // The column is keyed, yet its position 7 still adds one empty slot before the keyed entry.
    QTest::newRow("a keyed column at position 7 still closes its slot")
        << u"Все заявки"_s << true << QList<ViewFilterColumn>{{u"STANDART"_s, 7, u"x"_s}}
        << u"512;покупка;Все заявки;;;_standart: x;"_s;
}

void TestViewParams::buildsTheString()
{
    QFETCH(QString, view);
    QFETCH(bool, firmBidsAreOwn);
    QFETCH(QList<ViewFilterColumn>, columns);
    QFETCH(QString, expected);

    // Session, direction and trader stay fixed, so only the view, the flag and the columns vary
    // between rows.
    ViewQuery query;
    query.session = 512;
    query.direction = u"покупка"_s;
    query.view = view;
    query.traderId = 17;
    query.visibleColumns = columns;
    query.firmBidsAreOwn = firmBidsAreOwn;
    QCOMPARE(server::viewParamString(query), expected);
}

QTEST_GUILESS_MAIN(TestViewParams)
#include "test_view_params.moc"
