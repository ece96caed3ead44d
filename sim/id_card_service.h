#pragma once

#include "sim/http_server.h"
#include "sim/pki/cert_factory.h"

#include <optional>

namespace sim {

class Database;

// How the card service answers instead of signing, for tests of the client's error paths.
struct IdCardBehaviour
{
    std::optional<int> status; // answer {"error": status} to every request
    int httpStatus = 0;        // 0: the usual status (200, or 400 for a malformed request)
};

// The identity-card signing service on the trader's computer, with one card in its reader:
// POST /sign_kta_cms with {"data": "<Base64>"} is answered {"error": 36864, "sig": "<Base64
// of a detached DER CMS SignedData>"} made with the card's key, whose certificate the
// simulated authority issued. A request without Base64 data gets HTTP 400 with status 904
// («Нет подписанных данных»).
class IdCardService
{
public:
    static constexpr int Success = 0x9000;
    static constexpr int NoDataToSign = 904;
    static constexpr int SigningFailed = 934;

    // Throws platform::UserError when the state holds no readable card.
    IdCardService(Database &db, IdCardBehaviour behaviour);

    HttpResponse handle(const HttpRequest &request) const;

private:
    HttpResponse sign(const QByteArray &body) const;

    IdCardBehaviour m_behaviour;
    pki::IssuedCertificate m_card;
};

} // namespace sim
