#include "sim/resent_lots.h"

#include "sim/database.h"
#include "sim/lot_store.h"

#include <QCryptographicHash>

using namespace Qt::Literals::StringLiterals;

namespace sim {

ResentLots::ResentLots(Database &db) : m_db(db)
{
    // Created here rather than in the seed, so that data folders made before keep working.
    m_db.exec(u"CREATE TABLE IF NOT EXISTS lot_submission ("
              "session_key TEXT NOT NULL, client_lot_id TEXT NOT NULL, fingerprint BLOB NOT NULL, "
              "id_good INTEGER NOT NULL, PRIMARY KEY (session_key, client_lot_id, fingerprint))"_s);
}

QByteArray ResentLots::fingerprint(const WriteLotRequest &request)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Lengths before texts, so that no two different requests hash the same bytes.
    auto add = [&hash](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        hash.addData(QByteArray::number(bytes.size()) + ':');
        hash.addData(bytes);
    };
    add(QString::number(request.bidType));
    add(QString::number(request.marketType));
    add(QString::number(request.goodsNumber));
    for (const QString &value : request.data)
        add(value);
    add(u"|"_s);
    for (const QString &term : request.paymentTerms)
        add(term);
    return hash.result();
}

std::optional<QString> ResentLots::storedNumber(const WriteLotRequest &request, const QString &clientLotId)
{
    if (clientLotId.isEmpty())
        return std::nullopt;
    // A lot withdrawn since is no longer there: sending it again is a new bid.
    const QVariant number = m_db.scalar(u"SELECT l.num_lot FROM lot_submission s JOIN lot l ON l.id_good = s.id_good "
                                        "WHERE s.session_key = ? AND s.client_lot_id = ? AND s.fingerprint = ?"_s,
                                        {request.sessionKey, clientLotId, fingerprint(request)});
    return number.isNull() ? std::nullopt : std::optional<QString>(number.toString());
}

void ResentLots::remember(const WriteLotRequest &request, const QString &clientLotId, int storedLotId)
{
    if (clientLotId.isEmpty())
        return;
    m_db.exec(u"INSERT OR REPLACE INTO lot_submission (session_key, client_lot_id, fingerprint, id_good) "
              "VALUES (?, ?, ?, ?)"_s,
              {request.sessionKey, clientLotId, fingerprint(request), storedLotId});
}

} // namespace sim
