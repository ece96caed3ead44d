/*
 * Turns network failures into Russian messages for the user. HttpErrorText looks the HTTP status
 * up in statusText first. Only for a status without a row does it search the transport's message
 * for known English phrases, ignoring case. tlsFailureText maps each QSslError to a sentence
 * through certificateProblem, drops repeats, and prefixes the server's host and port. The variant
 * selects the wording for 400 and 502 and whether a connection reset is translated.
 */
#include "soap/http_error_text.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

// The transport reports these connection failures in the network library's English words.
const QString CannotConnect = u"a connection with the server could not be established"_s;
// Both phrases are kept lowercase because HttpErrorText searches the lowered transport message for
// them.
const QString ConnectionReset = u"the connection with the server was reset"_s;

// An empty result for any status without a row tells HttpErrorText to fall back to the transport
// message.
QString statusText(int status, HttpErrorVariant variant)
{
    const bool update = variant == HttpErrorVariant::Update;
    switch (status) {
    case 400:
        return update ? u"Некорректный запрос"_s : u"Плохой запрос"_s;
    case 401:
        return u"Не авторизован"_s;
    case 403:
        return u"Запрещено"_s;
    case 404:
        return u"Ресурс не найден"_s;
    case 407:
        return u"Необходима авторизация прокси"_s;
    case 408:
        return u"Время ожидания истекло"_s;
    case 500:
        return u"Внутренняя ошибка сервера"_s;
    case 502:
        return update ? u"Некорректный шлюз"_s : u"Плохой шлюз"_s;
    case 503:
        return u"Сервис недоступен"_s;
    default:
        return {};
    }
}

// Several error codes share one sentence, so that the deduplication in tlsFailureText lists, say,
// UnableToGetLocalIssuerCertificate and CertificateUntrusted as one problem; unlisted codes still
// name the library's own error text.
QString certificateProblem(const QSslError &error, const QString &host)
{
    switch (error.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
        return u"сертификат сервера выдан центром сертификации, которому нет доверия"_s;
    case QSslError::SelfSignedCertificate:
        return u"сертификат сервера самоподписанный и не входит в число доверенных"_s;
    case QSslError::HostNameMismatch:
        return u"сертификат сервера выдан не на имя «%1»"_s.arg(host);
    case QSslError::CertificateExpired:
        return u"срок действия сертификата сервера истёк"_s;
    case QSslError::CertificateNotYetValid:
        return u"срок действия сертификата сервера ещё не начался"_s;
    case QSslError::CertificateRevoked:
        return u"сертификат сервера отозван"_s;
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
        return u"подпись сертификата сервера недействительна"_s;
    case QSslError::InvalidPurpose:
        return u"сертификат сервера не предназначен для защиты соединения"_s;
    case QSslError::NoPeerCertificate:
        return u"сервер не предъявил сертификат"_s;
    default:
        return u"сертификат сервера не прошёл проверку (%1)"_s.arg(error.errorString());
    }
}

} // namespace

QString tlsFailureText(const QList<QSslError> &errors, const QUrl &server, const QString &otherwise)
{
    const QString address = u"%1:%2"_s.arg(server.host()).arg(server.port(server.scheme() == u"https" ? 443 : 80));
    QStringList problems;
    for (const QSslError &error : errors) {
        const QString problem = certificateProblem(error, server.host());
        // Problems keep the order of their first appearance.
        if (!problems.contains(problem))
            problems.append(problem);
    }
    // Every error yields a non-empty sentence, so `otherwise` is used only when the error list is
    // empty.
    return u"Не удалось установить защищённое соединение с сервером %1: %2"_s.arg(
        address, problems.isEmpty() ? otherwise : problems.join(u"; "));
}

QString HttpErrorText(int status, const QString &transportMessage, HttpErrorVariant variant)
{
    const QString known = statusText(status, variant);
    if (!known.isEmpty())
        return known;
    const QString lower = transportMessage.toLower();
    if (lower.contains(CannotConnect))
        return u"Невозможно установить соединение с сервером"_s;
    // Only Discovery translates a reset; LoginNotices and Update return the transport's own words
    // for it.
    if (variant == HttpErrorVariant::Discovery && lower.contains(ConnectionReset))
        return u"Соединение с сервером было сброшено"_s;
    return transportMessage;
}

} // namespace soap
