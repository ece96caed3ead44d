#pragma once

#include "sim/resent_lots.h"
#include "sim/templates.h"
#include "sim/view_selection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace sim {

class Database;
struct LotOwner;

// The factor of the check value that odpDelLot expects in VSIDU: (trader + lot) times this.
inline constexpr qint64 DeletionCheckFactor = 7919;

// One submitted lot or sub-lot with its values by field name.
struct StoredLot
{
    int idGood = 0;
    int addGood = -1;
    int session = 0;
    int trader = 0;
    int statGroup = 0;
    QString numLot;
    QString reason;
    QString groupName;
    QHash<QString, QString> values; // by upper-case field name
    QList<StoredLot> subLots;       // of a lot, in order

    QString value(QStringView name) const { return values.value(name.toString().toUpper()); }
};

struct WriteLotRequest
{
    int bidType = 0;
    int marketType = 0;
    int goodSize = 0;
    int goodsNumber = 0;
    QStringList data;
    QStringList paymentTerms;
    QString sessionKey;
};

// processed false: the lot was not taken at all (the request is malformed); processed
// true with a message: refused for a reason the trader can fix; empty message: stored.
struct WriteLotOutcome
{
    bool processed = false;
    QString message;
};

struct DeleteLotOutcome
{
    int code = 0; // negative when refused
    QString message;
};

// What a view finds: the lots on the page in order, each with its sub-lots.
struct ViewPage
{
    QList<StoredLot> lots;
    QString message; // set when nothing is found
};

// Lots in the trading system: submission, withdrawal, and reading them back for the views,
// the bid details and the editor.
class LotStore
{
public:
    explicit LotStore(Database &db) : m_db(db), m_resent(db) { }

    WriteLotOutcome writeLot(const WriteLotRequest &request);
    DeleteLotOutcome deleteLot(int idGood, int group, int selection, const QString &checkValue,
                               const QString &sessionKey);

    // Lots the view selection finds, in submission order; the page is lots first..last
    // (1-based, inclusive; a first of 0 counts as 1).
    ViewPage view(const ViewSelection &selection, bool archive, int first, int last);
    int count(const ViewSelection &selection, bool archive, QString &message);

    // A lot or sub-lot by id, with its sub-lots when it is a lot; nothing when it does not
    // exist or is not in a session of the asked kind (archived or current).
    std::optional<StoredLot> find(int idGood, bool archive);

    // The trader a session key belongs to.
    std::optional<int> traderForKey(const QString &sessionKey);

private:
    // The SQL condition (over lot l and trade_session s) of the lots a selection may find,
    // before the direction and the filter row; nothing, with the message, when the session
    // cannot be viewed so.
    struct LotCondition
    {
        QString where;
        QVariantList values;
    };
    std::optional<LotCondition> selectionCondition(const ViewSelection &selection, bool archive, QString &message);
    QList<StoredLot> matching(const ViewSelection &selection, bool archive, QString &message);
    // The ids of the lots a selection without a filter row finds, in submission order: for
    // counting and paging such a selection, the lots need not be read in full.
    QList<int> matchingLotIds(const LotCondition &condition, const ViewSelection &selection);
    QList<StoredLot> loadLots(const QString &where, const QVariantList &values);
    // Empty when the lot may be stored; else the text that tells the trader why not.
    QString checkLot(const WriteLotRequest &request, const BidTemplate &tpl, const QList<QList<QString>> &rows,
                     LotOwner &owner);
    int storeLot(const WriteLotRequest &request, const BidTemplate &tpl, QList<QList<QString>> rows,
                 const LotOwner &owner);

    Database &m_db;
    ResentLots m_resent;
};

// The text a bids view shows in a column of a lot row.
QString viewText(const StoredLot &row, QStringView column);

} // namespace sim
