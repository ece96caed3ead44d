/*
 * Checks the lot value helpers without a window: rounding and number texts in the Russian locale,
 * price recomputation on a MapLotRow, and the display and edit texts of currency and memo cells.
 * Rows are built from texts, with kNull standing for a null cell, and the four price results start
 * as kOld so each case sees which of them a call wrote. Conversions go through a callable:
 * noConversion fails the test if it is called, RecordingConverter records its call and answers a
 * fixed number, and a throwing lambda stands for a failing service. initTestCase must run first,
 * because every expected text uses a decimal comma and U+00A0 groups.
 */
#include "bid_editing/lot_values.h"

#include "platform/user_error.h"

#include <QLocale>
#include <QTest>

#include <optional>
#include <tuple>

using namespace Qt::Literals::StringLiterals;
using bid_editing::LotRow;
using bid_editing::MapLotRow;

namespace {

// Marks a null cell in the tables of texts.
const QString kNull = u"(null)"_s;
// Every price result starts as this text; a cell that still reads old after a call was never
// written by it.
const QString kOld = u"old"_s;

// Turns the kNull marker into a null cell and passes any other text, the empty one included, as a
// value.
std::optional<QString> cell(const QString &value)
{
    return value == kNull ? std::nullopt : std::optional<QString>(value);
}

// Inverse of cell, so results can be compared as plain texts with a null shown as kNull.
QString cellText(const LotRow &row, QStringView column)
{
    return row.isNull(column) ? kNull : row.text(column);
}

// A lot of one template with every column prices touch; the results start as "old" so
// that a test sees which of them a computation wrote.
MapLotRow lotRow(const QString &quota, const QString &rate, const QString &quantity = kNull,
                 const QString &vatRate = kNull)
{
    // Quota and target currency both start as USD with code 840, so no conversion is needed until
    // a case changes one of them; both precision columns exist but are null.
    MapLotRow row;
    row.addColumn(u"PRICE_QUOTA"_s, cell(quota));
    row.addColumn(u"START_RATE_BONUS_DISCOUNT"_s, cell(rate));
    row.addColumn(u"CODE_VAL_QUOTA"_s, u"USD"_s);
    row.addColumn(u"STAT_CODE_55"_s, u"840"_s);
    row.addColumn(u"VAL_NAME_ENG"_s, u"USD"_s);
    row.addColumn(u"STAT_CODE_13"_s, u"840"_s);
    row.addColumn(u"PRECISION"_s);
    row.addColumn(u"PRECISION_QUOTA"_s);
    row.addColumn(u"LOT_VALUE"_s, cell(quantity));
    row.addColumn(u"STAT_CODE_16"_s, cell(vatRate));
    for (const QString &result : {u"START_PRICE"_s, u"price_without_nds"_s, u"SUM_NDS"_s, u"price_with_nds"_s})
        row.addColumn(result, kOld);
    return row;
}

using Results = std::tuple<QString, QString, QString, QString>;

// Reads the four results in the order START_PRICE, amount without VAT, VAT, amount with VAT.
Results results(const LotRow &row)
{
    return {cellText(row, u"START_PRICE"), cellText(row, u"price_without_nds"), cellText(row, u"SUM_NDS"),
            cellText(row, u"price_with_nds")};
}

// A converter that remembers its call and answers a fixed amount.
struct RecordingConverter
{
    // Number of calls, then the codes and the text of the last call.
    int calls = 0;
    int from = 0;
    int to = 0;
    QString number;
    // What every call returns.
    double answer = 0;

    // The lambda captures this, so the converter must outlive every use of the returned function.
    bid_editing::CurrencyConverter function()
    {
        return [this](int f, int t, const QString &n) {
            ++calls;
            from = f;
            to = t;
            number = n;
            return answer;
        };
    }
};

// Any call fails the test; it still returns 0 so the computation can run to its end.
double noConversion(int, int, const QString &)
{
    QTest::qFail("no conversion expected", __FILE__, __LINE__);
    return 0;
}

} // namespace

class TestLotValues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void precisionScale_data();
    void precisionScale();
    void roundHalfUp_data();
    void roundHalfUp();
    void formatGeneralNumber_data();
    void formatGeneralNumber();

    void trimTrailingZeros_data();
    void trimTrailingZeros();
    void groupThousands_data();
    void groupThousands();
    void precisionDisplayText_data();
    void precisionDisplayText();
    void amountDisplayText_data();
    void amountDisplayText();
    void currencyCellFormats_data();
    void currencyCellFormats();

    void recalcPrices_data();
    void recalcPrices();
    void recalcPricesWaitsForItsInputs_data();
    void recalcPricesWaitsForItsInputs();
    void recalcPricesConvertsBetweenCurrencies();
    void recalcPricesKeepsResultsWhenConversionFails();
    void recalcPricesConversionError_data();
    void recalcPricesConversionError();
    void recalcPricesWithoutVatColumns();
    void wholeAmountDisplaysGrouped();

    void currencyEditValidate_data();
    void currencyEditValidate();
    void currencyEditValidateRejectsText();
    void currencyValChanged_data();
    void currencyValChanged();
    void getEditingProperties_data();
    void getEditingProperties();
    void currencyGetDisplayText_data();
    void currencyGetDisplayText();
    void memoGetDisplayText();
};

// Expected texts below use a decimal comma and U+00A0 groups, so the locale must be set before any
// case runs.
void TestLotValues::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Only precision 2 or a null precision scale to hundredths; 0 and 4 both give 1.
void TestLotValues::precisionScale_data()
{
    QTest::addColumn<std::optional<int>>("precision");
    QTest::addColumn<int>("scale");
    QTest::newRow("null") << std::optional<int>() << 100;
    QTest::newRow("2") << std::optional<int>(2) << 100;
    QTest::newRow("0") << std::optional<int>(0) << 1;
    QTest::newRow("4") << std::optional<int>(4) << 1;
}

void TestLotValues::precisionScale()
{
    QFETCH(std::optional<int>, precision);
    QFETCH(int, scale);
    QCOMPARE(bid_editing::PrecisionScale(precision), scale);
}

// Precision 2 rounds to hundredths and every other precision to whole numbers; a positive half
// rounds up while a negative value is cut toward zero, so -2,375 gives -2,37 and -2,5 gives -2.
void TestLotValues::roundHalfUp_data()
{
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("rounded");
    QTest::newRow("third decimal 5 rounds up") << 2 << 2.125 << 2.13;
    // Only the third decimal counts: 2,3449 gives 2,34, where rounding digit by digit from the
    // back would reach 2,35.
    QTest::newRow("only the first digit beyond counts") << 2 << 2.3449 << 2.34;
    QTest::newRow("precision 0 rounds to whole") << 0 << 2.5 << 3.0;
    QTest::newRow("precision 4 rounds to whole too") << 4 << 2.5 << 3.0;
    QTest::newRow("below half at precision 0") << 0 << 2.49 << 2.0;
    QTest::newRow("negative is cut") << 2 << -2.375 << -2.37;
    QTest::newRow("negative half is cut at 0") << 0 << -2.5 << -2.0;
    QTest::newRow("premium 1,125") << 2 << 1.125 << 1.13;
    QTest::newRow("discount -1,125") << 2 << -1.125 << -1.12;
    // 1.005 is stored just below 1.005, and the rule works on the stored value.
    QTest::newRow("binary value below the half") << 2 << 1.005 << 1.0;
    QTest::newRow("whole value") << 2 << 1200.0 << 1200.0;
}

void TestLotValues::roundHalfUp()
{
    QFETCH(int, precision);
    QFETCH(double, x);
    QFETCH(double, rounded);
    QCOMPARE(bid_editing::RoundHalfUp(precision, x), rounded);
}

// Up to 15 significant digits with a decimal comma and no grouping, so 0.1 + 0.2 prints as 0,3;
// very large or small values switch to an E exponent, and -0.0 prints as 0.
void TestLotValues::formatGeneralNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimal comma") << 482.5 << u"482,5"_s;
    QTest::newRow("whole") << 1200.0 << u"1200"_s;
    QTest::newRow("no grouping") << 1234567.891 << u"1234567,891"_s;
    QTest::newRow("negative") << -17.5 << u"-17,5"_s;
    QTest::newRow("15 significant digits") << 0.1 + 0.2 << u"0,3"_s;
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("large") << 1e20 << u"1E20"_s;
    QTest::newRow("small") << 1.5e-7 << u"1,5E-7"_s;
}

void TestLotValues::formatGeneralNumber()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(bid_editing::formatGeneralNumber(value), text);
}

// Zeros are dropped only after a comma, and the comma too when nothing is left after it; 1200
// keeps its zeros.
void TestLotValues::trimTrailingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("decimals") << u"12,5000"_s << u"12,5"_s;
    QTest::newRow("bare comma dropped") << u"12,0000"_s << u"12"_s;
    QTest::newRow("zero") << u"0,0000"_s << u"0"_s;
    QTest::newRow("whole number keeps zeros") << u"1200"_s << u"1200"_s;
    QTest::newRow("grouped") << u"1\u00A0200,5000"_s << u"1\u00A0200,5"_s;
}

void TestLotValues::trimTrailingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(bid_editing::TrimTrailingZeros(text), trimmed);
}

// The whole part is grouped in threes with U+00A0; the comma, or a point when there is no comma,
// ends it, decimals stay ungrouped, and a text already grouped or holding a plain space is only
// trimmed.
void TestLotValues::groupThousands_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("four digits") << u"1234"_s << u"1\u00A0234"_s;
    QTest::newRow("three digits, no leading space") << u"123"_s << u"123"_s;
    QTest::newRow("six digits") << u"123456"_s << u"123\u00A0456"_s;
    QTest::newRow("seven digits and decimals") << u"1234567,89"_s << u"1\u00A0234\u00A0567,89"_s;
    QTest::newRow("point when no comma") << u"12345.5"_s << u"12\u00A0345.5"_s;
    QTest::newRow("decimals not grouped") << u"1,23456"_s << u"1,23456"_s;
    QTest::newRow("already grouped") << u"1\u00A0234,00"_s << u"1\u00A0234,00"_s;
    QTest::newRow("with a space only trimmed") << u" 12345 6 "_s << u"12345 6"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestLotValues::groupThousands()
{
    QFETCH(QString, text);
    QFETCH(QString, grouped);
    QCOMPARE(bid_editing::GroupThousands(text), grouped);
}

// At precision 2 the decimals are padded to two and the result grouped; at any other precision
// they are cut, not rounded, so 12,57 gives 12 at both 0 and 4. A dash, a negative or an empty
// text comes back unchanged.
void TestLotValues::precisionDisplayText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("display");
    QTest::newRow("one decimal padded") << u"12,5"_s << 2 << u"12,50"_s;
    QTest::newRow("whole padded") << u"12"_s << 2 << u"12,00"_s;
    QTest::newRow("two decimals kept") << u"12,57"_s << 2 << u"12,57"_s;
    QTest::newRow("cut, not rounded") << u"12,57"_s << 0 << u"12"_s;
    QTest::newRow("cut at other precision") << u"12,57"_s << 4 << u"12"_s;
    QTest::newRow("grouped after padding") << u"1234,5"_s << 2 << u"1\u00A0234,50"_s;
    QTest::newRow("dash at 2") << u"-"_s << 2 << u"-"_s;
    QTest::newRow("dash at 0") << u"-"_s << 0 << u"-"_s;
    QTest::newRow("negative unchanged") << u"-1234,5"_s << 2 << u"-1234,5"_s;
    QTest::newRow("empty") << QString() << 2 << QString();
}

void TestLotValues::precisionDisplayText()
{
    QFETCH(QString, text);
    QFETCH(int, precision);
    QFETCH(QString, display);
    QCOMPARE(bid_editing::PrecisionDisplayText(text, precision), display);
}

// A quantity rounds to at most four decimals with trailing zeros dropped, 1,23456 giving 1,2346;
// every other column shows two decimals, 2,675 giving 2,68. Both are grouped, a number QVariant is
// accepted, and a text that is no number comes back as it is.
void TestLotValues::amountDisplayText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("display");
    QTest::newRow("whole amount") << QVariant(u"1235"_s) << u"START_PRICE"_s << u"1\u00A0235,00"_s;
    QTest::newRow("two decimals") << QVariant(u"1234,5"_s) << u"SUM_NDS"_s << u"1\u00A0234,50"_s;
    QTest::newRow("half away from zero") << QVariant(u"2,675"_s) << u"START_PRICE"_s << u"2,68"_s;
    QTest::newRow("negative") << QVariant(u"-1234,5"_s) << u"START_PRICE"_s << u"-1\u00A0234,50"_s;
    QTest::newRow("quantity trimmed") << QVariant(u"12,5"_s) << u"LOT_VALUE"_s << u"12,5"_s;
    QTest::newRow("quantity four decimals") << QVariant(u"1,23456"_s) << u"LOT_VALUE"_s << u"1,2346"_s;
    QTest::newRow("quantity whole after trim") << QVariant(u"3,0"_s) << u"LOT_VALUE"_s << u"3"_s;
    QTest::newRow("whole quantity no decimals") << QVariant(u"1234"_s) << u"LOT_VALUE"_s << u"1\u00A0234"_s;
    QTest::newRow("number value") << QVariant(1234.5) << u"START_PRICE"_s << u"1\u00A0234,50"_s;
    QTest::newRow("empty") << QVariant(QString()) << u"START_PRICE"_s << QString();
    QTest::newRow("not a number") << QVariant(u"н/д"_s) << u"START_PRICE"_s << u"н/д"_s;
}

void TestLotValues::amountDisplayText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, column);
    QFETCH(QString, display);
    QCOMPARE(bid_editing::AmountDisplayText(value, column), display);
}

// A four-decimal cell shows ",0.####"; editors start from ",0.00", ",0.0000" or "0".
void TestLotValues::currencyCellFormats_data()
{
    // Each stored text is checked in four forms: shown at four decimals, and as edit text at
    // precision 2, 4 and 0.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("display4");
    QTest::addColumn<QString>("edit2");
    QTest::addColumn<QString>("edit4");
    QTest::addColumn<QString>("edit0");
    const QChar g(0x00A0);
    // 1234,56789 shows as 1 234,5679 and edits as 1 234,57 at precision 2, while precision 0 gives
    // 1235 without grouping.
    QTest::newRow("grouped, rounded") << u"1234,56789"_s << u"1"_s + g + u"234,5679"_s << u"1"_s + g + u"234,57"_s
                                      << u"1"_s + g + u"234,5679"_s << u"1235"_s;
    // At precision 0 a half rounds up, so 12,5 gives 13.
    QTest::newRow("trailing zeros dropped") << u"12,5"_s << u"12,5"_s << u"12,50"_s << u"12,5000"_s << u"13"_s;
    QTest::newRow("whole") << u"1000"_s << u"1"_s + g + u"000"_s << u"1"_s + g + u"000,00"_s
                           << u"1"_s + g + u"000,0000"_s << u"1000"_s;
    QTest::newRow("half at the fifth decimal") << u"1,00005"_s << u"1,0001"_s << u"1,00"_s << u"1,0001"_s << u"1"_s;
    // A negative keeps its sign in every form: -2,34565 gives -2,3457, -2,35 and -2.
    QTest::newRow("negative") << u"-2,34565"_s << u"-2,3457"_s << u"-2,35"_s << u"-2,3457"_s << u"-2"_s;
    // A value below the fourth decimal shows as 0 but still pads to 0,00 and 0,0000 for editing.
    QTest::newRow("below the last decimal") << u"0,00004"_s << u"0"_s << u"0,00"_s << u"0,0000"_s << u"0"_s;
    QTest::newRow("millions") << u"1234567,1"_s << u"1"_s + g + u"234"_s + g + u"567,1"_s
                              << u"1"_s + g + u"234"_s + g + u"567,10"_s << u"1"_s + g + u"234"_s + g + u"567,1000"_s
                              << u"1234567"_s;
    QTest::newRow("empty") << QString() << QString() << QString() << QString() << QString();
    // A text that is no number passes through all four forms unchanged.
    QTest::newRow("not a number") << u"н/д"_s << u"н/д"_s << u"н/д"_s << u"н/д"_s << u"н/д"_s;
}

void TestLotValues::currencyCellFormats()
{
    QFETCH(QString, stored);
    QTEST(bid_editing::FourDecimalDisplayText(stored), "display4");
    QTEST(bid_editing::CurrencyEditText(stored, 2), "edit2");
    QTEST(bid_editing::CurrencyEditText(stored, 4), "edit4");
    QTEST(bid_editing::CurrencyEditText(stored, 0), "edit0");
}

// The start price is the quota plus quota × rate / 100, the premium rounded at the quota
// precision: 500 and -3,5 give 500 - 17,5 = 482,5. The amount is start price × quantity at
// PRECISION, 0 for an empty quantity; VAT is amount × rate / 100 and null without a rate; the
// amount with VAT adds the two.
void TestLotValues::recalcPrices_data()
{
    QTest::addColumn<QString>("quota");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<QString>("quotaPrecision");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("vatRate");
    QTest::addColumn<QString>("startPrice");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("vat");
    QTest::addColumn<QString>("amountWithVat");

    QTest::newRow("discount, empty quantity") << u"500"_s << u"-3,5"_s << kNull << kNull << kNull << kNull
                                              << u"482,5"_s << u"0"_s << kNull << u"0"_s;
    // 1,125 % of 100 is 1,125, rounded up to 1,13, so 101,13 each and 1011,3 for ten.
    QTest::newRow("premium 1,125 rounds up") << u"100"_s << u"1,125"_s << kNull << kNull << u"10"_s << kNull
                                             << u"101,13"_s << u"1011,3"_s << kNull << u"1011,3"_s;
    // -1,125 is cut to -1,12, giving 98,88.
    QTest::newRow("discount 1,125 is cut") << u"100"_s << u"-1,125"_s << kNull << kNull << u"1"_s << kNull
                                           << u"98,88"_s << u"98,88"_s << kNull << u"98,88"_s;
    QTest::newRow("VAT 20 %") << u"1000"_s << u"0"_s << u"2"_s << u"2"_s << u"1"_s << u"20"_s << u"1000"_s
                              << u"1000"_s << u"200"_s << u"1200"_s;
    // 18 % of 1011,3 is 182,034, rounded to 182,03; added to the amount that makes 1193,33.
    QTest::newRow("VAT rounded to the amount precision")
        << u"100"_s << u"1,125"_s << kNull << kNull << u"10"_s << u"18"_s << u"101,13"_s << u"1011,3"_s
        << u"182,03"_s << u"1193,33"_s;
    // An empty VAT rate text counts as no rate: VAT stays null and the amount with VAT equals the
    // amount, 2 × 1000 = 2000.
    QTest::newRow("VAT rate empty text") << u"1000"_s << u"0"_s << kNull << kNull << u"2"_s << QString()
                                         << u"1000"_s << u"2000"_s << kNull << u"2000"_s;
    // PRECISION 0 turns the amount 1234,5 into 1235; 20 % of that is 247, and 1235 + 247 = 1482,
    // while the start price stays 1234,5.
    QTest::newRow("whole amounts at precision 0")
        << u"1234,5"_s << u"0"_s << u"0"_s << kNull << u"1"_s << u"20"_s << u"1234,5"_s << u"1235"_s << u"247"_s
        << u"1482"_s;
    // The starting price is never rounded to the amount precision, only the premium.
    QTest::newRow("premium whole at quota precision 0")
        << u"100"_s << u"1,6"_s << u"2"_s << u"0"_s << u"1,5"_s << kNull << u"102"_s << u"153"_s << kNull
        << u"153"_s;
    // A quota written with a point is read as a number and the result is written with a comma:
    // 100,5 × 2 = 201.
    QTest::newRow("quota with decimal point") << u"100.5"_s << u"0"_s << kNull << kNull << u"2"_s << kNull
                                              << u"100,5"_s << u"201"_s << kNull << u"201"_s;
}

void TestLotValues::recalcPrices()
{
    QFETCH(QString, quota);
    QFETCH(QString, rate);
    QFETCH(QString, precision);
    QFETCH(QString, quotaPrecision);
    QFETCH(QString, quantity);
    QFETCH(QString, vatRate);
    QFETCH(QString, startPrice);
    QFETCH(QString, amount);
    QFETCH(QString, vat);
    QFETCH(QString, amountWithVat);

    MapLotRow row = lotRow(quota, rate, quantity, vatRate);
    // addColumn on a name lotRow already added sets that cell, which is how each case puts in its
    // precisions.
    row.addColumn(u"PRECISION"_s, cell(precision));
    row.addColumn(u"PRECISION_QUOTA"_s, cell(quotaPrecision));
    bid_editing::RecalcPrices(row, noConversion);
    QCOMPARE(results(row), Results(startPrice, amount, vat, amountWithVat));
}

// Each of the four inputs is tried both null and absent, START_PRICE only absent; in every case
// RecalcPrices must call no converter and write neither the amount nor the VAT.
void TestLotValues::recalcPricesWaitsForItsInputs_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("absent");
    for (const QString &column :
         {u"PRICE_QUOTA"_s, u"START_RATE_BONUS_DISCOUNT"_s, u"VAL_NAME_ENG"_s, u"CODE_VAL_QUOTA"_s}) {
        QTest::addRow("%s null", qPrintable(column)) << column << false;
        QTest::addRow("%s absent", qPrintable(column)) << column << true;
    }
    QTest::newRow("START_PRICE absent") << u"START_PRICE"_s << true;
}

void TestLotValues::recalcPricesWaitsForItsInputs()
{
    QFETCH(QString, column);
    QFETCH(bool, absent);

    // Differing currencies, so a computation that went ahead would also call the converter.
    MapLotRow full = lotRow(u"500"_s, u"2"_s, u"1"_s, u"20"_s);
    full.addColumn(u"VAL_NAME_ENG"_s, u"EUR"_s);
    MapLotRow row;
    for (const QString &name : {u"PRICE_QUOTA"_s, u"START_RATE_BONUS_DISCOUNT"_s, u"CODE_VAL_QUOTA"_s,
                                u"STAT_CODE_55"_s, u"VAL_NAME_ENG"_s, u"STAT_CODE_13"_s, u"LOT_VALUE"_s,
                                u"STAT_CODE_16"_s, u"START_PRICE"_s, u"price_without_nds"_s, u"SUM_NDS"_s,
                                u"price_with_nds"_s}) {
        // An absent case leaves the column out; names are matched ignoring case, as the row's own
        // lookups are.
        if (name.compare(column, Qt::CaseInsensitive) == 0 && absent)
            continue;
        // A null case adds the named column with no value; every other column is copied as text
        // from full.
        row.addColumn(name, name == column ? std::nullopt : cell(full.text(name)));
    }

    RecordingConverter converter;
    bid_editing::RecalcPrices(row, converter.function());
    QCOMPARE(converter.calls, 0);
    QCOMPARE(cellText(row, u"price_without_nds"), kOld);
    QCOMPARE(cellText(row, u"SUM_NDS"), kOld);
}

// The start price is worked out in the quota currency, 500 - 3,5 % = 482,5, and that text goes to
// the converter from the quota code 978 to the target 840. Its answer stands as START_PRICE:
// 519,37 × 2 = 1038,74, VAT 207,748 rounded to 207,75, and 1246,49 with VAT.
void TestLotValues::recalcPricesConvertsBetweenCurrencies()
{
    MapLotRow row = lotRow(u"500"_s, u"-3,5"_s, u"2"_s, u"20"_s);
    row.addColumn(u"CODE_VAL_QUOTA"_s, u"EUR"_s);
    row.addColumn(u"STAT_CODE_55"_s, u"978"_s);

    RecordingConverter converter;
    converter.answer = 519.37;
    bid_editing::RecalcPrices(row, converter.function());

    QCOMPARE(converter.calls, 1);
    QCOMPARE(converter.from, 978);
    QCOMPARE(converter.to, 840);
    QCOMPARE(converter.number, u"482,5"_s);
    QCOMPARE(results(row), Results(u"519,37"_s, u"1038,74"_s, u"207,75"_s, u"1246,49"_s));
}

// When the converter throws, the UserError reaches the caller with its message and all four
// results keep old, so START_PRICE is written only after a conversion succeeds.
void TestLotValues::recalcPricesKeepsResultsWhenConversionFails()
{
    MapLotRow row = lotRow(u"500"_s, u"2"_s, u"1"_s, u"20"_s);
    row.addColumn(u"VAL_NAME_ENG"_s, u"EUR"_s);
    row.addColumn(u"STAT_CODE_13"_s, u"978"_s);

    const auto failing = [](int, int, const QString &) -> double {
        throw platform::UserError(u"Сервис конвертации недоступен"_s);
    };
    try {
        bid_editing::RecalcPrices(row, failing);
        QFAIL("the conversion failure was swallowed");
    } catch (const platform::UserError &error) {
        QCOMPARE(error.message(), u"Сервис конвертации недоступен"_s);
    }
    QCOMPARE(results(row), Results(kOld, kOld, kOld, kOld));
}

// A text that is no number raises a UserError naming it. Results are written in the order start
// price, amount, VAT, so a bad quantity leaves the start price 500 + 2 % = 510 written, and a bad
// VAT rate also leaves the amount 510 × 1.
void TestLotValues::recalcPricesConversionError_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("badText");
    QTest::addColumn<QString>("startPrice");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("vat");

    QTest::newRow("quotation") << u"PRICE_QUOTA"_s << u"abc"_s << kOld << kOld << kOld;
    QTest::newRow("premium") << u"START_RATE_BONUS_DISCOUNT"_s << u"1,2,3"_s << kOld << kOld << kOld;
    QTest::newRow("precision") << u"PRECISION"_s << u"два"_s << kOld << kOld << kOld;
    QTest::newRow("quantity") << u"LOT_VALUE"_s << u"10 т"_s << u"510"_s << kOld << kOld;
    QTest::newRow("VAT rate") << u"STAT_CODE_16"_s << u"НДС"_s << u"510"_s << u"510"_s << kOld;
}

void TestLotValues::recalcPricesConversionError()
{
    QFETCH(QString, column);
    QFETCH(QString, badText);
    QFETCH(QString, startPrice);
    QFETCH(QString, amount);
    QFETCH(QString, vat);

    MapLotRow row = lotRow(u"500"_s, u"2"_s, u"1"_s, u"20"_s);
    row.addColumn(column, badText);
    try {
        bid_editing::RecalcPrices(row, noConversion);
        QFAIL("a non-numeric text was accepted");
    } catch (const platform::UserError &error) {
        QCOMPARE(error.message(), u"«%1» не является допустимым числом"_s.arg(badText));
    }
    QCOMPARE(cellText(row, u"START_PRICE"), startPrice);
    QCOMPARE(cellText(row, u"price_without_nds"), amount);
    QCOMPARE(cellText(row, u"SUM_NDS"), vat);
}

void TestLotValues::recalcPricesWithoutVatColumns()
{
    // Templates name their columns in either case, and not every template has VAT.
    MapLotRow row;
    row.addColumn(u"price_quota"_s, u"200"_s);
    row.addColumn(u"Start_Rate_Bonus_Discount"_s, u"10"_s);
    row.addColumn(u"code_val_quota"_s, u"USD"_s);
    row.addColumn(u"val_name_eng"_s, u"USD"_s);
    row.addColumn(u"lot_value"_s, u"3"_s);
    // Added without a value; the results land here although they are read below under names in
    // other case.
    row.addColumn(u"start_price"_s);
    row.addColumn(u"PRICE_WITHOUT_NDS"_s);

    // 200 + 10 % = 220, and 220 × 3 = 660; the missing VAT columns raise no error.
    bid_editing::RecalcPrices(row, noConversion);
    QCOMPARE(row.text(u"START_PRICE"), u"220"_s);
    QCOMPARE(row.text(u"price_without_nds"), u"660"_s);
}

// At PRECISION 0 the amount 1234,5 is stored as 1235 and shown grouped without decimals; with no
// VAT rate SUM_NDS shows a dash.
void TestLotValues::wholeAmountDisplaysGrouped()
{
    MapLotRow row = lotRow(u"1234,5"_s, u"0"_s, u"1"_s);
    row.addColumn(u"PRECISION"_s, u"0"_s);
    bid_editing::RecalcPrices(row, noConversion);

    QCOMPARE(row.text(u"price_without_nds"), u"1235"_s);
    QCOMPARE(bid_editing::currencyGetDisplayText(u"price_without_nds", row), u"1\u00A0235"_s);
    QCOMPARE(bid_editing::currencyGetDisplayText(u"SUM_NDS", row), u"-"_s);
}

// With marker 2 the typed text loses its group spaces and is rounded half up to two decimals.
// START_PRICE rounds at PRECISION instead, 2 when it is empty, and a sub-lot uses its parent lot's
// PRECISION, so 2,5 becomes 3. Other columns ignore PRECISION, and any other marker or none leaves
// the text as typed.
void TestLotValues::currencyEditValidate_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<QString>("lotPrecision"); // of the parent lot; kNull: the row is a lot
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("accepted");

    QTest::newRow("rounded to 2") << u"PRICE_QUOTA"_s << u"2"_s << kNull << kNull << u"2,125"_s << u"2,13"_s;
    QTest::newRow("2 even where PRECISION is 0")
        << u"SUM_NDS"_s << u"2"_s << u"0"_s << kNull << u"2,5"_s << u"2,5"_s;
    QTest::newRow("grouped typing") << u"PRICE_QUOTA"_s << u"2"_s << kNull << kNull << u"1\u00A0234,567"_s
                                    << u"1234,57"_s;
    QTest::newRow("no marker") << u"PRICE_QUOTA"_s << QString() << kNull << kNull << u"2,125"_s << u"2,125"_s;
    QTest::newRow("other marker") << u"PRICE_QUOTA"_s << u"4"_s << kNull << kNull << u"2,125"_s << u"2,125"_s;
    QTest::newRow("nothing typed") << u"PRICE_QUOTA"_s << u"2"_s << kNull << kNull << QString() << QString();
    QTest::newRow("start price at lot precision 0")
        << u"START_PRICE"_s << u"2"_s << u"0"_s << kNull << u"2,5"_s << u"3"_s;
    QTest::newRow("start price, empty precision")
        << u"START_PRICE"_s << u"2"_s << kNull << kNull << u"2,125"_s << u"2,13"_s;
    QTest::newRow("sub-lot follows its lot") << u"START_PRICE"_s << u"2"_s << u"2"_s << u"0"_s << u"2,5"_s
                                             << u"3"_s;
}

void TestLotValues::currencyEditValidate()
{
    QFETCH(QString, column);
    QFETCH(QString, marker);
    QFETCH(QString, precision);
    QFETCH(QString, lotPrecision);
    QFETCH(QString, typed);
    QFETCH(QString, accepted);

    MapLotRow lot;
    lot.addColumn(u"PRECISION"_s, cell(lotPrecision));
    MapLotRow row;
    row.addColumn(u"PRECISION"_s, cell(precision));
    // Only rows given a parent precision get a parent, so the sub-lot case reads its lot's 0 over
    // its own 2.
    if (lotPrecision != kNull)
        row.setParentRow(&lot);

    QCOMPARE(bid_editing::CurrencyEditValidate(column, marker, row, typed), accepted);
}

// A typed text that is no number raises a UserError instead of coming back.
void TestLotValues::currencyEditValidateRejectsText()
{
    MapLotRow row;
    QVERIFY_THROWS_EXCEPTION(platform::UserError,
                             bid_editing::CurrencyEditValidate(u"PRICE_QUOTA", u"2", row, u"сто"_s));
}

// Only the exact names LOT_VALUE, PRICE_QUOTA and START_PRICE recompute: quantity 3 gives 510 × 3
// = 1530, and quota 1000 gives 1020 × 2 = 2040. With BYR and marker 2 the value is cut toward
// zero, 12,7 to 12 and -12,7 to -12; another currency or no marker keeps it.
void TestLotValues::currencyValChanged_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("rightMarker");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("recalculated");
    QTest::addColumn<QString>("editorValue");
    QTest::addColumn<QString>("amount");

    QTest::newRow("quantity recomputes") << u"LOT_VALUE"_s << u"USD"_s << u"2"_s << u"3"_s << true << u"3"_s
                                         << u"1530"_s;
    QTest::newRow("grouped quotation") << u"PRICE_QUOTA"_s << u"USD"_s << QString() << u"1\u00A0000"_s << true
                                       << u"1\u00A0000"_s << u"2040"_s;
    QTest::newRow("VAT sum does not") << u"SUM_NDS"_s << u"USD"_s << QString() << u"5"_s << false << u"5"_s
                                      << kOld;
    QTest::newRow("name compared exactly") << u"lot_value"_s << u"USD"_s << QString() << u"3"_s << false
                                           << u"3"_s << kOld;
    // The posted starting price is computed again from the quotation, so the amount stays 2 x 510.
    QTest::newRow("BYR truncated") << u"START_PRICE"_s << u"BYR"_s << u"2"_s << u"12,7"_s << true << u"12"_s
                                   << u"1020"_s;
    // The amount follows the whole quantity the cell keeps: 2 x 510, not 2,7 x 510.
    QTest::newRow("BYR quantity cut, then recomputed") << u"LOT_VALUE"_s << u"BYR"_s << u"2"_s << u"2,7"_s << true
                                                      << u"2"_s << u"1020"_s;
    QTest::newRow("BYR negative truncated") << u"SUM_NDS"_s << u"BYR"_s << u"2"_s << u"-12,7"_s << false
                                            << u"-12"_s << kOld;
    QTest::newRow("BYR without marker") << u"SUM_NDS"_s << u"BYR"_s << QString() << u"12,7"_s << false
                                        << u"12,7"_s << kOld;
    QTest::newRow("marker in other currency") << u"SUM_NDS"_s << u"USD"_s << u"2"_s << u"12,7"_s << false
                                              << u"12,7"_s << kOld;
}

void TestLotValues::currencyValChanged()
{
    QFETCH(QString, column);
    QFETCH(QString, currency);
    QFETCH(QString, rightMarker);
    QFETCH(QString, value);
    QFETCH(bool, recalculated);
    QFETCH(QString, editorValue);
    QFETCH(QString, amount);

    // Quota 500, premium 2 and quantity 2 give a start price of 510; the amount stays old unless
    // the change recomputes it.
    MapLotRow row = lotRow(u"500"_s, u"2"_s, u"2"_s);
    row.addColumn(u"VAL_NAME_ENG"_s, currency);
    row.addColumn(u"CODE_VAL_QUOTA"_s, currency);

    const auto change = bid_editing::CurrencyValChanged(column, rightMarker, row, value, noConversion);
    QCOMPARE(change.recalculated, recalculated);
    QCOMPARE(change.value, editorValue);
    QCOMPARE(cellText(row, u"price_without_nds"), amount);
}

// Precision 0 gets whole-number formats, every other precision, null included, gets the
// two-decimal ones, and LOT_VALUE gets none at all.
void TestLotValues::getEditingProperties_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<std::optional<bid_editing::EditingProperties>>("properties");

    const bid_editing::EditingProperties whole {0, u"0"_s, u"0"_s};
    const bid_editing::EditingProperties twoDecimals {2, u",0.00;-,0.00"_s, u",0.00"_s};
    QTest::newRow("precision 0") << u"START_PRICE"_s << u"0"_s << std::optional(whole);
    QTest::newRow("precision 2") << u"START_PRICE"_s << u"2"_s << std::optional(twoDecimals);
    QTest::newRow("precision 4") << u"SUM_NDS"_s << u"4"_s << std::optional(twoDecimals);
    QTest::newRow("precision null") << u"SUM_NDS"_s << kNull << std::optional(twoDecimals);
    QTest::newRow("quantity keeps its own") << u"LOT_VALUE"_s << u"0"_s
                                            << std::optional<bid_editing::EditingProperties>();
}

void TestLotValues::getEditingProperties()
{
    QFETCH(QString, column);
    QFETCH(QString, precision);
    QFETCH(std::optional<bid_editing::EditingProperties>, properties);

    MapLotRow row;
    row.addColumn(u"PRECISION"_s, cell(precision));
    QCOMPARE(bid_editing::GetEditingProperties(column, row), properties);
}

// PRICE_QUOTA and START_RATE_BONUS_DISCOUNT format at PRECISION_QUOTA and the rest at PRECISION,
// null meaning 2; decimals are cut, so 1234,5 at precision 0 shows as 1 234. A quantity loses its
// trailing zeros first, and a null SUM_NDS with no VAT rate shows a dash.
void TestLotValues::currencyGetDisplayText_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<QString>("quotaPrecision");
    QTest::addColumn<QString>("vatRate");
    QTest::addColumn<QString>("display");

    QTest::newRow("no VAT shows a dash") << u"SUM_NDS"_s << kNull << u"2"_s << u"2"_s << kNull << u"-"_s;
    QTest::newRow("VAT amount") << u"SUM_NDS"_s << u"200"_s << u"2"_s << u"2"_s << u"20"_s << u"200,00"_s;
    QTest::newRow("amount at precision 0") << u"price_with_nds"_s << u"1234,5"_s << u"0"_s << u"2"_s << kNull
                                           << u"1\u00A0234"_s;
    QTest::newRow("empty precision means 2") << u"START_PRICE"_s << u"1234,5"_s << kNull << u"0"_s << kNull
                                             << u"1\u00A0234,50"_s;
    QTest::newRow("quotation uses quota precision") << u"PRICE_QUOTA"_s << u"12,5"_s << u"0"_s << u"2"_s
                                                    << kNull << u"12,50"_s;
    QTest::newRow("premium uses quota precision") << u"START_RATE_BONUS_DISCOUNT"_s << u"1,13"_s << u"2"_s
                                                  << u"0"_s << kNull << u"1"_s;
    QTest::newRow("quantity trimmed, then padded") << u"LOT_VALUE"_s << u"12,5"_s << u"2"_s << u"0"_s << kNull
                                                   << u"12,50"_s;
    QTest::newRow("quantity trimmed, then cut") << u"LOT_VALUE"_s << u"12,5"_s << u"0"_s << u"2"_s << kNull
                                                << u"12"_s;
    // Unlike PrecisionDisplayText, which leaves a negative as it is, here a negative premium is
    // padded: -3,5 shows as -3,50.
    QTest::newRow("negative premium not cut") << u"START_RATE_BONUS_DISCOUNT"_s << u"-3,5"_s << u"2"_s
                                               << u"0"_s << kNull << u"-3,50"_s;
    QTest::newRow("empty cell") << u"START_PRICE"_s << kNull << u"2"_s << u"2"_s << kNull << QString();
}

void TestLotValues::currencyGetDisplayText()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, precision);
    QFETCH(QString, quotaPrecision);
    QFETCH(QString, vatRate);
    QFETCH(QString, display);

    MapLotRow row;
    row.addColumn(column, cell(value));
    row.addColumn(u"PRECISION"_s, cell(precision));
    row.addColumn(u"PRECISION_QUOTA"_s, cell(quotaPrecision));
    row.addColumn(u"STAT_CODE_16"_s, cell(vatRate));
    QCOMPARE(bid_editing::currencyGetDisplayText(column, row), display);
}

void TestLotValues::memoGetDisplayText()
{
    // Spelled with escapes so that a look-alike Latin "P" or hyphen cannot pass.
    const QString prefix =
        u"\u0424\u043e\u0440\u043c\u0443\u043b\u0430 \u0440\u0430\u0441\u0447\u0435\u0442\u0430 "
        u"\u0446\u0435\u043d\u044b: \u0420 = \u0420m + k, \u0433\u0434\u0435: \u0420 \u2013 "
        u"\u0446\u0435\u043d\u0430, \u0420m \u2013 \u043a\u043e\u0442\u0438\u0440\u043e\u0432\u043a\u0430, "
        u"k \u2013 \u0440\u0430\u0437\u043c\u0435\u0440 \u043f\u0440\u0435\u043c\u0438\u0438/"
        u"\u0441\u043a\u0438\u0434\u043a\u0438 \u043f\u0440\u043e\u0434\u0430\u0432\u0446\u0430 "
        u"(% \u043e\u0442 \u043a\u043e\u0442\u0438\u0440\u043e\u0432\u043a\u0438).\u00A0"_s;

    // ADD_INFORMATION gets a fixed prefix ending in U+00A0, even when its text is empty.
    QCOMPARE(bid_editing::memoGetDisplayText(u"ADD_INFORMATION", u"Пшеница"_s).toUtf8(),
             (prefix + u"Пшеница"_s).toUtf8());
    QCOMPARE(bid_editing::memoGetDisplayText(u"ADD_INFORMATION", QString()).toUtf8(), prefix.toUtf8());
    // Other memo columns come back unchanged.
    QCOMPARE(bid_editing::memoGetDisplayText(u"NOTE", u"Пшеница"_s), u"Пшеница"_s);
}

// No widget is made, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestLotValues)
#include "test_lot_values.moc"
