// Reading data packets: real packets written by Delphi programs, hand-built binary packets
// byte by byte, XML value formats, change logs, and damaged packets.
#include "server/datapacket_reader.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "shared_fixtures.h"

#include <QDateTime>
#include <QTest>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;
using namespace server;

// Declared before the fixtures: moc stops reading at multi-line raw strings.
class TestDataPacketReader : public QObject
{
    Q_OBJECT

private slots:
    void realPackets_data();
    void realPackets();
    void realChangeLogShowsCurrentRows();
    void realAdtFieldsAreFlattened();
    void realBlobAndNulls();
    void binaryValueTypes_data();
    void binaryValueTypes();
    void binaryChangeLogAndUnchangedValues();
    void defaultOrderSortsLikeTheClient();
    void xmlValueFormats_data();
    void xmlValueFormats();
    void xmlRowStatesNullsAndNames();
    void xmlStructNesting_data();
    void xmlStructNesting();
    void unusedRowsAreNotShown_data();
    void unusedRowsAreNotShown();
    void detectsFormatByContent_data();
    void detectsFormatByContent();
    void damagedPackets_data();
    void damagedPackets();
};

namespace {

// Little-endian pieces of hand-built binary packets.
template <typename T>
QByteArray le(T value)
{
    // Qt::Uninitialized is enough here because qToLittleEndian writes every one of the sizeof(T)
    // bytes; for example, le(quint16(0x8000)) gives the two bytes 00 80.
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Both helpers truncate to their width. Because u32 takes a qint64, callers can pass 0xFFFFFFFF or
// -1, and both give FF FF FF FF.
QByteArray u16(int v) { return le(quint16(v)); }
QByteArray u32(qint64 v) { return le(quint32(v)); }

// The name is preceded by a single length byte, so "WIDTH" becomes 05 followed by the five
// letters. The char cast means only names up to 255 bytes keep their length.
QByteArray shortName(const QByteArray &name)
{
    return char(name.size()) + name;
}

// A property is laid out as its short name, a 16-bit size, a 16-bit type, then the value bytes
// exactly as given. The size is not derived from the value; callers pass it to match the type.
QByteArray packetProperty(const QByteArray &name, int size, int type, const QByteArray &value)
{
    return shortName(name) + u16(size) + u16(type) + value;
}

// This uses the same size 2 and type 2 as the unsigned 16-bit descriptors, so width(10) is the
// name, 02 00, 02 00, 0A 00.
QByteArray width(int w)
{
    return packetProperty("WIDTH", 2, 2, u16(w));
}

QByteArray subtype(const QByteArray &text)
{
    // The value is a 16-bit length that counts the trailing NUL, then the text, then the NUL. For
    // example, "Money" gives length 6 followed by the six bytes.
    return packetProperty("SUBTYPE", 2, 0x49, u16(int(text.size()) + 1) + text + '\0');
}

// The value is a 32-bit element count followed by each element as 32 bits. An empty list leaves
// only a zero count, which is how binaryValueTypes writes an empty DEFAULT_ORDER.
QByteArray uintArray(const QByteArray &name, const QList<int> &values)
{
    QByteArray data = u32(values.size());
    for (const int v : values)
        data += u32(v);
    return packetProperty(name, 4, 0x82, data);
}

QByteArray descriptor(const QByteArray &name, int size, int type, const QList<QByteArray> &properties = {},
                      int attributes = 0)
{
    // The attributes default to 0, and the 16-bit property count must equal the number of property
    // blobs appended after it, or the reader would misparse the next descriptor.
    QByteArray d = shortName(name) + u16(size) + u16(type) + u16(attributes) + u16(int(properties.size()));
    for (const QByteArray &p : properties)
        d += p;
    return d;
}

// A whole packet: header (with the real metadata length), descriptors, dataset
// properties, records (each: state byte, bitmap, values).
QByteArray packet(const QList<QByteArray> &descriptors, const QList<QByteArray> &datasetProperties,
                  const QList<QByteArray> &records)
{
    QByteArray meta;
    for (const QByteArray &d : descriptors)
        meta += d;
    meta += u16(int(datasetProperties.size()));
    for (const QByteArray &p : datasetProperties)
        meta += p;
    // The header adds up to 24 bytes: signature at 0, two 16-bit words, a 32-bit word, the field
    // count at offset 12, the record count at offset 14, another 32-bit word, and the metadata end
    // at offset 22. damagedPackets patches offsets 12, 14 and 24, where the first descriptor's
    // name length sits, against this layout.
    QByteArray out = QByteArray("\x96\x19\xE0\xBD", 4) + u16(1) + u16(0) + u32(24) + u16(int(descriptors.size()))
                     + u32(records.size()) + u32(3) + u16(int(24 + meta.size()));
    out += meta;
    // Records are appended unchanged, so each caller writes its own state byte and bitmap byte in
    // front of the values.
    for (const QByteArray &r : records)
        out += r;
    return out;
}

QByteArray xmlPacket(const QByteArray &fields, const QByteArray &rows, const QByteArray &params = "<PARAMS/>")
{
    // The declaration is followed by blank space before DATAPACKET. params is placed inside
    // METADATA, which is how xmlRowStatesNullsAndNames passes its CHANGE_LOG.
    return R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)" + fields
           + "</FIELDS>" + params + "</METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

QStringList column(const DataSet &data, const QString &name)
{
    QStringList values;
    // Nulls are written as "<null>" so that a null and an empty string stay distinct when columns
    // are compared as string lists.
    const int f = data.requireField(name);
    for (qsizetype r = 0; r < data.recordCount(); ++r)
        values << (data.isNull(r, f) ? u"<null>"_s : data.valueText(r, f));
    return values;
}

QByteArray bcd(int precision, int places, bool negative, const QByteArray &nibbles)
{
    // The buffer always spans 34 bytes, the size the Bcd descriptors declare. Byte 0 holds the
    // digit count, byte 1 the decimal places with 0x80 for a negative sign, and packed digits
    // start at byte 2 with the rest zero.
    QByteArray b(34, '\0');
    b[0] = char(precision);
    b[1] = char(places | (negative ? 0x80 : 0));
    for (qsizetype i = 0; i < nibbles.size(); ++i)
        b[2 + i] = nibbles[i];
    return b;
}

} // namespace

void TestDataPacketReader::realPackets_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("field");
    // The value is compared only when the packet has rows, so the "empty" row's null QString is
    // never checked.
    QTest::addColumn<QString>("value"); // of the first row, as text

    QTest::newRow("country") << u"rad104_country.cds"_s << 5 << 18 << u"Capital"_s << u"Buenos Aires"_s;
    QTest::newRow("employee") << u"rad104_employee.cds"_s << 6 << 42 << u"HireDate"_s << u"28.12.1988"_s;
    QTest::newRow("items") << u"rad104_items.cds"_s << 5 << 945 << u"PartNo"_s << u"1313"_s;
    QTest::newRow("animals") << u"rad104_animals.cds"_s << 5 << 7 << u"NAME"_s << u"Angel Fish"_s;
    QTest::newRow("country with change log") << u"md7_country_changelog.cds"_s << 5 << 18 << u"Population"_s
                                             << u"32300003"_s;
    QTest::newRow("empty") << u"luiz_Clientes_empty.cds"_s << 7 << 0 << u"CEP"_s << QString();
    // Sorted by LastName, its DEFAULT_ORDER: record 5 comes first.
    QTest::newRow("adt") << u"md7_adtdemo_data.cds"_s << 3 << 5 << u"ID"_s << u"5"_s;
    QTest::newRow("xml change log") << u"dmvc_samplecds.xml"_s << 5 << 3 << u"first_name"_s << u"Daniele"_s;
    QTest::newRow("xml fixed") << u"itasouza_ClientDataSet_temp.xml"_s << 3 << 2 << u"valor"_s << u"646,00"_s;
    QTest::newRow("xml provider") << u"md7_cdsdatapacket.xml"_s << 13 << 55 << u"LASTINVOICEDATE"_s
                                  << u"02.02.1995 01:05:03"_s;
    QTest::newRow("xml utf-8") << u"d2010_largexml_data.xml"_s << 11 << 300 << u"SALARY"_s << u"64635,00"_s;
    // QXmlStreamReader accepts the full-width attribute name that older parsers reject.
    QTest::newRow("xml non-ASCII name") << u"drtre001_TestTable.xml"_s << 10 << 3 << u"Ｎｏ"_s << u"1"_s;
}

void TestDataPacketReader::realPackets()
{
    QFETCH(QString, file);
    QFETCH(int, fields);
    QFETCH(int, rows);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // When QUARREL_SHARED_DIR is unset, this skips the row; when the folder is named but the file
    // is missing, it fails.
    QUARREL_REQUIRE_DATA_PACKET(bytes, file);

    // readDataPacket picks binary or XML from the bytes themselves, so one call serves both the
    // .cds and .xml rows.
    const DataSet data = readDataPacket(bytes);
    QCOMPARE(data.fieldCount(), fields);
    QCOMPARE(data.recordCount(), rows);
    QVERIFY(data.fieldIndex(field) >= 0);
    if (rows > 0) {
        // A freshly read set has its cursor on record 0, and asString reads from that current
        // record.
        QCOMPARE(data.recNo(), 0);
        QCOMPARE(data.asString(field), value);
    }
}

void TestDataPacketReader::realChangeLogShowsCurrentRows()
{
    QUARREL_REQUIRE_DATA_PACKET(plainBytes, u"rad104_country.cds"_s);
    QUARREL_REQUIRE_DATA_PACKET(loggedBytes, u"md7_country_changelog.cds"_s);
    const DataSet plain = readBinaryPacket(plainBytes);
    // Both packets hold the same table. The logged one must come out equal to the plain one except
    // for the edits that survive the log.
    const DataSet logged = readBinaryPacket(loggedBytes);

    // The saved edits: capitals changed and changed back, a record inserted and deleted,
    // one area changed. Only the last state shows, each row in its place.
    QCOMPARE(column(logged, u"Name"_s), column(plain, u"Name"_s));
    QCOMPARE(column(logged, u"Capital"_s), column(plain, u"Capital"_s));
    QVERIFY(!column(logged, u"Name"_s).contains(u"Brazilio"_s));
    QStringList areas = column(plain, u"Area"_s);
    // The one area that differs from the plain packet sits at record index 12 and must read 139001
    // after the log is applied.
    areas[12] = u"139001"_s;
    QCOMPARE(column(logged, u"Area"_s), areas);

    QUARREL_REQUIRE_DATA_PACKET(xmlBytes, u"dmvc_samplecds.xml"_s);
    const DataSet xml = readXmlPacket(xmlBytes);
    // After the log is applied, three rows remain in this order. Booleans show as True and False,
    // and dates as dd.MM.yyyy.
    QCOMPARE(column(xml, u"last_name"_s), QStringList({u"Teti"_s, u"Parker"_s, u"Storm"_s}));
    QCOMPARE(column(xml, u"is_male"_s), QStringList({u"True"_s, u"True"_s, u"False"_s}));
    QCOMPARE(column(xml, u"born_date"_s).first(), u"04.11.1979"_s);
}

void TestDataPacketReader::realAdtFieldsAreFlattened()
{
    QUARREL_REQUIRE_DATA_PACKET(bytes, u"md7_adtdemo_data.cds"_s);
    DataSet data = readBinaryPacket(bytes);
    QStringList names;
    for (const FieldDef &def : data.fields())
        names << def.name;
    // Only these three names appear, with no separate entry for a struct field.
    QCOMPARE(names, QStringList({u"ID"_s, u"LastName"_s, u"FirstName"_s}));
    QCOMPARE(column(data, u"LastName"_s).size(), 5);
    // The stored records are reordered by the packet's DEFAULT_ORDER on LastName, which gives IDs
    // 5, 1, 4, 3, 2.
    QCOMPARE(column(data, u"ID"_s), QStringList({u"5"_s, u"1"_s, u"4"_s, u"3"_s, u"2"_s}));
    // Record 1 was edited to "Marcod" and back; only the last edit shows. Its 8-bit text
    // keeps its byte (0xF9) through the Windows-1251 decoding.
    QVERIFY(data.locate(u"id", 1));
    QCOMPARE(data.asString(u"FirstName"), u"Marco"_s);
    QCOMPARE(platform::toAnsi(data.asString(u"LastName")), QByteArray("Cant\xF9"));
}

void TestDataPacketReader::realBlobAndNulls()
{
    QUARREL_REQUIRE_DATA_PACKET(animalsBytes, u"rad104_animals.cds"_s);
    const DataSet animals = readBinaryPacket(animalsBytes);
    // Field index 4 is the picture column. Its SUBTYPE TypedBinary keeps it a Blob rather than a
    // Memo.
    const FieldDef &bmp = animals.fields().at(4);
    QCOMPARE(bmp.type, FieldType::Blob);
    QCOMPARE(bmp.subtype, u"TypedBinary"_s);
    const QByteArray image = animals.value(0, 4).toByteArray();
    QCOMPARE(image.size(), 16126);
    QCOMPARE(image.mid(8, 2), QByteArray("BM")); // the bitmap after the graphic header
    QCOMPARE(animals.fields().at(1).size, 2);    // 16-bit integer

    QUARREL_REQUIRE_DATA_PACKET(employeeBytes, u"rad104_employee.cds"_s);
    DataSet employee = readBinaryPacket(employeeBytes);
    // Exactly three employees have no PhoneExt.
    QCOMPARE(column(employee, u"PhoneExt"_s).count(u"<null>"_s), 3);
    // Locating an invalid QVariant finds a null value. The current record's field then reads as a
    // null variant and as an empty string.
    QVERIFY(employee.locate(u"PhoneExt", QVariant()));
    QVERIFY(employee.fieldValue(u"PhoneExt").isNull());
    QCOMPARE(employee.asString(u"PhoneExt"), QString());

    QUARREL_REQUIRE_DATA_PACKET(xmlBytes, u"itasouza_ClientDataSet_temp.xml"_s);
    const DataSet xml = readXmlPacket(xmlBytes);
    // Both rows of this XML packet lack an id, so both read as null.
    QCOMPARE(column(xml, u"id"_s), QStringList({u"<null>"_s, u"<null>"_s}));
    // The third field is declared fixed with two decimals. That is why its first value reads
    // "646,00" in realPackets_data.
    QCOMPARE(xml.fields().at(2).type, FieldType::Bcd);
    QCOMPARE(xml.fields().at(2).decimals, 2);
}

void TestDataPacketReader::binaryValueTypes_data()
{
    QTest::addColumn<QByteArray>("fieldDescriptor");
    QTest::addColumn<QByteArray>("valueBytes");
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    const QDate date(2024, 1, 31);
    const qint64 days = QDate(1, 1, 1).daysTo(date) + 1; // 0001-01-01 is day 1
    // 13:45:07.123 in milliseconds: (13·60+45)=825 minutes, ·60=49500 s, +7=49507 s, ·1000+123 =
    // 49507123.
    const qint64 msecs = ((13 * 60 + 45) * 60 + 7) * 1000 + 123;
    const QDateTime dateTime(date, QTime(13, 45, 7, 123));
    const QByteArray utf16 = QByteArray::fromHex("1604 5104"); // "Жё"

    // Type 1 is signed and type 2 unsigned. Sizes 1, 2 and 4 become Integer and size 8 becomes
    // LargeInt, except that unsigned 32-bit widens to LargeInt because 4294967295 exceeds int.
    QTest::newRow("int8") << descriptor("F", 1, 1) << QByteArray("\xFE") << FieldType::Integer << QVariant(-2) << u"-2"_s;
    QTest::newRow("int16") << descriptor("F", 2, 1) << u16(0x8000) << FieldType::Integer << QVariant(-32768)
                           << u"-32768"_s;
    QTest::newRow("int32") << descriptor("F", 4, 1) << u32(0x7FFFFFFF) << FieldType::Integer << QVariant(2147483647)
                           << u"2147483647"_s;
    QTest::newRow("int64") << descriptor("F", 8, 1) << le(qint64(-9000000000)) << FieldType::LargeInt
                           << QVariant(qint64(-9000000000)) << u"-9000000000"_s;
    QTest::newRow("uint8") << descriptor("F", 1, 2) << QByteArray("\xFF") << FieldType::Integer << QVariant(255) << u"255"_s;
    QTest::newRow("uint16") << descriptor("F", 2, 2) << u16(0xFFFF) << FieldType::Integer << QVariant(65535)
                            << u"65535"_s;
    QTest::newRow("uint32") << descriptor("F", 4, 2) << u32(0xFFFFFFFF) << FieldType::LargeInt
                            << QVariant(qint64(4294967295)) << u"4294967295"_s;
    // The 16-bit boolean reads 0xFFFF as true and 0 as false, and its text is True or False.
    QTest::newRow("bool") << descriptor("F", 2, 3) << u16(0xFFFF) << FieldType::Boolean << QVariant(true) << u"True"_s;
    QTest::newRow("bool false") << descriptor("F", 2, 3) << u16(0) << FieldType::Boolean << QVariant(false)
                                << u"False"_s;
    // The text uses a comma as the decimal separator, the same as every other fractional value in
    // these rows.
    QTest::newRow("float") << descriptor("F", 8, 4) << le(2.5) << FieldType::Float << QVariant(2.5) << u"2,5"_s;
    // The storage is the same 8-byte double as "float"; only SUBTYPE Money turns the field into
    // Currency.
    QTest::newRow("money") << descriptor("F", 8, 4, {subtype("Money")}) << le(-0.75) << FieldType::Currency
                           << QVariant(-0.75) << u"-0,75"_s;
    // Digits 1,2,5,0 with 2 places and the sign bit give -12.50. The text keeps both places from
    // DECIMALS, while the variant compares as -12.5.
    QTest::newRow("bcd") << descriptor("F", 34, 5, {width(10), packetProperty("DECIMALS", 2, 2, u16(2))})
                         << bcd(4, 2, true, QByteArray::fromHex("1250")) << FieldType::Bcd << QVariant(-12.5) << u"-12,50"_s;
    // Type 18 reads as Bcd too. Precision 3 takes only the first three nibbles 0,0,5, and 2 places
    // gives 0.05.
    QTest::newRow("fmtbcd below one") << descriptor("F", 34, 18) << bcd(3, 2, false, QByteArray::fromHex("0050")) << FieldType::Bcd
                                      << QVariant(0.05) << u"0,05"_s;
    // Precision 5 takes the nibbles 0,1,2,3,0 from 01 23 00, and 1 place gives 0123.0 = 123.0. An
    // odd digit count leaves the last nibble unused.
    QTest::newRow("bcd odd digits") << descriptor("F", 34, 5) << bcd(5, 1, false, QByteArray::fromHex("012300")) << FieldType::Bcd
                                    << QVariant(123.0) << u"123,0"_s;
    // The date is a 32-bit day number counted from 0001-01-01 as day 1.
    QTest::newRow("date") << descriptor("F", 4, 6) << u32(days) << FieldType::Date << QVariant(date) << u"31.01.2024"_s;
    // The time is 32-bit milliseconds since midnight, and its text carries the milliseconds after
    // a dot.
    QTest::newRow("time") << descriptor("F", 4, 7) << u32(msecs) << FieldType::Time << QVariant(QTime(13, 45, 7, 123))
                          << u"13:45:07.123"_s;
    // The timestamp is a double holding the day number times 86400000 plus the milliseconds of the
    // day.
    QTest::newRow("timestamp") << descriptor("F", 8, 8) << le(double(days * 86400000 + msecs)) << FieldType::DateTime
                               << QVariant(dateTime) << u"31.01.2024 13:45:07.123"_s;
    // Six 16-bit parts (year, month, day, hour, minute, second) take 12 bytes, and the 32-bit
    // milliseconds bring it to the declared 16.
    QTest::newRow("sql timestamp") << descriptor("F", 16, 17)
                                   << u16(2024) + u16(1) + u16(31) + u16(13) + u16(45) + u16(7) + u32(123)
                                   << FieldType::DateTime << QVariant(dateTime) << u"31.01.2024 13:45:07.123"_s;
    // Descriptor size 1 means a one-byte length prefix, here 6, followed by that many 8-bit bytes
    // decoded through the ANSI codec.
    QTest::newRow("ansi string") << descriptor("F", 1, 0x49, {width(20)}) << QByteArray("\x06\xCF\xF0\xE8\xE2\xE5\xF2")
                                 << FieldType::String << QVariant(u"Привет"_s) << u"Привет"_s;
    // Type 9 is a fixed-width string. Its trailing NUL padding is cut from both the value and the
    // text.
    QTest::newRow("fixed ansi string") << descriptor("F", 8, 9) << QByteArray("abc\0\0\0\0\0", 8) << FieldType::String
                                       << QVariant(u"abc"_s) << u"abc"_s;
    // Size 2 gives a 16-bit length prefix, which lets 300 characters through where a one-byte
    // prefix would stop at 255.
    QTest::newRow("long ansi string") << descriptor("F", 2, 0x49, {width(300)}) << u16(300) + QByteArray(300, 'x')
                                      << FieldType::String << QVariant(QString(300, u'x')) << QString(300, u'x');
    // The 16-bit prefix counts bytes, not characters: 4 bytes of UTF-16LE make two characters.
    QTest::newRow("unicode") << descriptor("F", 2, 0x4A, {width(10)}) << u16(4) + utf16 << FieldType::WideString
                             << QVariant(u"Жё"_s) << u"Жё"_s;
    // A Blob keeps its raw bytes as a QByteArray. Its text turns each byte into one 8-bit
    // character, NUL included.
    QTest::newRow("blob") << descriptor("F", 4, 0x4B, {subtype("Binary")}) << u32(3) + QByteArray("\0\x01\xFF", 3)
                          << FieldType::Blob << QVariant(QByteArray("\0\x01\xFF", 3)) << u"\0\x01я"_s;
    QTest::newRow("memo") << descriptor("F", 4, 0x4B, {subtype("Text")}) << u32(3) + QByteArray("\xD1\xF2\xF0")
                          << FieldType::Memo << QVariant(u"Стр"_s) << u"Стр"_s;
    // SUBTYPE picks the decoding: Text reads 8-bit ANSI and WideText reads UTF-16, yet both become
    // Memo.
    QTest::newRow("wide memo") << descriptor("F", 4, 0x4B, {subtype("WideText")}) << u32(4) + utf16 << FieldType::Memo
                               << QVariant(u"Жё"_s) << u"Жё"_s;
}

void TestDataPacketReader::binaryValueTypes()
{
    QFETCH(QByteArray, fieldDescriptor);
    QFETCH(QByteArray, valueBytes);
    QFETCH(FieldType, type);
    QFETCH(QVariant, value);
    QFETCH(QString, text);

    // The value, then a null (bitmap bit 0), then the value again after the null.
    const QByteArray bytes = packet({fieldDescriptor}, {uintArray("DEFAULT_ORDER", {}), width(1)},
                                    {QByteArray(2, '\0') + valueBytes, QByteArray("\0\x01", 2),
                                     QByteArray(2, '\0') + valueBytes});
    const DataSet data = readBinaryPacket(bytes);
    QCOMPARE(data.fieldCount(), 1);
    QCOMPARE(data.fields().at(0).type, type);
    QCOMPARE(data.recordCount(), 3);
    QCOMPARE(data.value(0, 0), value);
    // Equal values alone would let an int pass for a qint64. The type check pins, for example,
    // uint32 to qint64.
    QCOMPARE(data.value(0, 0).typeId(), value.typeId());
    QCOMPARE(data.valueText(0, 0), text);
    QVERIFY(data.isNull(1, 0));
    QCOMPARE(data.value(2, 0), value);
}

void TestDataPacketReader::binaryChangeLogAndUnchangedValues()
{
    const QList<QByteArray> fields = {descriptor("ID", 4, 1), descriptor("NAME", 1, 0x49, {width(10)})};
    const auto record = [](int state, int bitmap, const QByteArray &values) {
        // Each record is a state byte, a bitmap byte, then the values of the fields the bitmap
        // does not exclude.
        return QByteArray(1, char(state)) + char(bitmap) + values;
    };
    const auto name = [](const QByteArray &text) { return char(text.size()) + text; };
    const QList<QByteArray> records = {
        record(1, 0, u32(1) + name("one")),       // 1: before-image of 1 -> 4
        record(0, 0, u32(2) + name("two")),       // 2: untouched
        record(2, 0, u32(3) + name("three")),     // 3: deleted
        record(8, 0x08, u32(11)),                 // 4: ID changed, NAME marked unchanged
        record(4, 0, u32(5) + name("new")),       // 5: inserted
        record(6, 0, u32(6) + name("gone")),      // 6: inserted, then deleted
    };
    // The log reads as triples of record number, the record it replaces (0 for none), and the
    // state, matching the per-record notes. For example, 4 1 8 makes record 4 replace record 1,
    // and 6 0 4 then 6 0 2 inserts and deletes record 6.
    const QByteArray bytes = packet(fields, {uintArray("CHANGE_LOG", {3, 0, 2, 4, 1, 8, 5, 0, 4, 6, 0, 4, 6, 0, 2})},
                                    records);
    const DataSet data = readBinaryPacket(bytes);
    // Record 4 takes record 1's place with ID 11 and keeps NAME "one" from the before-image.
    // Records 3 and 6 disappear, and the insert 5 comes last.
    QCOMPARE(column(data, u"ID"_s), QStringList({u"11"_s, u"2"_s, u"5"_s}));
    QCOMPARE(column(data, u"NAME"_s), QStringList({u"one"_s, u"two"_s, u"new"_s}));
}

void TestDataPacketReader::defaultOrderSortsLikeTheClient()
{
    const auto name = [](const QString &text) {
        const QByteArray ansi = platform::toAnsi(text);
        // The two zero bytes are the state and the bitmap, followed by the one-byte length and the
        // ANSI text.
        return QByteArray(2, '\0') + char(ansi.size()) + ansi;
    };
    // DEFAULT_ORDER {1} names the only field. The last record, state 0 with bitmap bit 0, is a
    // null.
    const QByteArray bytes = packet({descriptor("NAME", 1, 0x49, {width(10)})}, {uintArray("DEFAULT_ORDER", {1})},
                                    {name(u"Бета"_s), name(u"альфа"_s), name(u"Ёж"_s), QByteArray("\0\x01", 2)});
    // Nulls first, then dictionary order regardless of case, Ё with Е.
    QCOMPARE(column(readBinaryPacket(bytes), u"NAME"_s),
             QStringList({u"<null>"_s, u"альфа"_s, u"Бета"_s, u"Ёж"_s}));
}

void TestDataPacketReader::xmlValueFormats_data()
{
    QTest::addColumn<QByteArray>("fieldType");
    QTest::addColumn<QByteArray>("attribute"); // as written in ROW, escaped
    QTest::addColumn<QVariant>("value");       // QVariant() = the packet is refused

    const QDate date(2024, 1, 31);
    QTest::newRow("date") << QByteArray("date") << QByteArray("20240131") << QVariant(date);
    // The milliseconds run straight on after the seconds with no separator, so 07123 is 7 s 123
    // ms.
    QTest::newRow("time") << QByteArray("time") << QByteArray("13:45:07123") << QVariant(QTime(13, 45, 7, 123));
    QTest::newRow("dateTime") << QByteArray("dateTime") << QByteArray("20240131T13:45:07123")
                              << QVariant(QDateTime(date, QTime(13, 45, 7, 123)));
    QTest::newRow("dateTime date only") << QByteArray("dateTime") << QByteArray("20240131")
                                        << QVariant(QDateTime(date, QTime(0, 0)));
    QTest::newRow("SQLdateTime") << QByteArray("SQLdateTime") << QByteArray("19950202T01:05:03000")
                                 << QVariant(QDateTime(QDate(1995, 2, 2), QTime(1, 5, 3)));
    QTest::newRow("boolean") << QByteArray("boolean") << QByteArray("TRUE") << QVariant(true);
    QTest::newRow("boolean lower") << QByteArray("boolean") << QByteArray("false") << QVariant(false);
    QTest::newRow("r8") << QByteArray("r8") << QByteArray("-3.25") << QVariant(-3.25);
    // A comma decimal separator is accepted as well as a dot.
    QTest::newRow("r8 with comma") << QByteArray("r8") << QByteArray("3,25") << QVariant(3.25);
    QTest::newRow("r8 exponent") << QByteArray("r8") << QByteArray("1E20") << QVariant(1e20);
    QTest::newRow("fixed") << QByteArray("fixed") << QByteArray("-0012.50") << QVariant(-12.5);
    QTest::newRow("i8") << QByteArray("i8") << QByteArray("-9000000000") << QVariant(qint64(-9000000000));
    QTest::newRow("ui1") << QByteArray("ui1") << QByteArray("255") << QVariant(255);
    // The content of a bin.hex field is read as base64, so AAH/ gives the three bytes 00 01 FF.
    QTest::newRow("bin.hex is base64") << QByteArray("bin.hex") << QByteArray("AAH/") << QVariant(QByteArray("\0\x01\xFF", 3));
    // The quotes in fieldType close fieldtype early and add SUBTYPE="Text" as a second attribute.
    // The &#10; entity becomes a newline in the memo.
    QTest::newRow("memo is plain text") << QByteArray(R"(bin.hex" SUBTYPE="Text)") << QByteArray("строка&#10;2")
                                        << QVariant(u"строка\n2"_s);
    QTest::newRow("string entities") << QByteArray("string") << QByteArray("&lt;a&amp;b&gt; &quot;c&quot;")
                                     << QVariant(u"<a&b> \"c\""_s);
    QTest::newRow("string.uni") << QByteArray("string.uni") << QByteArray("日本 Ж") << QVariant(u"日本 Ж"_s);
    QTest::newRow("empty string is not null") << QByteArray("string") << QByteArray("") << QVariant(u""_s);

    // Seven digits, February 30 and hour 25 are all refused rather than rounded or wrapped.
    QTest::newRow("bad date") << QByteArray("date") << QByteArray("2024013") << QVariant();
    QTest::newRow("impossible date") << QByteArray("date") << QByteArray("20240230") << QVariant();
    QTest::newRow("bad time") << QByteArray("time") << QByteArray("25:00:00000") << QVariant();
    QTest::newRow("bad boolean") << QByteArray("boolean") << QByteArray("maybe") << QVariant();
    QTest::newRow("bad integer") << QByteArray("i4") << QByteArray("12x") << QVariant();
    // 3000000000 is refused for i4 because it exceeds the largest signed 32-bit value, 2147483647.
    QTest::newRow("integer past 32 bits") << QByteArray("i4") << QByteArray("3000000000") << QVariant();
    QTest::newRow("bad decimal") << QByteArray("fixed") << QByteArray("1.2.3") << QVariant();
}

void TestDataPacketReader::xmlValueFormats()
{
    QFETCH(QByteArray, fieldType);
    QFETCH(QByteArray, attribute);
    QFETCH(QVariant, value);

    // The first row carries the value and the empty second row must come out null, so a missing
    // attribute never takes a default.
    const QByteArray xml = xmlPacket(R"(<FIELD attrname="F" fieldtype=")" + fieldType + R"("/>)",
                                     R"(<ROW F=")" + attribute + R"("/><ROW/>)");
    if (!value.isValid()) {
        try {
            readXmlPacket(xml);
            QFAIL("no error");
        } catch (const platform::UserError &e) {
            // Only the prefix and the field name are checked; the quoted bad value between the « »
            // marks is left free.
            QVERIFY2(e.message().startsWith(u"Повреждённый пакет данных: недопустимое значение «"_s),
                     qPrintable(e.message()));
            QVERIFY(e.message().endsWith(u"» поля «F»"_s));
        }
        return;
    }
    const DataSet data = readXmlPacket(xml);
    QCOMPARE(data.recordCount(), 2);
    QCOMPARE(data.value(0, 0), value);
    QCOMPARE(data.value(0, 0).typeId(), value.typeId());
    QVERIFY(data.isNull(1, 0));
}

void TestDataPacketReader::xmlRowStatesNullsAndNames()
{
    // fieldname replaces attrname as the shown name. The struct ADDR does not appear itself, only
    // its CITY. r8 with SUBTYPE Money becomes Currency.
    const QByteArray fields = R"(<FIELD attrname="ID" fieldtype="i4" required="true"/>)"
                              R"(<FIELD attrname="F2" fieldname="Имя поля" fieldtype="string" WIDTH="20"/>)"
                              R"(<FIELD attrname="ADDR" fieldtype="struct"><FIELDS>)"
                              R"(<FIELD attrname="CITY" fieldtype="string" WIDTH="20"/></FIELDS></FIELD>)"
                              R"(<FIELD attrname="SUM" fieldtype="r8" SUBTYPE="Money"/>)";
    // Attributes in any order; RowState anywhere; a missing one is a null.
    const QByteArray rows = R"(<ROW ID="1" F2="а" CITY="Минск" SUM="1.5"/>)"
                            R"(<ROW F2="б" RowState="1" ID="2"/>)"
                            R"(<ROW RowState="8" SUM="2" ID="2"/>)"
                            R"(<ROW RowState="4" ID="3" F2="в"/>)"
                            R"(<ROW RowState="6" ID="4"/>)";
    // The log makes row 3 replace row 2 with state 8, inserts row 4, and inserts then deletes row
    // 5. The IDs 1, 2, 3 remain.
    const DataSet data = readXmlPacket(xmlPacket(fields, rows, R"(<PARAMS CHANGE_LOG="3 2 8 4 0 4 5 0 4 5 0 2"/>)"));
    QStringList names;
    for (const FieldDef &def : data.fields())
        names << def.name;
    QCOMPARE(names, QStringList({u"ID"_s, u"Имя поля"_s, u"CITY"_s, u"SUM"_s}));
    QVERIFY(data.fields().at(0).required);
    QCOMPARE(data.fields().at(3).type, FieldType::Currency);
    QCOMPARE(column(data, u"ID"_s), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    // The modified row has no F2 attribute, so its F2 is null rather than taken from the
    // before-image.
    QCOMPARE(column(data, u"Имя поля"_s), QStringList({u"а"_s, u"<null>"_s, u"в"_s}));
    QCOMPARE(column(data, u"CITY"_s), QStringList({u"Минск"_s, u"<null>"_s, u"<null>"_s}));
    // A Currency value of 2 shows as "2", without padding to decimals.
    QCOMPARE(column(data, u"SUM"_s), QStringList({u"1,5"_s, u"2"_s, u"<null>"_s}));
}

namespace {

// Struct fields inside struct fields, `depth` levels around one integer field.
QByteArray nestedStructPacket(int depth)
{
    const QByteArray open = R"(<FIELD attrname="S" fieldtype="struct"><FIELDS>)";
    const QByteArray close = "</FIELDS></FIELD>";
    // The opens and closes are balanced, so only the depth varies between rows.
    return xmlPacket(open.repeated(depth) + R"(<FIELD attrname="N" fieldtype="i4"/>)" + close.repeated(depth),
                     R"(<ROW N="7"/>)");
}

} // namespace

void TestDataPacketReader::xmlStructNesting_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("reads");
    QTest::newRow("one level") << 1 << true;
    // 64 nested struct levels are still read; the 65th is refused with the fixed message below.
    QTest::newRow("deepest allowed") << 64 << true;
    QTest::newRow("one too deep") << 65 << false;
    // About a megabyte: deep enough to overflow the stack were the depth not bounded.
    QTest::newRow("20000 levels") << 20000 << false;
}

void TestDataPacketReader::xmlStructNesting()
{
    QFETCH(int, depth);
    QFETCH(bool, reads);
    const QByteArray bytes = nestedStructPacket(depth);
    try {
        const DataSet data = readDataPacket(bytes);
        // This fails if a packet that should have been refused was read.
        QVERIFY(reads);
        QCOMPARE(column(data, u"N"_s), QStringList{u"7"_s});
    } catch (const platform::UserError &e) {
        QVERIFY2(!reads, qPrintable(e.message()));
        QCOMPARE(e.message(), u"Повреждённый пакет данных: поля-структуры вложены глубже 64 уровней"_s);
    }
}

void TestDataPacketReader::unusedRowsAreNotShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each record is a state byte, a zero bitmap, and a 32-bit ID.
    const auto record = [](int state, int id) { return QByteArray(1, char(state)) + '\0' + u32(id); };
    // An unused slot (0x20) is dropped like a deleted record, whatever other bits it has.
    QTest::newRow("binary") << packet({descriptor("ID", 4, 1)}, {},
                                      {record(0, 1), record(0x20, 2), record(0, 3), record(0x24, 4)});
    // RowState 32 and 36 are the binary 0x20 and 0x24 in decimal, so both formats drop IDs 2 and
    // 4.
    QTest::newRow("xml") << xmlPacket(R"(<FIELD attrname="ID" fieldtype="i4"/>)",
                                      R"(<ROW ID="1"/><ROW RowState="32" ID="2"/><ROW ID="3"/>)"
                                      R"(<ROW RowState="36" ID="4"/>)");
}

void TestDataPacketReader::unusedRowsAreNotShown()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(column(readDataPacket(bytes), u"ID"_s), QStringList({u"1"_s, u"3"_s}));
}

void TestDataPacketReader::detectsFormatByContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray xml = xmlPacket(R"(<FIELD attrname="F" fieldtype="i4"/>)", R"(<ROW F="7"/>)");
    QTest::newRow("binary") << packet({descriptor("F", 4, 1)}, {}, {QByteArray(2, '\0') + u32(7)});
    QTest::newRow("xml") << xml;
    // A UTF-8 BOM, CRLF and spaces before the markup still count as XML.
    QTest::newRow("xml after BOM and blank lines") << "\xEF\xBB\xBF\r\n  " + xml;
    // Dropping the declaration still leaves XML recognised from the DATAPACKET element.
    QTest::newRow("xml without declaration") << xml.mid(xml.indexOf("<DATAPACKET"));
}

void TestDataPacketReader::detectsFormatByContent()
{
    QFETCH(QByteArray, bytes);
    const DataSet data = readDataPacket(bytes);
    QCOMPARE(data.recordCount(), 1);
    QCOMPARE(data.asInteger(u"F"), 7);
}

void TestDataPacketReader::damagedPackets_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("binaryReader"); // readBinaryPacket instead of readDataPacket
    const auto addMessage = [](const char *name, const QByteArray &bytes, const QString &message,
                               bool binaryReader = false) { QTest::newRow(name) << bytes << message << binaryReader; };
    const auto add = [&](const char *name, const QByteArray &bytes, const QString &what, bool binaryReader = false) {
        // add prefixes the damaged-packet wording, while addMessage is used for the
        // unsupported-type messages, which carry no such prefix.
        addMessage(name, bytes, u"Повреждённый пакет данных: "_s + what, binaryReader);
    };
    const auto pastEnd = [](qsizetype offset) { return u"данные выходят за конец пакета (смещение %1)"_s.arg(offset); };
    const auto record = [](const QByteArray &values) { return QByteArray(2, '\0') + values; };
    const auto unsupported = [](const char *field, const QString &type) {
        return u"Пакет данных содержит поле «%1» неподдерживаемого типа %2"_s.arg(QLatin1StringView(field), type);
    };

    // The single record is 2 bytes of state and bitmap, then "\x03abc" (4 bytes) for NAME, then 4
    // bytes of N, for 10 bytes in all. That is why firstRecord is size minus 10.
    const QByteArray good = packet({descriptor("NAME", 1, 0x49, {width(10)}), descriptor("N", 4, 1)}, {},
                                   {record("\x03" "abc" + u32(1))});
    // The untouched packet must read first, so that each patched row fails only because of its own
    // change.
    QVERIFY(readBinaryPacket(good).recordCount() == 1);
    const qsizetype firstRecord = good.size() - 10;
    // patched overwrites bytes in place and keeps the length, so every offset below still holds.
    const auto patched = [&good](qsizetype at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };

    add("empty", QByteArray(), u"пустой пакет"_s);
    add("unknown format", QByteArray("PK\x03\x04"), u"неизвестный формат пакета"_s);
    // The same changed signature byte gives different messages. readDataPacket cannot tell the
    // format at all, while readBinaryPacket reports the signature itself.
    add("bad magic", patched(3, "\xBE"), u"неизвестный формат пакета"_s);
    add("bad magic, binary reader", patched(3, "\xBE"), u"неверная сигнатура"_s, true);
    // 20 bytes is less than the 24-byte header.
    add("truncated header", good.left(20), u"заголовок короче 24 байт"_s);
    add("absurd column count", patched(12, u16(60000)), u"число полей 60000 не соответствует размеру пакета"_s);
    add("absurd row count", patched(14, u32(0x7FFFFFFF)),
        u"число записей 2147483647 не соответствует размеру пакета"_s);
    add("negative row count", patched(14, u32(-1)), u"отрицательное число записей"_s);
    // The NAME length byte at firstRecord+2 becomes 200. The string starts at firstRecord+3, and
    // that start is the offset reported.
    add("string past the end", patched(firstRecord + 2, "\xC8"), pastEnd(firstRecord + 3));
    // Dropping the last byte cuts N, which starts at firstRecord+6 (2 + 1 + 3).
    add("truncated row", good.chopped(1), pastEnd(firstRecord + 6));
    // With a record count of 2, the missing second record would start at the packet's end.
    add("missing row", patched(14, u32(2)), pastEnd(good.size()));
    // Offset 24 is the first name's length byte. 240 bytes from offset 25 run past the end.
    add("name past the end", patched(24, "\xF0"), pastEnd(25));
    add("huge property array",
        packet({descriptor("F", 4, 1)}, {packetProperty("CHANGE_LOG", 4, 0x82, u32(0x40000000))}, {}),
        u"свойство «CHANGE_LOG» выходит за конец пакета"_s);
    // The records start at 36: the 24-byte header, a 10-byte descriptor and a 2-byte property
    // count. The state and bitmap take 2 bytes and the length 4, so the blob data would start at
    // 42.
    add("huge blob length", packet({descriptor("B", 4, 0x4B)}, {}, {record(u32(0x7FFFFFF0) + "ab")}), pastEnd(42));
    // The message gives the type as 9, although the descriptor says 0x49.
    add("bad length prefix", packet({descriptor("S", 3, 0x49)}, {}, {}), u"поле «S» типа 9 размером 3 байт"_s);
    add("bad integer size", packet({descriptor("I", 3, 1)}, {}, {}), u"поле «I» типа 1 размером 3 байт"_s);
    // 86400000 ms is exactly one day, one past the last valid time of day.
    add("bad time", packet({descriptor("T", 4, 7)}, {}, {record(u32(86400000))}), u"недопустимое время 86400000 мс"_s);
    // The nibble A is not a decimal digit.
    add("bad bcd digit", packet({descriptor("D", 34, 5)}, {}, {record(bcd(2, 0, false, QByteArray::fromHex("1A")))}),
        u"недопустимое десятичное значение"_s);
    addMessage("nested dataset", packet({descriptor("DETAIL", 4, 14)}, {}, {}),
               unsupported("DETAIL", u"«вложенный набор данных»"_s));
    // The type 0x3F appears in the message in decimal, as 63.
    addMessage("unknown field type", packet({descriptor("X", 4, 0x3F)}, {}, {}), unsupported("X", u"63"_s));

    add("xml not well-formed", QByteArray("<DATAPACKET><METADATA>"),
        u"ошибка XML в строке 1: Premature end of document."_s);
    add("xml other root", QByteArray("<?xml version=\"1.0\"?><html/>"), u"нет элемента DATAPACKET"_s);
    add("xml no metadata", QByteArray("<DATAPACKET Version=\"2.0\"><ROWDATA/></DATAPACKET>"),
        u"нет описания полей (METADATA)"_s);
    // Even a tiny internal entity declaration is refused.
    add("xml with DTD",
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY a \"aaaa\">]><DATAPACKET/>"),
        u"объявление DTD не допускается"_s);
    add("xml field without name", xmlPacket(R"(<FIELD fieldtype="i4"/>)", ""), u"у поля нет имени (attrname)"_s);
    QByteArray manyFields;
    for (int i = 0; i < 2000; ++i)
        manyFields += "<FIELD attrname=\"F" + QByteArray::number(i) + "\" fieldtype=\"i4\"/>";
    // 2000 fields times 1000 empty rows would give two million nulls from a packet of a few tens
    // of kilobytes.
    add("xml rows of nulls out of proportion", xmlPacket(manyFields, QByteArray("<ROW/>").repeated(1000)),
        u"слишком много значений для размера пакета"_s);
    // A second field list after the records: the new fields would have no values for them.
    add("xml fields after the rows",
        QByteArray(R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="A" fieldtype="i4"/></FIELDS>)"
                   R"(</METADATA><ROWDATA><ROW A="1"/><ROW A="2"/></ROWDATA><METADATA><FIELDS>)"
                   R"(<FIELD attrname="W" fieldtype="string.uni"/></FIELDS></METADATA>)"
                   R"(<ROWDATA><ROW W="x"/></ROWDATA></DATAPACKET>)"),
        u"описание полей (METADATA) после записей (ROWDATA)"_s);
    addMessage("xml nested", xmlPacket(R"(<FIELD attrname="D" fieldtype="nested"/>)", ""),
               unsupported("D", u"«вложенный набор данных»"_s));
}

void TestDataPacketReader::damagedPackets()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, binaryReader);
    try {
        if (binaryReader)
            readBinaryPacket(bytes);
        else
            readDataPacket(bytes);
        QFAIL("no error");
    } catch (const platform::UserError &e) {
        // The full message is compared, so a change in wording or in a reported offset fails the
        // row.
        QCOMPARE(e.message(), message);
    }
}

// The reader needs no widgets or display, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestDataPacketReader)
#include "test_datapacket_reader.moc"
