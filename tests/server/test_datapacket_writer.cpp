// Writing data packets: what the readers read back, and the layout a Delphi client expects.
#include "server/datapacket_writer.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "server/datapacket_reader.h"
#include "shared_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QTest>
#include <QtEndian>

#include <limits>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;
using namespace server;

// Qt test class whose private slots QTEST_GUILESS_MAIN runs in declaration order; each slot ending
// in _data supplies the rows that the slot of the same name without _data is run once for.
class TestDataPacketWriter : public QObject
{
    Q_OBJECT

private slots:
    void roundTripEveryType_data();
    void roundTripEveryType();
    void binaryLayoutOfAStringField();
    void binaryWidthsFollowTheValues();
    void xmlAsDelphiWritesIt();
    void xmlNamesThatCannotBeAttributes();
    void realBinaryPacketsWriteBackAsTheyWere_data();
    void realBinaryPacketsWriteBackAsTheyWere();
};

namespace {

// Sets only name, type, size and subtype; flags such as required, readOnly, hidden and decimals
// keep FieldDef's defaults until the caller sets them on the returned copy.
FieldDef field(const QString &name, FieldType type, int size = 0, const QString &subtype = {})
{
    FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.subtype = subtype;
    return def;
}

// Appends one record per row and sets values by position, so a row shorter than the field list
// leaves the rest unset; the empty row {} gives a record with no value set at all.
DataSet makeDataSet(const QList<FieldDef> &fields, const QList<QVariantList> &rows)
{
    DataSet data;
    data.setFields(fields);
    for (const QVariantList &row : rows) {
        const qsizetype r = data.appendRecord();
        for (int f = 0; f < row.size(); ++f)
            data.setValue(r, f, row[f]);
    }
    return data;
}

// One field of each FieldType, with the wide memo told apart only by its subtype, and three
// records: values at the low extreme, an all-unset record, and values at the high extreme or
// empty.
DataSet everyType()
{
    FieldDef decimal = field(u"DEC"_s, FieldType::Bcd, 18);
    decimal.decimals = 4;
    QList<FieldDef> fields = {
        field(u"S"_s, FieldType::String, 40), field(u"W"_s, FieldType::WideString, 20),
        field(u"I8"_s, FieldType::Integer, 1), field(u"I16"_s, FieldType::Integer, 2),
        field(u"I32"_s, FieldType::Integer), field(u"L"_s, FieldType::LargeInt),
        field(u"B"_s, FieldType::Boolean), field(u"F"_s, FieldType::Float),
        field(u"C"_s, FieldType::Currency), decimal,
        field(u"DA"_s, FieldType::Date), field(u"T"_s, FieldType::Time),
        field(u"DT"_s, FieldType::DateTime), field(u"BL"_s, FieldType::Blob),
        field(u"M"_s, FieldType::Memo), field(u"WM"_s, FieldType::Memo, 0, u"WideText"_s),
    };
    // Three different flags on three different fields, so a writer or reader that mixes them up
    // changes fields() and fails the comparison.
    fields[0].required = true;
    fields[1].readOnly = true;
    fields[2].hidden = true;
    // 256 bytes, 0x00 through 0xFF once each, so the blob in the last record holds every possible
    // byte value.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    return makeDataSet(
        fields,
        {
            {u"Пшеница «Экстра» & <ко>\"д\""_s, u"日本語 Ж 😀"_s, -128, -32768, std::numeric_limits<qint32>::min(),
             std::numeric_limits<qint64>::min(), true, -1.5e-7, 1234.5678, u"-12345678901234.5678"_s,
             QDate(1, 1, 1), QTime(0, 0, 0, 1), QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
             QByteArray("\0\x01\xFF", 3), u"Примечание"_s, u"注記"_s},
            {},
            {u""_s, u""_s, 127, 32767, std::numeric_limits<qint32>::max(), std::numeric_limits<qint64>::max(), false,
             1e300, 0.0, u"0.0001"_s, QDate(9999, 12, 31), QTime(23, 59, 59, 999),
             QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7, 123)), allBytes, u"строка 1\r\nстрока 2\tтаб"_s,
             u"日本\n"_s},
        });
}

// Checks null state, the stored QVariant and the displayed text separately, because two values can
// compare equal in one of these and still differ in another.
void compareDataSets(const DataSet &actual, const DataSet &expected)
{
    QCOMPARE(actual.fields(), expected.fields());
    QCOMPARE(actual.recordCount(), expected.recordCount());
    for (qsizetype r = 0; r < expected.recordCount(); ++r) {
        for (int f = 0; f < expected.fieldCount(); ++f) {
            // Names the record and field in the failure message, since QVERIFY2 alone would only
            // report the line.
            const QByteArray where = "record " + QByteArray::number(r) + ", field " + expected.fields()[f].name.toUtf8();
            QVERIFY2(actual.isNull(r, f) == expected.isNull(r, f), where.constData());
            QVERIFY2(actual.value(r, f) == expected.value(r, f), where.constData());
            QVERIFY2(actual.valueText(r, f) == expected.valueText(r, f), where.constData());
        }
    }
}

// A binary packet cut along its own layout, so that a difference can be named by the part
// it is in: the header, its metadata length, one field's descriptor, the dataset's
// properties, one record.
struct PacketParts
{
    // Named slices in packet order; when error is empty they join back into the whole packet.
    QList<std::pair<QString, QByteArray>> parts;
    // Set when any dataset-level property is named CHANGE_LOG; field properties are not looked at.
    bool hasChangeLog = false;
    QString error; // empty when the packet splits cleanly up to its last byte
};

// Walks the packet with one cursor, pos; every read goes through take, which throws
// std::out_of_range when too few bytes remain, and the single catch turns that into an error
// naming the last complete part.
PacketParts splitPacket(const QByteArray &b)
{
    PacketParts out;
    qsizetype pos = 0;
    // Compares n with the bytes left instead of adding n to pos, so a huge count read from a
    // damaged packet cannot overflow the check.
    const auto take = [&](qsizetype n) {
        if (n < 0 || n > b.size() - pos)
            throw std::out_of_range("past the end");
        const auto *p = reinterpret_cast<const uchar *>(b.constData() + pos);
        pos += n;
        return p;
    };
    const auto u8 = [&] { return quint32(*take(1)); };
    const auto u16 = [&] { return quint32(qFromLittleEndian<quint16>(take(2))); };
    const auto u32 = [&] { return qFromLittleEndian<quint32>(take(4)); };
    // Reads a length prefix whose width in bytes is the given number: 1 reads a byte, 2 a 16-bit
    // word, any other value a 32-bit word.
    const auto length = [&](quint32 prefix) { return prefix == 1 ? u8() : (prefix == 2 ? u16() : u32()); };
    // Returns the property's name.
    const auto property = [&] {
        const quint32 nameLength = u8();
        const QByteArray name(reinterpret_cast<const char *>(take(nameLength)), nameLength);
        const quint32 size = u16();
        const quint32 type = u16();
        // With 0x80 set the value is a 32-bit count followed by count items of size bytes; with
        // 0x40 set it is a length prefix size bytes wide followed by that many bytes; otherwise
        // exactly size bytes.
        if (type & 0x80)
            take(qsizetype(u32()) * size);
        else if (type & 0x40)
            take(length(size));
        else
            take(size);
        return name;
    };
    // Records the bytes from `from` up to the current cursor under the given name, so each part
    // must be cut right after it is read.
    const auto cut = [&](const QString &name, qsizetype from) { out.parts.append({name, b.mid(from, pos - from)}); };
    try {
        // The header is 22 bytes, then a 2-byte metadata length; in binaryLayoutOfAStringField
        // these are magic 4, version 4, header size 4, field count 2, record count 4, properties
        // 4.
        take(22);
        cut(u"header"_s, 0);
        take(2);
        cut(u"metadata length"_s, 22);
        // Read straight from the header at offsets 12 and 14; take(22) above has already made sure
        // those bytes exist.
        const quint32 fieldCount = qFromLittleEndian<quint16>(b.constData() + 12);
        const quint32 recordCount = qFromLittleEndian<quint32>(b.constData() + 14);
        std::vector<std::pair<quint32, quint32>> layouts; // per field: (size, type word)
        // Each descriptor is a name length byte, the name, then 16-bit size, type, attributes and
        // property count; NAME in binaryLayoutOfAStringField reads size 1, type 0x49 and one
        // property, WIDTH.
        for (quint32 f = 0; f < fieldCount; ++f) {
            const qsizetype from = pos;
            const quint32 nameLength = u8();
            const QString name = QString::fromLatin1(reinterpret_cast<const char *>(take(nameLength)), nameLength);
            const quint32 size = u16();
            const quint32 type = u16();
            u16(); // attributes
            for (quint32 k = u16(); k > 0; --k)
                property();
            layouts.emplace_back(size, type);
            cut(u"field "_s + name, from);
        }
        const qsizetype propertiesFrom = pos;
        // property() is called before the || so every property is consumed even after CHANGE_LOG
        // has been seen, and the flag then stays true.
        for (quint32 k = u16(); k > 0; --k)
            out.hasChangeLog = property() == "CHANGE_LOG" || out.hasChangeLog;
        cut(u"dataset properties"_s, propertiesFrom);
        for (quint32 r = 0; r < recordCount; ++r) {
            const qsizetype from = pos;
            u8(); // state
            // Two bits per field, four fields per byte, rounded up: 1 field takes 1 byte, 16
            // fields take (16+3)/4 = 4 bytes.
            const uchar *bitmap = take(qsizetype(layouts.size() + 3) / 4);
            for (size_t k = 0; k < layouts.size(); ++k) {
                const auto [size, type] = layouts[k];
                // Field k's pair sits in byte k/4 at bit (k%4)*2; in binaryLayoutOfAStringField
                // the second record's bitmap 01 gives field 0 the pair 1, so no value bytes
                // follow.
                if (((bitmap[k / 4] >> (k % 4 * 2)) & 3) != 0 || (type & 0x3F) == 12)
                    continue; // null, or an ADT, which has no bytes of its own
                // For type 0x49 with size 1, a one-byte length is read: the record bytes 02 C0 C1
                // are length 2 followed by two value bytes.
                take((type & 0x40) ? length(size) : size);
            }
            cut(u"record %1"_s.arg(r + 1), from);
        }
        // Trailing bytes are reported as an error rather than thrown, so the parts already cut are
        // kept.
        if (pos != b.size())
            out.error = u"%1 bytes after the last record"_s.arg(b.size() - pos);
    } catch (const std::out_of_range &) {
        // The part named is the last one read completely; the truncation lies in the part that
        // follows it.
        out.error = u"ends inside the part after %1"_s.arg(out.parts.isEmpty() ? u"nothing"_s : out.parts.last().first);
    }
    return out;
}

} // namespace

// The same round trip runs once for each format.
void TestDataPacketWriter::roundTripEveryType_data()
{
    QTest::addColumn<bool>("xml");
    QTest::newRow("binary") << false;
    QTest::newRow("xml") << true;
}

// Two checks: the reader gives back exactly what was written, and writing the result again
// reproduces the bytes, so neither the reader nor the writer adds or drops anything the other
// keeps.
void TestDataPacketWriter::roundTripEveryType()
{
    QFETCH(bool, xml);
    const DataSet original = everyType();
    const QByteArray bytes = xml ? writeXmlPacket(original) : writeBinaryPacket(original);
    const DataSet read = readDataPacket(bytes);
    compareDataSets(read, original);
    // Written again from what was read: the same packet.
    QCOMPARE(xml ? writeXmlPacket(read) : writeBinaryPacket(read), bytes);
}

// Byte-exact packet: the metadata length 0x40 = 64 is 24 bytes of header and length, 25 of the
// NAME descriptor and 15 of dataset properties, and header size 0x18 = 24 equals that first 22 +
// 2.
void TestDataPacketWriter::binaryLayoutOfAStringField()
{
    const DataSet data = makeDataSet({field(u"NAME"_s, FieldType::String, 10)}, {{u"АБ"_s}, {}});
    const QByteArray expected = QByteArray::fromHex(
        // header: magic, version 1.0, header size, 1 field, 2 records, properties 3, metadata length
        "9619E0BD 01000000 18000000 0100 02000000 03000000 4000"
        // NAME: varying ZSTRING with a 1-byte length, no attributes, WIDTH=10
        "044E414D45 0100 4900 0000 0100 055749445448 0200 0200 0A00"
        // dataset properties: LCID=1049
        "0100 044C434944 0400 0100 19040000"
        // records: state, null bitmap, value
        "00 00 02C0C1"
        "00 01");
    QCOMPARE(writeBinaryPacket(data).toHex(' '), expected.toHex(' '));
}

// Each value exceeds its declared size: 40000 does not fit 16 bits, 300 characters exceed WIDTH 10
// and a one-byte length's 255, and 40000 wide characters exceed WIDTH 10.
void TestDataPacketWriter::binaryWidthsFollowTheValues()
{
    // Values that do not fit the declared width are written wider rather than cut.
    const QString longText = QString(300, u'щ');
    const DataSet data = makeDataSet({field(u"SMALL"_s, FieldType::Integer, 2), field(u"S"_s, FieldType::String, 10),
                                      field(u"W"_s, FieldType::WideString, 10)},
                                     {{40000, longText, QString(40000, u'ж')}, {-5, u"Ё"_s, u"ё"_s}});
    const QByteArray bytes = writeBinaryPacket(data);
    // Finding the ANSI encoding of the whole 300-character text in the packet shows it was written
    // in full, not only read back whole.
    QVERIFY(bytes.contains(platform::toAnsi(longText)));
    const DataSet read = readBinaryPacket(bytes);
    QCOMPARE(read.value(0, 0), QVariant(40000));
    QCOMPARE(read.value(0, 1), QVariant(longText));
    QCOMPARE(read.value(0, 2).toString().size(), 40000);
    QCOMPARE(read.value(1, 1), QVariant(u"Ё"_s));

    // 70 digits in a Bcd field of size 18 must raise UserError instead of producing a packet.
    const DataSet tooPrecise = makeDataSet({field(u"D"_s, FieldType::Bcd, 18)}, {{QString(70, u'7')}});
    QVERIFY_THROWS_EXCEPTION(platform::UserError, writeBinaryPacket(tooPrecise));
}

// Exact text: dates as yyyymmdd, times with milliseconds right after the seconds, a midnight
// dateTime written as its date only, unset or null fields left out of ROW, and the newline in N
// escaped as &#10;.
void TestDataPacketWriter::xmlAsDelphiWritesIt()
{
    QList<FieldDef> fields = {field(u"ID"_s, FieldType::Integer), field(u"D"_s, FieldType::Date),
                              field(u"T"_s, FieldType::Time),     field(u"DT"_s, FieldType::DateTime),
                              field(u"B"_s, FieldType::Boolean),  field(u"N"_s, FieldType::String, 10),
                              field(u"BL"_s, FieldType::Blob),    field(u"M"_s, FieldType::Currency)};
    fields[0].required = true;
    const QDate date(2024, 1, 31);
    const DataSet data = makeDataSet(fields, {{1, date, QTime(13, 45, 7, 123), QDateTime(date, QTime(13, 45, 7, 123)),
                                               true, u"Ж&<\"\n"_s, QByteArray("\0\x01\xFF", 3), 33000000.5},
                                              {2, QVariant(), QVariant(), QDateTime(date, QTime(0, 0))}});
    const QString expected =
        uR"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        uR"(<FIELD attrname="ID" fieldtype="i4" required="true"/><FIELD attrname="D" fieldtype="date"/>)"
        uR"(<FIELD attrname="T" fieldtype="time"/><FIELD attrname="DT" fieldtype="dateTime"/>)"
        uR"(<FIELD attrname="B" fieldtype="boolean"/><FIELD attrname="N" fieldtype="string" WIDTH="10"/>)"
        uR"(<FIELD attrname="BL" fieldtype="bin.hex" SUBTYPE="Binary"/>)"
        uR"(<FIELD attrname="M" fieldtype="r8" SUBTYPE="Money"/>)"
        uR"(</FIELDS><PARAMS LCID="1049"/></METADATA><ROWDATA>)"
        uR"(<ROW ID="1" D="20240131" T="13:45:07123" DT="20240131T13:45:07123" B="TRUE" N="Ж&amp;&lt;&quot;&#10;")"
        uR"( BL="AAH/" M="33000000.5"/><ROW ID="2" DT="20240131"/></ROWDATA></DATAPACKET>)"_s;
    QCOMPARE(QString::fromUtf8(writeXmlPacket(data)), expected);
}

// A name with a space, one starting with a digit, RowState and a repeated F1; the round trip must
// keep every name and each value in its position.
void TestDataPacketWriter::xmlNamesThatCannotBeAttributes()
{
    const DataSet data = makeDataSet({field(u"Код товара"_s, FieldType::Integer), field(u"1st"_s, FieldType::Integer),
                                      field(u"RowState"_s, FieldType::Integer), field(u"F1"_s, FieldType::Integer),
                                      field(u"F1"_s, FieldType::Integer)},
                                     {{1, 2, 3, 4, 5}});
    const DataSet read = readXmlPacket(writeXmlPacket(data));
    QCOMPARE(read.fields(), data.fields());
    for (int f = 0; f < 5; ++f)
        QCOMPARE(read.value(0, f), QVariant(f + 1));
}

// What a packet written from a dataset read from a real packet is allowed to change: only
// what the dataset does not keep. Each such part is named here with the reason.
using Explained = QMap<QString, QString>; // part -> why it differs

// One row per .cds file in the fixture folder, sorted by name, paired with the parts allowed to
// differ; a file missing from known gets an empty map and must come back byte for byte.
void TestDataPacketWriter::realBinaryPacketsWriteBackAsTheyWere_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Explained>("explained");

    // Shared reasons, reused by several entries of known below.
    const QString lcid = u"the writer always declares the Russian locale (LCID 1049)"_s;
    const QString length = u"the metadata length follows the dataset properties as written"_s;
    // Packets that name a sort order and a key: the reader applies the order to the rows,
    // the dataset keeps neither.
    const Explained orderAndLocale = {
        {u"metadata length"_s, length},
        {u"dataset properties"_s, u"DEFAULT_ORDER and PRIMARY_KEY are not kept; "_s + lcid},
    };
    const QMap<QString, Explained> known = {
        {u"rad104_country.cds"_s, orderAndLocale},
        {u"rad104_employee.cds"_s, orderAndLocale},
        {u"rad104_items.cds"_s, orderAndLocale},
        // Only an LCID of the same length as ours: the metadata length stays as it was.
        {u"rad104_animals.cds"_s, {{u"dataset properties"_s, lcid}}},
        // No dataset properties at all.
        {u"luiz_Clientes_empty.cds"_s, {{u"metadata length"_s, length}, {u"dataset properties"_s, lcid}}},
    };
    // Every binary packet of the folder without a change log; one with a change log is
    // written back as its settled rows, which is another packet.
    const QStringList files = QDir(fixtures::dataPacketDir()).entryList({u"*.cds"_s}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // The original is split here only to see whether it has a change log, which excludes the
        // file.
        if (!splitPacket(fixtures::dataPacket(file)).hasChangeLog)
            QTest::newRow(qPrintable(file)) << file << known.value(file);
    }
    if (files.isEmpty()) // the test then skips or fails as the missing folder deserves
        QTest::newRow("no folder") << u"rad104_country.cds"_s << Explained{};
}

// Both packets are split the same way so a difference is reported by part name; the sorted list of
// differing parts must equal the explained keys exactly, so an explained part that no longer
// differs fails too.
void TestDataPacketWriter::realBinaryPacketsWriteBackAsTheyWere()
{
    QFETCH(QString, file);
    QFETCH(Explained, explained);
    QUARREL_REQUIRE_DATA_PACKET(original, file);

    const QByteArray written = writeBinaryPacket(readBinaryPacket(original));
    const PacketParts was = splitPacket(original);
    const PacketParts is = splitPacket(written);
    QVERIFY2(was.error.isEmpty(), qPrintable(was.error));
    QVERIFY2(is.error.isEmpty(), qPrintable(is.error));
    QCOMPARE(is.parts.size(), was.parts.size());
    QStringList differing;
    for (qsizetype i = 0; i < was.parts.size(); ++i) {
        QCOMPARE(is.parts[i].first, was.parts[i].first);
        if (is.parts[i].second != was.parts[i].second) {
            differing << was.parts[i].first;
            // Unexplained differences are printed as hex before the final QCOMPARE fails, showing
            // both versions of each part.
            if (!explained.contains(was.parts[i].first))
                qWarning().noquote() << was.parts[i].first << "\n was" << was.parts[i].second.toHex(' ') << "\n is "
                                     << is.parts[i].second.toHex(' ');
        }
    }
    // QMap::keys() comes back in ascending order, so differing is sorted to match it.
    differing.sort();
    QCOMPARE(differing, explained.keys());
}

// Builds main() without a GUI application; the .moc include is needed because Q_OBJECT is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestDataPacketWriter)
#include "test_datapacket_writer.moc"
