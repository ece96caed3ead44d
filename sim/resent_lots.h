#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sim {

class Database;
struct WriteLotRequest;

// Recognises a WriteLot that repeats one already stored: same session key, same local lot
// identifier of the client's editor ("id_good", unique within one client process and so
// within one session key) and the same content byte for byte. A client whose first call
// was stored but never answered (server or connection died after the commit) resends
// exactly that; storing it again would make a second bid the trader never meant.
class ResentLots
{
public:
    explicit ResentLots(Database &db);

    // The number of the stored lot that `request` repeats, if it is still in the system.
    std::optional<QString> storedNumber(const WriteLotRequest &request, const QString &clientLotId);
    // Called inside the transaction that stores the lot, so both live or die together.
    void remember(const WriteLotRequest &request, const QString &clientLotId, int storedLotId);

private:
    static QByteArray fingerprint(const WriteLotRequest &request);

    Database &m_db;
};

} // namespace sim
