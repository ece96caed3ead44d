/*
 * Turns server datasets into caption and value rows for two detail panels. bidDetailRows walks the
 * bid records once, in order. It reformats amount fields to the given precision and recomputes the
 * amount without VAT, the VAT and the amount with VAT from the quantity, start price and rate met
 * earlier in that same pass. participantDetailRows pairs six fixed captions with fields of the
 * participant answer. Both functions move the dataset back to its first record before returning.
 */
#include "views/view_details.h"

#include "bid_editing/lot_values.h"
#include "server/dataset.h"
#include "soap/server_number.h"

#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {

std::optional<double> numberOrNothing(const QString &text)
{
    // Blank or whitespace-only text counts as no number and never reaches the server-number
    // parser.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // The header of bidDetailRows says that a text that is no number ends in platform::UserError
    // rather than in an empty result.
    return soap::parseServerNumber(text);
}

// The VAT rate of "ACT": a text with "%"; without one there is no rate.
std::optional<double> vatRate(const QString &act)
{
    if (!act.contains(u'%'))
        return std::nullopt;
    QString rate = act;
    // Every "%" is removed, so "20%" becomes "20" and gives 20, while "%" alone becomes empty and
    // gives no rate.
    rate.remove(u'%');
    return numberOrNothing(rate);
}

} // namespace

QList<DetailRow> bidDetailRows(server::DataSet &records, int precision)
{
    const int nameField = records.requireField(u"name");
    const int captionField = records.requireField(u"name_header");
    const int dataField = records.requireField(u"field_data");
    // Formats a computed double in the general number format, then pads or cuts it to the lot's
    // precision.
    const auto shown = [precision](double value) {
        return bid_editing::PrecisionDisplayText(bid_editing::formatGeneralNumber(value), precision);
    };

    // These values are set only when their record is passed, so only rows that come later can use
    // them.
    std::optional<double> lotValue;
    std::optional<double> startPrice;
    std::optional<double> act;
    // The VAT shown in its row; 0 when there is none, so that the amount with VAT is the amount.
    double vat = 0;
    // The amount is recomputed on each call from the current state: quantity 3 and start price 10
    // give RoundHalfUp(precision, 30).
    const auto amount = [&]() -> std::optional<double> {
        if (lotValue && startPrice)
            return bid_editing::RoundHalfUp(precision, *lotValue * *startPrice);
        return std::nullopt;
    };
    QList<DetailRow> rows;
    for (qsizetype r = 0; r < records.recordCount(); ++r) {
        const QString name = records.valueText(r, nameField).trimmed().toUpper();
        // BASE_GOOD records produce no row at all.
        if (name == u"BASE_GOOD")
            continue;
        const QString data = records.valueText(r, dataField);
        // The row starts with the server text, so ACT and any name not listed below show their
        // data unchanged.
        DetailRow row {records.valueText(r, captionField), data};
        if (name == u"LOT_VALUE") {
            lotValue = numberOrNothing(data);
            row.value = bid_editing::AmountDisplayText(data, u"LOT_VALUE");
        } else if (name == u"START_PRICE") {
            startPrice = numberOrNothing(data);
            row.value = bid_editing::PrecisionDisplayText(data, precision);
        } else if (name == u"PRICE_QUOTA") {
            row.value = bid_editing::PrecisionDisplayText(data, precision);
        } else if (name == u"ACT") {
            act = vatRate(data);
        } else if (name == u"SUM_NDS") {
            // The reset means that a SUM_NDS row without an amount or a rate leaves the amount
            // with VAT equal to the amount.
            vat = 0;
            row.value = u"-"_s;
            if (amount() && act) {
                // An amount of 100 with rate 20 gives 100 * 20 / 100 = 20 before rounding.
                vat = bid_editing::RoundHalfUp(precision, *amount() * *act / 100);
                row.value = shown(vat);
            }
        } else if (name == u"PRICE_WITHOUT_NDS") {
            // When quantity or price is missing, or comes after this row, the server's own text is
            // shown at the precision instead.
            row.value = amount() ? shown(*amount()) : bid_editing::PrecisionDisplayText(data, precision);
        } else if (name == u"PRICE_WITH_NDS") {
            // This uses the VAT of the last SUM_NDS row seen; if none came before, vat is still 0.
            row.value = amount() ? shown(vat + *amount())
                                 : bid_editing::PrecisionDisplayText(data, precision);
        }
        rows.append(row);
    }
    // Rewinds the dataset so that later readers start at record 0.
    records.first();
    return rows;
}

QList<DetailRow> participantDetailRows(server::DataSet &records)
{
    static const std::array<QString, 6> Captions {u"Участник торгов"_s,
                                                  u"Рег.№ участника торгов"_s,
                                                  u"Наименование клиента"_s,
                                                  u"Рег.№ клиента"_s,
                                                  u"Структурное подразделение"_s,
                                                  u"Рег.№ структурного подразделения"_s};
    QList<DetailRow> rows;
    qsizetype record = 0;
    for (int i = 0; i < int(Captions.size()); ++i) {
        DetailRow row {Captions[size_t(i)], QString()};
        // Row i takes field i of the current record, and the record advances by one per row but
        // stops at the last one. With three records, rows 0, 1 and 2 read records 0, 1 and 2, and
        // rows 3 to 5 all read record 2. A field index beyond the dataset leaves the value empty.
        if (record < records.recordCount() && i < records.fieldCount())
            row.value = records.valueText(record, i);
        // Stepping past the last record stays on it, so a one-record answer gives its six fields.
        if (record + 1 < records.recordCount())
            ++record;
        rows.append(row);
    }
    records.first();
    return rows;
}

} // namespace views
