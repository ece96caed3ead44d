// The in-memory dataset: values by type, conversions, text forms and the cursor.
#include "server/dataset.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "server/datapacket_reader.h"
#include "server/datapacket_writer.h"

#include <QDateTime>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace server;

// Qt Test fixture whose private slots each run as one test case, and each slot ending in _data
// feeds rows to its partner through QFETCH, so adding a row there is enough to add a case.
class TestDataSet : public QObject
{
    Q_OBJECT

private slots:
    void setValueConvertsToFieldType_data();
    void setValueConvertsToFieldType();
    void setValueRejectsWhatDoesNotFit_data();
    void setValueRejectsWhatDoesNotFit();
    void textForms_data();
    void textForms();
    void typedReadersOfCurrentRecord();
    void cursorAfterLoad();
    void cursorOnEmptyDataSet();
    void locate_data();
    void locate();
    void fieldsByNameIgnoreCase();
    void missingFieldAndRecordErrors_data();
    void missingFieldAndRecordErrors();
    void rewritingStringsKeepsOtherRecordsAndMemoryBounded();
};

namespace {

// Builds a bare field definition, leaving every other FieldDef member at its default; size
// defaults to 0, which the Integer, Float and Date fields of goods() rely on.
FieldDef field(const QString &name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    return def;
}

// One field, one record holding the value.
DataSet single(FieldType type, const QVariant &value, const QString &subtype = {})
{
    // The size of 20 and the two decimals are shared by every type the table tests use, so a row
    // in the data tables cannot choose its own width or scale.
    DataSet data;
    FieldDef def = field(u"F"_s, type, 20);
    def.decimals = 2;
    def.subtype = subtype;
    data.setFields({def});
    // appendRecord() leaves the cursor on the new record (see cursorOnEmptyDataSet), so callers
    // can read row 0 through the name-based readers such as asString without moving the cursor
    // first.
    data.appendRecord();
    data.setValue(0, 0, value);
    return data;
}

// A few goods as the application server might send them, loaded from a binary packet.
DataSet goods()
{
    // Field order fixes the column indexes that other tests use directly: 0 is ID, 1 is NAME, 2 is
    // PRICE and 3 is DT.
    DataSet data;
    data.setFields({field(u"ID"_s, FieldType::Integer), field(u"NAME"_s, FieldType::String, 40),
                    field(u"PRICE"_s, FieldType::Float), field(u"DT"_s, FieldType::Date)});
    // Record 1 has a null DT and record 3 a null NAME; locate and typedReadersOfCurrentRecord
    // depend on those nulls and on this row order.
    const QList<QVariantList> rows = {
        {1, u"Пшеница"_s, 250.5, QDate(2024, 1, 31)},
        {2, u"Ячмень"_s, 199.0, QVariant()},
        {3, u"ПШЕНИЦА ТВЁРДАЯ"_s, 310.25, QDate(2024, 2, 1)},
        {4, QVariant(), 2.0, QDate(2024, 2, 2)},
    };
    for (const QVariantList &row : rows) {
        // append() moves the cursor onto the new record, so recNo() right after it is the index of
        // the row being filled.
        data.append();
        for (int f = 0; f < row.size(); ++f)
            data.setValue(data.recNo(), f, row[f]);
    }
    // The round trip through writeBinaryPacket and readBinaryPacket hands the tests a dataset in
    // its freshly loaded state, with the cursor on record 0, rather than the one built above.
    return readBinaryPacket(writeBinaryPacket(data));
}

} // namespace

void TestDataSet::setValueConvertsToFieldType_data()
{
    // Each row gives the field type, an optional subtype, the value handed to setValue and the
    // QVariant that value() is expected to return.
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QString>("subtype");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("string keeps Cyrillic") << FieldType::String << QString() << QVariant(u"Цена ё"_s) << QVariant(u"Цена ё"_s);
    // 8-bit strings hold Windows-1251: what it lacks becomes '?', as on the server.
    QTest::newRow("string outside 1251") << FieldType::String << QString() << QVariant(u"日本"_s) << QVariant(u"??"_s);
    QTest::newRow("wide string keeps all") << FieldType::WideString << QString() << QVariant(u"日本 Ж"_s)
                                          << QVariant(u"日本 Ж"_s);
    QTest::newRow("wide memo keeps all") << FieldType::Memo << u"WideText"_s << QVariant(u"日本"_s) << QVariant(u"日本"_s);
    QTest::newRow("integer from text") << FieldType::Integer << QString() << QVariant(u" 42 "_s) << QVariant(42);
    // Rounding goes to the nearest integer, so 2.6 is stored as 3 and not truncated to 2.
    QTest::newRow("integer from double rounds") << FieldType::Integer << QString() << QVariant(2.6) << QVariant(3);
    QTest::newRow("integer from bool") << FieldType::Integer << QString() << QVariant(true) << QVariant(1);
    QTest::newRow("large int") << FieldType::LargeInt << QString() << QVariant(u"-9000000000"_s)
                               << QVariant(qint64(-9000000000));
    QTest::newRow("float from text with comma") << FieldType::Float << QString() << QVariant(u"3,25"_s) << QVariant(3.25);
    QTest::newRow("currency from int") << FieldType::Currency << QString() << QVariant(7) << QVariant(7.0);
    QTest::newRow("boolean from text") << FieldType::Boolean << QString() << QVariant(u"TRUE"_s) << QVariant(true);
    QTest::newRow("boolean from number") << FieldType::Boolean << QString() << QVariant(0) << QVariant(false);
    QTest::newRow("bcd from text") << FieldType::Bcd << QString() << QVariant(u"-0012.50"_s) << QVariant(-12.5);
    QTest::newRow("bcd from double") << FieldType::Bcd << QString() << QVariant(0.1) << QVariant(0.1);
    QTest::newRow("date from text") << FieldType::Date << QString() << QVariant(u"31.01.2024"_s)
                                    << QVariant(QDate(2024, 1, 31));
    QTest::newRow("date from date-time") << FieldType::Date << QString()
                                         << QVariant(QDateTime(QDate(2024, 1, 31), QTime(23, 59)))
                                         << QVariant(QDate(2024, 1, 31));
    QTest::newRow("time with ms") << FieldType::Time << QString() << QVariant(QTime(13, 45, 7, 123))
                                  << QVariant(QTime(13, 45, 7, 123));
    QTest::newRow("date-time from date") << FieldType::DateTime << QString() << QVariant(QDate(1899, 12, 30))
                                         << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // A UTC value keeps its wall-clock reading: no zone conversion.
    QTest::newRow("date-time from UTC") << FieldType::DateTime << QString()
                                        << QVariant(QDateTime(QDate(2024, 1, 31), QTime(13, 0), Qt::UTC))
                                        << QVariant(QDateTime(QDate(2024, 1, 31), QTime(13, 0)));
    QTest::newRow("blob") << FieldType::Blob << QString() << QVariant(QByteArray("\0\x01\xFF", 3))
                          << QVariant(QByteArray("\0\x01\xFF", 3));
    // An invalid QVariant must stay null even in a typed field and must not be turned into 0.
    QTest::newRow("null") << FieldType::Integer << QString() << QVariant() << QVariant();
}

void TestDataSet::setValueConvertsToFieldType()
{
    QFETCH(FieldType, type);
    QFETCH(QString, subtype);
    QFETCH(QVariant, input);
    QFETCH(QVariant, stored);
    const DataSet data = single(type, input, subtype);
    // An invalid expected value stands for null, so isNull has to agree with it before the value
    // itself is compared.
    QCOMPARE(data.isNull(0, 0), !stored.isValid());
    const QVariant value = data.value(0, 0);
    // QCOMPARE on QVariant alone may treat int, qint64 and double as equal, so the type id is
    // checked separately to pin down the exact stored type.
    QCOMPARE(value.typeId(), stored.typeId());
    QCOMPARE(value, stored);
    // Together with the "date-time from UTC" row, this requires the stored value to be in local
    // time with the same clock reading, for example 13:00 UTC stored as 13:00 local.
    if (value.typeId() == QMetaType::QDateTime)
        QCOMPARE(value.toDateTime().timeSpec(), Qt::LocalTime);
}

void TestDataSet::setValueRejectsWhatDoesNotFit_data()
{
    // Each row pairs a value that cannot be stored in the field type with the exact user-facing
    // message that must be thrown.
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("text as integer") << FieldType::Integer << QVariant(u"12x"_s)
                                     << u"Значение «12x» поля «F» не является числом"_s;
    // 3000000000 is larger than the largest 32-bit signed value, 2147483647, so an Integer field
    // refuses it even though the input is a valid qint64.
    QTest::newRow("integer past 32 bits") << FieldType::Integer << QVariant(qint64(3000000000))
                                          << u"Значение 3000000000 не помещается в поле «F»"_s;
    QTest::newRow("text as float") << FieldType::Float << QVariant(u"abc"_s)
                                   << u"Значение «abc» поля «F» не является числом"_s;
    QTest::newRow("text as bcd") << FieldType::Bcd << QVariant(u"1.2.3"_s)
                                 << u"Значение «1.2.3» поля «F» не является числом"_s;
    QTest::newRow("text as boolean") << FieldType::Boolean << QVariant(u"может быть"_s)
                                     << u"Значение «может быть» поля «F» не является логическим"_s;
    // The text has the expected date layout, but February has no 31st, so parsing must fail rather
    // than roll the date over.
    QTest::newRow("text as date") << FieldType::Date << QVariant(u"31.02.2024"_s)
                                  << u"Значение «31.02.2024» поля «F» не является датой или временем"_s;
}

void TestDataSet::setValueRejectsWhatDoesNotFit()
{
    QFETCH(FieldType, type);
    QFETCH(QVariant, input);
    QFETCH(QString, message);
    // The field starts out null so that the last check can show a rejected setValue leaves the old
    // value in place.
    DataSet data = single(type, QVariant());
    try {
        data.setValue(0, 0, input);
        QFAIL("no error");
    } catch (const platform::UserError &e) {
        QCOMPARE(e.message(), message);
    }
    // A conversion failure must not leave a partly written or default value behind.
    QVERIFY(data.isNull(0, 0));
}

void TestDataSet::textForms_data()
{
    // Each row gives a type, a value to store and the text that valueText and asString must both
    // produce for it.
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << FieldType::String << QVariant() << QString();
    // The plain form is used up to at least 3.3e7, while 1e20 falls back to an exponent; either
    // way the decimal separator is a comma.
    QTest::newRow("large float without exponent") << FieldType::Float << QVariant(33000000.0) << u"33000000"_s;
    QTest::newRow("fraction shortest") << FieldType::Float << QVariant(0.1) << u"0,1"_s;
    QTest::newRow("negative") << FieldType::Currency << QVariant(-1234.5) << u"-1234,5"_s;
    QTest::newRow("huge float") << FieldType::Float << QVariant(1e20) << u"1e+20"_s;
    // A Bcd value entered as text keeps its trailing zero ("100.10" becomes "100,10"), unlike the
    // shortest form used for the doubles in the Float rows.
    QTest::newRow("bcd keeps its digits") << FieldType::Bcd << QVariant(u"100.10"_s) << u"100,10"_s;
    QTest::newRow("bcd from a double") << FieldType::Bcd << QVariant(2.25) << u"2,25"_s;
    QTest::newRow("currency without fraction") << FieldType::Currency << QVariant(1500.0) << u"1500"_s;
    QTest::newRow("date") << FieldType::Date << QVariant(QDate(1989, 4, 5)) << u"05.04.1989"_s;
    // A date-time whose time is exactly midnight prints as the date alone, in dd.MM.yyyy form.
    QTest::newRow("date-time at midnight") << FieldType::DateTime << QVariant(QDateTime(QDate(1989, 4, 5), QTime(0, 0)))
                                           << u"05.04.1989"_s;
    QTest::newRow("date-time") << FieldType::DateTime << QVariant(QDateTime(QDate(1989, 4, 5), QTime(9, 5, 3)))
                               << u"05.04.1989 09:05:03"_s;
    QTest::newRow("time") << FieldType::Time << QVariant(QTime(7, 0)) << u"07:00:00"_s;
    QTest::newRow("boolean") << FieldType::Boolean << QVariant(true) << u"True"_s;
    QTest::newRow("large int") << FieldType::LargeInt << QVariant(qint64(1) << 40) << u"1099511627776"_s;
}

void TestDataSet::textForms()
{
    QFETCH(FieldType, type);
    QFETCH(QVariant, input);
    QFETCH(QString, text);
    const DataSet data = single(type, input);
    QCOMPARE(data.valueText(0, 0), text);
    // The lowercase "f" also checks that name lookup ignores case; this relies on single() having
    // left the cursor on record 0.
    QCOMPARE(data.asString(u"f"), text);
}

void TestDataSet::typedReadersOfCurrentRecord()
{
    DataSet data = goods();
    // Record 1 is ID 2, whose DT is null; the typed readers return 0 for a null instead of
    // throwing.
    data.setRecNo(1);
    QCOMPARE(data.asInteger(u"ID"), 2);
    QCOMPARE(data.asFloat(u"price"), 199.0);
    QCOMPARE(data.asString(u"Name"), u"Ячмень"_s);
    QCOMPARE(data.asFloat(u"DT"), 0.0); // null
    QCOMPARE(data.asInteger(u"DT"), 0);
    data.first();
    // A TDateTime: days since 1899-12-30.
    QCOMPARE(data.asFloat(u"DT"), double(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 31))));
    // A nonzero integer (ID 1 here) reads as true.
    QCOMPARE(data.asBoolean(u"ID"), true);

    // Text read from a packet stays in it; an edit must leave the other records alone.
    data.setFieldValue(u"name", u"12.0"_s);
    // The string "12.0" is converted only when asInteger reads it, which shows that the string
    // readers parse text at read time.
    QCOMPARE(data.asInteger(u"NAME"), 12);
    QCOMPARE(data.value(1, 1), QVariant(u"Ячмень"_s));
    QCOMPARE(data.value(2, 1), QVariant(u"ПШЕНИЦА ТВЁРДАЯ"_s));
    data.setFieldValue(u"name", u"двенадцать"_s);
    // Text that is not a number fails when it is read, not when it is stored as a string.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, data.asInteger(u"NAME"));
    QVERIFY_THROWS_EXCEPTION(platform::UserError, data.asFloat(u"NAME"));
    // A date converts to a float (a day count) but not to an integer, so asInteger on DT throws on
    // record 0.
    QVERIFY_THROWS_EXCEPTION(platform::UserError, data.asInteger(u"DT"));
}

void TestDataSet::cursorAfterLoad()
{
    DataSet data = goods();
    QCOMPARE(data.recordCount(), 4);
    QCOMPARE(data.recNo(), 0);
    QVERIFY(data.bof());
    QVERIFY(!data.eof());
    QCOMPARE(data.asInteger(u"ID"), 1);

    QList<qint64> seen;
    // The loop depends on eof() staying false while the cursor sits on the last record and turning
    // true only after next() tries to move past it.
    while (!data.eof()) {
        seen << data.asInteger(u"ID");
        data.next();
    }
    QCOMPARE(seen, QList<qint64>({1, 2, 3, 4}));
    QCOMPARE(data.recNo(), 3); // Next past the end stays on the last record
    QVERIFY(!data.bof());

    data.first();
    data.next();
    QCOMPARE(data.recNo(), 1);
    QVERIFY(!data.bof() && !data.eof());
    data.last();
    QCOMPARE(data.recNo(), 3);
    // last() sets eof() at once, unlike reaching the last record through next().
    QVERIFY(data.eof());
    data.setRecNo(2);
    QCOMPARE(data.recNo(), 2);
    QVERIFY(!data.eof());
    // Index 4 is one past the last of the four records; an out-of-range index is ignored and the
    // cursor stays where it was.
    data.setRecNo(4); // out of range: stays
    QCOMPARE(data.recNo(), 2);

    // append() on a non-empty set adds an all-null record and moves the cursor onto it, so the
    // next setFieldValue writes to row 4.
    data.append();
    QCOMPARE(data.recNo(), 4);
    QCOMPARE(data.recordCount(), 5);
    QVERIFY(data.fieldValue(u"ID").isNull());
    data.setFieldValue(u"ID", 5);
    QCOMPARE(data.value(4, 0), QVariant(5));
}

void TestDataSet::cursorOnEmptyDataSet()
{
    DataSet data;
    data.setFields({field(u"ID"_s, FieldType::Integer)});
    const DataSet loaded = readBinaryPacket(writeBinaryPacket(data));
    // The cast gives both pointers the same type so the braced list can deduce a single element
    // type; both the built set and the loaded one must behave the same when empty.
    for (const DataSet *d : {static_cast<const DataSet *>(&data), &loaded}) {
        QVERIFY(d->isEmpty());
        // With no records, recNo() is -1 and bof() and eof() are both true.
        QCOMPARE(d->recNo(), -1);
        QVERIFY(d->eof());
        QVERIFY(d->bof());
    }
    data.next();
    QCOMPARE(data.recNo(), -1);
    // locate on an empty set returns false, even though the ID field exists.
    QVERIFY(!data.locate(u"ID", 1));
    QCOMPARE(data.appendRecord(), 0);
    QCOMPARE(data.recNo(), 0);
    QVERIFY(!data.eof());
}

void TestDataSet::locate_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<QVariant>("value");
    // The expected index is counted against goods(), where record indexes 0 to 3 hold IDs 1 to 4.
    QTest::addColumn<int>("found"); // -1 = not found

    QTest::newRow("string ignoring case") << u"name"_s << QVariant(u"ячМЕНЬ"_s) << 1;
    // Case folding has to cover Ё/ё, which the stored value spells in capitals as "ТВЁРДАЯ".
    QTest::newRow("string with Ё ignoring case") << u"NAME"_s << QVariant(u"пшеница твёрдая"_s) << 2;
    QTest::newRow("string is whole value") << u"NAME"_s << QVariant(u"Пшен"_s) << -1;
    QTest::newRow("integer by value") << u"ID"_s << QVariant(3) << 2;
    // The search value is converted to the field's type before comparing, so 2.0, "4" and 3 all
    // match Integer IDs, and 2 matches the PRICE of 2.0 on record 3.
    QTest::newRow("integer given as double") << u"id"_s << QVariant(2.0) << 1;
    QTest::newRow("integer given as text") << u"ID"_s << QVariant(u"4"_s) << 3;
    QTest::newRow("float given as integer") << u"PRICE"_s << QVariant(2) << 3;
    QTest::newRow("float by value") << u"PRICE"_s << QVariant(310.25) << 2;
    QTest::newRow("date") << u"DT"_s << QVariant(QDate(2024, 2, 1)) << 2;
    // An invalid search value matches a null field, here the missing DT of record 1.
    QTest::newRow("null") << u"DT"_s << QVariant() << 1;
    QTest::newRow("absent value") << u"ID"_s << QVariant(99) << -1;
    // Text that cannot be converted to the field's type makes locate return false instead of
    // throwing, unlike setValue.
    QTest::newRow("value of another type") << u"ID"_s << QVariant(u"abc"_s) << -1;
}

void TestDataSet::locate()
{
    QFETCH(QString, fieldName);
    QFETCH(QVariant, value);
    QFETCH(int, found);
    DataSet data = goods();
    // The cursor starts on record 3 so that a failed search can be told apart from one that moved
    // the cursor.
    data.last();
    QCOMPARE(data.locate(fieldName, value), found >= 0);
    QCOMPARE(data.recNo(), found >= 0 ? found : 3); // not found: the cursor stays
    if (found >= 0)
        QVERIFY(!data.eof());
}

void TestDataSet::fieldsByNameIgnoreCase()
{
    const DataSet data = goods();
    QCOMPARE(data.fieldIndex(u"price"), 2);
    QCOMPARE(data.fieldIndex(u"Price"), 2);
    // Lookup needs the whole name to match; a longer name gives -1 rather than a partial match.
    QCOMPARE(data.fieldIndex(u"PRICES"), -1);
    QCOMPARE(data.requireField(u"dt"), 3);
    QCOMPARE(data.fieldValue(u"nAmE"), QVariant(u"Пшеница"_s));
}

void TestDataSet::missingFieldAndRecordErrors_data()
{
    // The call column selects one branch of the switch in missingFieldAndRecordErrors; 3 and 5
    // make the same call, and only the empty flag separates a missing field from a missing current
    // record.
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("message");

    const QString missing = u"Поле «КОД» не найдено"_s;
    QTest::newRow("requireField") << 0 << false << missing;
    QTest::newRow("fieldValue") << 1 << false << missing;
    QTest::newRow("asString") << 2 << false << missing;
    QTest::newRow("setFieldValue") << 3 << false << missing;
    QTest::newRow("locate") << 4 << false << missing;
    QTest::newRow("no current record") << 1 << true << u"В наборе данных нет текущей записи"_s;
    QTest::newRow("set without current record") << 5 << true << u"В наборе данных нет текущей записи"_s;
}

void TestDataSet::missingFieldAndRecordErrors()
{
    QFETCH(int, call);
    QFETCH(bool, empty);
    QFETCH(QString, message);
    DataSet data = goods();
    // Re-applying the same field list leaves the set with no records, as the "no current record"
    // rows expect, so the test then has fields but no cursor.
    if (empty)
        data.setFields(data.fields());
    // On the emptied set the name "id" does exist, so the only error left is the missing current
    // record.
    const QString name = empty ? u"id"_s : u"КОД"_s;
    try {
        switch (call) {
        case 0:
            data.requireField(name);
            break;
        case 1:
            data.fieldValue(name);
            break;
        case 2:
            data.asString(name);
            break;
        case 3:
            data.setFieldValue(name, 1);
            break;
        case 4:
            data.locate(name, 1);
            break;
        case 5:
            data.setFieldValue(name, 1);
            break;
        }
        // Reached only if the selected call returned normally, which counts as a failure for every
        // row.
        QFAIL("no error");
    } catch (const platform::UserError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestDataSet::rewritingStringsKeepsOtherRecordsAndMemoryBounded()
{
    DataSet data;
    // One 8-bit and one wide string field, so that growing and shrinking values are tested for
    // both storage kinds.
    data.setFields({field(u"S"_s, FieldType::String, 200), field(u"W"_s, FieldType::WideString, 200)});
    constexpr int Rows = 300;
    for (int i = 0; i < Rows; ++i) {
        data.appendRecord();
        data.setValue(i, 0, u"строка %1"_s.arg(i));
        data.setValue(i, 1, u"ряд %1"_s.arg(i));
    }
    // The baseline is taken after the first fill, so the later check covers only what the rewrites
    // added.
    const qsizetype before = data.memoryUsage();
    // Values growing and shrinking in the middle, then set to null and back.
    for (int round = 0; round < 2000; ++round) {
        // Since 7 and 300 have no common factor, rounds 0 to 299 hit every row once and the 2000
        // rounds hit each row 6 or 7 times at scattered positions.
        const int row = (round * 7) % Rows;
        const QString text = QString(round % 150, QChar(u'ж'));
        // Every fifth round stores a null in S, so the test also covers going from null back to
        // text.
        data.setValue(row, 0, round % 5 == 0 ? QVariant() : QVariant(text));
        data.setValue(row, 1, text);
    }
    for (int i = 0; i < Rows; ++i) {
        int last = -1;
        // This finds the last round that wrote row i. For row 0 it is 1800, giving an empty string
        // and a null S; for row 7 it is 1801, giving one "ж" and a non-null S.
        for (int round = 0; round < 2000; ++round) {
            if ((round * 7) % Rows == i)
                last = round;
        }
        const QString expected = last < 0 ? u"ряд %1"_s.arg(i) : QString(last % 150, QChar(u'ж'));
        QCOMPARE(data.value(i, 1).toString(), expected);
        if (last >= 0)
            QCOMPARE(data.isNull(i, 0), last % 5 == 0);
        else
            QCOMPARE(data.value(i, 0).toString(), u"строка %1"_s.arg(i));
    }
    // The replaced bytes are reclaimed: far less than 2000 values of up to 300 bytes.
    QVERIFY2(data.memoryUsage() < before + 200'000, qPrintable(QString::number(data.memoryUsage())));
}

// Runs the test cases without creating a GUI application object.
QTEST_GUILESS_MAIN(TestDataSet)
#include "test_dataset.moc"
