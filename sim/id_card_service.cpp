/*
 * Acts as a card reader's signing endpoint. The constructor loads one certificate and key for
 * IdCardHolder from the database, choosing the first row by container, and throws when none can be
 * read. handle accepts only POST to /sign_kta_cms. It then either answers with the status
 * configured in the behaviour, or signs. It may also replace the HTTP status. sign decodes the
 * Base64 "data" field of the JSON body, makes a detached CMS signature with the card's key, and
 * answers with a status code and the Base64 signature.
 */
#include "sim/id_card_service.h"

#include "platform/user_error.h"
#include "signature/cms_signing.h"
#include "sim/certificate_authority.h"
#include "sim/database.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcSimCard, "quarrel.sim.card", QtWarningMsg)

namespace sim {

namespace {

const QByteArray JsonContentType = "application/json; charset=utf-8";
const QString SignPath = u"/sign_kta_cms"_s;

// Example: 904 gives {"error":904}.
QByteArray statusBody(int status)
{
    return QJsonDocument(QJsonObject {{u"error"_s, status}}).toJson(QJsonDocument::Compact);
}

} // namespace

IdCardService::IdCardService(Database &db, IdCardBehaviour behaviour) : m_behaviour(behaviour)
{
    QSqlQuery card = db.exec(u"SELECT certificate_pem, key_pem FROM trader_certificate WHERE holder = ? "
                             "ORDER BY container LIMIT 1"_s,
                             {IdCardHolder});
    if (card.next())
        m_card = pki::IssuedCertificate::fromPem(card.value(0).toByteArray(), card.value(1).toByteArray());
    if (m_card.isNull())
        throw platform::UserError(u"The identity card's certificate cannot be read; start with --reset"_s);
}

HttpResponse IdCardService::handle(const HttpRequest &request) const
{
    if (request.path() != SignPath)
        return {404, "text/plain; charset=utf-8", "Not Found"};
    if (request.method != "POST")
        return {405, "text/plain; charset=utf-8", "Method Not Allowed"};

    // A configured status skips signing entirely, even for a malformed body; httpStatus then
    // replaces whichever status was chosen, including the 400 of a bad request.
    HttpResponse response = m_behaviour.status ? HttpResponse {200, JsonContentType, statusBody(*m_behaviour.status)}
                                               : sign(request.body);
    if (m_behaviour.httpStatus != 0)
        response.status = m_behaviour.httpStatus;
    qCDebug(lcSimCard) << "answered" << response.status << response.body.left(80);
    return response;
}

HttpResponse IdCardService::sign(const QByteArray &body) const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue data = document.object().value(u"data"_s);
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding runs before the checks, but a non-string data gives an empty string, which is
    // harmless. The body must be a JSON object whose data is a string, strictly Base64 and not
    // empty once decoded; {"data": ""} fails on the last test.
    if (!document.isObject() || !data.isString() || !decoded || decoded.decoded.isEmpty())
        return {400, JsonContentType, statusBody(NoDataToSign)};

    QByteArray signature;
    try {
        // The card stamps the reader's clock.
        signature = signature::signDetached(m_card.key(), m_card.x509(), decoded.decoded, QDateTime());
    } catch (const platform::UserError &error) {
        qCWarning(lcSimCard) << "signing failed:" << error.message();
        // A signing failure is still HTTP 200; the service reports it as status 934 in the body.
        return {200, JsonContentType, statusBody(SigningFailed)};
    }
    // Success is 0x9000, which appears in the JSON as 36864.
    const QJsonObject answer {{u"error"_s, Success}, {u"sig"_s, QString::fromLatin1(signature.toBase64())}};
    return {200, JsonContentType, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

} // namespace sim
