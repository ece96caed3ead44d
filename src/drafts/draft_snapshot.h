#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace drafts {

// Which editor a draft belongs to. The exchange is the discovery address as text, so that
// two exchanges' sessions of the same number never share a draft.
struct DraftKey
{
    QString exchange;
    int traderId = 0;
    QString sessionId;
    int goodsGroup = -1;

    friend bool operator==(const DraftKey &, const DraftKey &) = default;
};

inline size_t qHash(const DraftKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.exchange, key.traderId, key.sessionId, key.goodsGroup);
}

// Cells of a row by column name; std::nullopt is a null cell, kept apart from an empty text.
using CellMap = QMap<QString, std::optional<QString>>;

// One lot as the editor holds it, without any widget. A copy is cheap: the containers are
// shared until written to.
struct LotSnapshot
{
    int localLotId = 0; // the editor's "id_good"; restore renumbers it
    CellMap cells;
    QList<CellMap> subLots; // in the order the editor shows them
    bool collapsed = false;
    // The lot's payment-terms record, field name -> value as the in-memory dataset holds it
    // (QString, int, qint64, double, bool, QDate, QTime, QDateTime, QByteArray; QVariant()
    // for null). Empty when the lot has no record.
    QVariantMap paymentTerms;
    // The delivery-period fields (basis, period, their codes, dates, phrase).
    CellMap deliveryPeriod;

    friend bool operator==(const LotSnapshot &, const LotSnapshot &) = default;
};

// A column of the template the lots were typed against, so that a restore against a changed
// template can name by caption what no longer fits.
struct ColumnCaption
{
    QString name;
    QString caption;

    friend bool operator==(const ColumnCaption &, const ColumnCaption &) = default;
};

// What one save writes: the template's columns in their order and the lots.
struct DraftSnapshot
{
    QList<ColumnCaption> columns;
    QList<LotSnapshot> lots;

    friend bool operator==(const DraftSnapshot &, const DraftSnapshot &) = default;
};

struct StoredDraft
{
    DraftSnapshot snapshot;
    QDateTime savedAt;
};

// One line of the support listing.
struct DraftSummary
{
    DraftKey key;
    int lotCount = 0;
    QDateTime savedAt;
    std::optional<QDateTime> sessionEndedAt;
};

} // namespace drafts
