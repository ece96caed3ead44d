// Signing and verification of TSimpleSignVerify: the routes of the crypto service, the Avest
// library, the software and token containers (OpenSSL CMS) and the identity card.
#include "signature/zlmSSVCore.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"
#include "signature/Wcrypt2Errors.h"
#include "signature/avest_attributes.h"
#include "signature/avest_library.h"
#include "signature/certificate_store.h"
#include "signature/cms_handles.h"
#include "signature/cms_signing.h"
#include "signature/crypto_service_cert_info.h"
#include "signature/openssl_util.h"
#include "signature/secret_wipe.h"
#include "signature/store_matching.h"
#include "signature/uIdCardStringSignINTF.h"

#include <QStringList>

namespace signature {

namespace {

// Items of a batch are split on this text, and the signatures are joined with it in the same
// order. For example, "a@!@!@!b" gives the two items "a" and "b", so an item that itself contains
// the separator is cut in two.
const QString BatchSeparator = QStringLiteral("@!@!@!");
// Provider types 420 to 424, inclusive, go to the library behind AvestEntryPoints for
// verification, but only while this signer has it loaded. kIdCardProviderType (424) lies inside
// this range.
constexpr int AvestFirstType = 420;
constexpr int AvestLastType = 424;
// These are used only by the five-argument Verify. The port and timeouts equal the initial values
// of the matching members in the header.
constexpr int DefaultVerifyProviderType = 421;
constexpr int DefaultCryptoPort = 49018;
constexpr int DefaultCryptoSendTimeOut = 300;
constexpr int DefaultCryptoReciveTimeOut = 600;

// Avest argument values: the attribute certificate kind, the flags of each call.
constexpr std::uint32_t AvestAttributeCertificate = 803;
constexpr std::uint32_t AvestSignFlags = 0x2100000;
constexpr std::uint32_t AvestGetMsgFlags = 0x2000;
constexpr std::uint32_t AvestOpenForSigning = 0x100;
constexpr std::uint32_t AvestOpenForVerifying = 0x200;
// AvestEnumFirst is passed to the first AvCmEnumGet of an enumeration, and AvestEnumNext to each
// later one.
constexpr std::uint32_t AvestEnumFirst = 0x80;
constexpr std::uint32_t AvestEnumNext = 0x40;

QString emptyDataText() { return QStringLiteral("Нельзя подписывать пустые файлы"); }
QString emptyBatchText() { return QStringLiteral("Не передан объект для подписания"); }

// Every refusal in this file that carries text goes through here as platform::UserError.
// SignByCert catches this type to skip containers that cannot be described.
[[noreturn]] void raiseUserError(const QString &text) { throw platform::UserError(text); }

// EncodeMIME fills a QString, which is then turned into Latin-1 bytes for callers that want bytes
// rather than text.
QByteArray base64Of(const QByteArray &bytes)
{
    QString text;
    EncodeMIME(bytes, text);
    return text.toLatin1();
}

// Base64 of the signature with the provider type put in front by AddProviderTypePrefix. The header
// describes the result as "<type>!!!<base64 signature>".
QString encodedSignature(const QByteArray &signature, std::uint32_t providerType)
{
    QString text;
    EncodeMIME(signature, text);
    AddProviderTypePrefix(text, providerType);
    return text;
}

// Splits a batch and turns each item into the bytes to sign; refuses the whole batch before
// anything is signed when an item is empty or cannot be decoded.
QList<QByteArray> batchItems(const QString &batch, bool itemsInBase64)
{
    // An empty batch and an empty item inside a batch are refused with different texts.
    if (batch.isEmpty())
        raiseUserError(emptyBatchText());
    const QStringList texts = batch.split(BatchSeparator);
    // All items are checked for emptiness before any is converted. For example, "a@!@!@!" splits
    // into "a" and "", so the whole batch is refused.
    for (const QString &text : texts) {
        if (text.isEmpty())
            raiseUserError(emptyDataText());
    }
    QList<QByteArray> items;
    for (const QString &text : texts) {
        QByteArray bytes;
        // Plain items become ANSI bytes through platform::toAnsi, while base64 items are decoded.
        // A failed decode refuses the batch.
        if (!itemsInBase64)
            bytes = platform::toAnsi(text);
        else if (!DecodeMIME(text, bytes))
            raiseUserError(QStringLiteral("Объект для подписания не является текстом base64"));
        // A text that is not empty can still give no bytes after conversion, so emptiness is
        // checked again on the bytes.
        if (bytes.isEmpty())
            raiseUserError(emptyDataText());
        // Each item passes the same length check that SignByCont and Verify apply to their inputs.
        cms::requireIntLength(bytes.size());
        items << bytes;
    }
    return items;
}

// One Avest session: logged in on construction, logged out on every way out.
class AvestSession
{
public:
    // The session handle is 0 here because none exists yet. If CheckAvestResult raises,
    // construction does not finish, so the destructor never runs and no logout is attempted.
    explicit AvestSession(std::uint32_t loginFlags)
    {
        CheckAvestResult(QStringLiteral("AvCmLogin"), AvestEntryPoints.AvCmLogin(0, nullptr, &m_handle, loginFlags), 0);
    }
    // Logout is skipped when the handle is 0.
    ~AvestSession()
    {
        if (m_handle)
            AvestEntryPoints.AvCmLogout(m_handle, 0);
    }
    // Copying is deleted so that a handle is never logged out twice.
    AvestSession(const AvestSession &) = delete;
    AvestSession &operator=(const AvestSession &) = delete;
    AvCmHandle handle() const { return m_handle; }

private:
    AvCmHandle m_handle = 0;
};

// An Avest handle closed when it goes out of scope.
struct AvestHandle
{
    // Library calls write the handle through &value, and only a nonzero handle is closed. Locals
    // are destroyed in reverse order, so handles declared after an AvestSession are closed before
    // its logout.
    AvCmHandle value = 0;
    AvestHandle() = default;
    AvestHandle(const AvestHandle &) = delete;
    AvestHandle &operator=(const AvestHandle &) = delete;
    ~AvestHandle()
    {
        if (value)
            AvestEntryPoints.AvCmCloseHandle(value, 0);
    }
};

// The attribute certificates that go with the signer's key: each one attached to the
// message and its attributes merged into the description.
void attachAttributeCertificates(const AvestSession &session, AvCmHandle message, TCertInfo *certificateInfo,
                                 const QString &tradePermissionOid)
{
    // The enumeration asks only for attribute certificates. kAvestNotFound means there are none,
    // which is not an error, so nothing is attached.
    const AvCmCertEnumFilter filter{AvestAttributeCertificate, 0, nullptr};
    AvestHandle enumeration;
    const AvCmResult opened = AvestEntryPoints.AvCmOpenCertEnum(session.handle(), 1, &filter, &enumeration.value, 0x8000);
    if (opened == kAvestNotFound)
        return;
    CheckAvestResult(QStringLiteral("AvCmOpenCertEnumAttr"), opened, session.handle());
    // The loop ends on kAvestNoMoreItems, and any other failure raises. Each certificate handle is
    // closed at the end of its own iteration.
    for (std::uint32_t flags = AvestEnumFirst;; flags = AvestEnumNext) {
        AvestHandle certificate;
        const AvCmResult got = AvestEntryPoints.AvCmEnumGet(enumeration.value, &certificate.value, flags);
        if (got == kAvestNoMoreItems)
            break;
        CheckAvestResult(QStringLiteral("AvCmEnumGetAttr"), got, session.handle());
        // Each certificate is attached to the message in every case. It is read into the
        // description only when one was given.
        CheckAvestResult(QStringLiteral("AvCmMsgSetAttribute"),
                         AvestEntryPoints.AvCmMsgSetAttribute(message, AvestAttributeCertificate, &certificate.value, 0, 0, 0),
                         session.handle());
        if (certificateInfo)
            ReadAvestAttributeCertificate(session.handle(), certificate.value, *certificateInfo, tradePermissionOid);
    }
}

// Signs each item in one Avest session; the attribute certificates go with the first.
QList<QByteArray> signByAvest(const QList<QByteArray> &items, TCertInfo *certificateInfo,
                              const QString &tradePermissionOid)
{
    // One login serves the whole batch. Each message handle closes at the end of its item, before
    // the session logs out.
    AvestSession session(1);
    QList<QByteArray> signatures;
    for (const QByteArray &item : items) {
        AvestHandle message;
        CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                         AvestEntryPoints.AvCmOpenMsg(session.handle(), item.constData(), std::uint32_t(item.size()),
                                                      &message.value, AvestOpenForSigning),
                         session.handle());
        // The list is empty only while the first item is being signed, so the attribute
        // certificates go with the first signature alone and are read into the description once.
        if (signatures.isEmpty())
            attachAttributeCertificates(session, message.value, certificateInfo, tradePermissionOid);
        CheckAvestResult(QStringLiteral("AvCmMsgSign"), AvestEntryPoints.AvCmMsgSign(message.value, AvestSignFlags),
                         session.handle());
        // The first AvCmGetMsg call, with a null buffer, asks for the length. The second fills the
        // buffer, and the array is cut to the length that call reports.
        std::uint32_t length = 0;
        CheckAvestResult(QStringLiteral("AvCmGetMsg1"),
                         AvestEntryPoints.AvCmGetMsg(message.value, nullptr, &length, AvestGetMsgFlags), session.handle());
        QByteArray signature(qsizetype(length), '\0');
        CheckAvestResult(QStringLiteral("AvCmGetMsg2"),
                         AvestEntryPoints.AvCmGetMsg(message.value, signature.data(), &length, AvestGetMsgFlags),
                         session.handle());
        signature.truncate(qsizetype(length));
        signatures << signature;
    }
    return signatures;
}

// Does nothing without a description. The container's provider type is written after the
// certificate description, so the container's type is the one that stays.
void describeContainerCertificate(const TContainerInfo &container, TCertInfo *certificateInfo)
{
    if (!certificateInfo)
        return;
    GetCertificateInfoFromContext(container.CertData().CertEncodedData, *certificateInfo);
    certificateInfo->ProviderType = container.ProviderType();
}

// Reads a value of the Avest library that is asked for its length first.
template <typename Call>
QByteArray readAvestValue(const QString &step, AvCmHandle session, Call call)
{
    std::uint32_t length = 0;
    CheckAvestResult(step + QLatin1Char('1'), call(nullptr, &length), session);
    QByteArray value(qsizetype(length), '\0');
    CheckAvestResult(step + QLatin1Char('2'), call(value.data(), &length), session);
    value.truncate(qsizetype(length));
    return value;
}

void verifyByAvest(const QByteArray &text, const QByteArray &signature, TEDInfo &info, TCertInfo *certificateInfo,
                   const QDateTime &revocationCheckingTime, bool attributeCertificatesChecked,
                   const QString &tradePermissionOid)
{
    // The signature opens the message and the text is supplied as its content, which makes the
    // signature detached. The signer and then its certificate are looked up before the signature
    // is checked against that certificate. Any failing step raises.
    AvestSession session(4);
    const AvCmHandle sessionHandle = session.handle();
    AvestHandle message;
    CheckAvestResult(QStringLiteral("AvCmOpenMsg"),
                     AvestEntryPoints.AvCmOpenMsg(sessionHandle, signature.constData(), std::uint32_t(signature.size()),
                                                  &message.value, AvestOpenForVerifying),
                     sessionHandle);
    CheckAvestResult(QStringLiteral("AvCmSetMsgContent"),
                     AvestEntryPoints.AvCmSetMsgContent(message.value, text.constData(), std::uint32_t(text.size()), 0),
                     sessionHandle);
    AvestHandle signer;
    CheckAvestResult(QStringLiteral("AvCmGetMsgSign"), AvestEntryPoints.AvCmGetMsgSign(message.value, 0, &signer.value, 0),
                     sessionHandle);
    AvestHandle certificate;
    CheckAvestResult(QStringLiteral("AvCmFindCertBySign"),
                     AvestEntryPoints.AvCmFindCertBySign(signer.value, &certificate.value, 0), sessionHandle);
    // This is reached only once the signer's certificate has been found.
    info.CertValid = true;

    // An invalid time means revocation is not checked, and the description's signing time is left
    // as the certificate description sets it.
    const bool checkRevocation = revocationCheckingTime.isValid();
    CheckAvestResult(QStringLiteral("AvCmMsgVerifySign"),
                     AvestEntryPoints.AvCmMsgVerifySign(message.value, certificate.value, checkRevocation ? 0x8000000 : 0),
                     sessionHandle);
    info.SignValid = true;
    info.CertValid = true;

    const QByteArray signatureValue = readAvestValue(QStringLiteral("AvCmGetSignAttr"), sessionHandle,
        [&](void *buffer, std::uint32_t *length) {
            return AvestEntryPoints.AvCmGetSignAttr(signer.value, 18, 0, buffer, length, 0);
        });
    // The raw signature value is stored as base64 text.
    info.SignatureValue = QString::fromLatin1(base64Of(signatureValue));

    const QByteArray encodedCertificate = readAvestValue(QStringLiteral("AvCmGetCertAttr"), sessionHandle,
        [&](void *buffer, std::uint32_t *length) {
            return AvestEntryPoints.AvCmGetCertAttr(certificate.value, 45, nullptr, buffer, length, 0);
        });
    if (certificateInfo) {
        // The provider type that Verify wrote is saved and put back around the description. When
        // revocation is checked, the signing time becomes the checking time.
        const std::uint32_t providerType = certificateInfo->ProviderType;
        GetCertificateInfoFromContext(encodedCertificate, *certificateInfo);
        certificateInfo->ProviderType = providerType;
        if (checkRevocation)
            certificateInfo->SigningTime = revocationCheckingTime;
    }

    // Verify passes isAvestBelProExists() here. Attribute certificates are looked at only in that
    // case.
    if (attributeCertificatesChecked) {
        // The filter names the message whose attribute certificates are wanted.
        const AvCmCertEnumFilter filter{AvestAttributeCertificate, 0, &message.value};
        AvestHandle enumeration;
        const AvCmResult opened = AvestEntryPoints.AvCmOpenCertEnum(sessionHandle, 1, &filter, &enumeration.value, 0);
        if (opened != kAvestNotFound) {
            CheckAvestResult(QStringLiteral("AvCmOpenCertEnumAttr"), opened, sessionHandle);
            for (std::uint32_t flags = AvestEnumFirst;; flags = AvestEnumNext) {
                AvestHandle attributeCertificate;
                const AvCmResult got = AvestEntryPoints.AvCmEnumGet(enumeration.value, &attributeCertificate.value, flags);
                if (got == kAvestNoMoreItems)
                    break;
                CheckAvestResult(QStringLiteral("AvCmEnumGetAttr"), got, sessionHandle);
                const std::uint32_t wanted = 1026;
                const AvCmStatusParam parameter{1025, &wanted};
                std::uint32_t status = 0;
                std::uint32_t result = 0;
                CheckAvestResult(QStringLiteral("AvCmVerifyCertStatus"),
                                 AvestEntryPoints.AvCmVerifyCertStatus(attributeCertificate.value, 1, &parameter, &status,
                                                                       &result, 0),
                                 sessionHandle);
                // An attribute certificate is read into the description only when its status comes
                // back nonzero and a description was given.
                if (status != 0 && certificateInfo)
                    ReadAvestAttributeCertificate(sessionHandle, attributeCertificate.value, *certificateInfo,
                                                  tradePermissionOid);
            }
        }
    }
    // Only reached after every step succeeded, since each failing one raises.
    info.Valid = info.SignValid && info.CertValid;
    if (info.Valid)
        info.CertTrustStatusInfoDescription = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");
}

} // namespace

// This text is used both when a route needs the service and none is installed, and as
// CheckIsCryptoServiceLive's message in that case.
QString cryptoServiceMissingText()
{
    return QStringLiteral("Обращение к криптографическому сервису не настроено");
}

QString idCardServiceMissingText()
{
    return QStringLiteral("Обращение к службе подписи идентификационной картой не настроено");
}

// Built from the properties. The full Verify overload builds its endpoint from its own arguments
// instead.
CryptoServiceEndpoint TSimpleSignVerify::cryptoServiceEndpoint() const
{
    return {CryptoServer(), CryptoPort(), CryptoSendTimeOut(), CryptoReciveTimeOut()};
}

// Raises as a user error whenever no client has been installed through setCryptoServiceCalls.
CryptoServiceCalls &TSimpleSignVerify::cryptoService() const
{
    if (!m_cryptoServiceCalls)
        raiseUserError(cryptoServiceMissingText());
    return *m_cryptoServiceCalls;
}

// An installed client always wins. Without one, a single function-local static client is created
// on first use, but only when the reader address is not blank.
IdCardSigning &TSimpleSignVerify::idCardSigning() const
{
    if (m_idCardSigning)
        return *m_idCardSigning;
    // Without an address there is no service to ask.
    if (IdCardReaderURL().trimmed().isEmpty())
        raiseUserError(idCardServiceMissingText());
    // Keeps no state between calls, so one serves every signer on every thread.
    static IdCardServiceClient serviceClient;
    return serviceClient;
}

// The provider name is upper-cased before the test, so "Avest CSP Bel" matches as well as "AVEST
// CSP". The library must also be loaded by this signer. Any other container goes to the OpenSSL
// key route.
bool TSimpleSignVerify::isAvestRouteForSigning(const TContainerInfo &container) const
{
    return container.ProviderName().toUpper().contains(QStringLiteral("AVEST CSP")) && isAvestLibraryLoaded();
}

// The type is written before the key is opened, so the description carries it even when opening
// raises. A listed certificate that does not parse falls back to the key's own, and having neither
// raises CRYPT_E_NOT_FOUND.
QByteArray TSimpleSignVerify::signByContainerKey(const TContainerInfo &container, const QString &password,
                                                 const QByteArray &data, TCertInfo *certificateInfo,
                                                 const QDateTime &signingTime)
{
    if (certificateInfo)
        certificateInfo->ProviderType = container.ProviderType();
    OpenedKey opened = openContainerKey(container, password);
    // The certificate the container is listed with; the key's own when it has none.
    X509Handle listed = certificateFromDer(container.CertData().CertEncodedData);
    X509 *certificate = listed ? listed.get() : opened.certificate();
    if (!certificate)
        raiseCryptoError(codes::CRYPT_E_NOT_FOUND);
    const QByteArray signature = signDetached(opened.key(), certificate, data, signingTime);
    if (certificateInfo) {
        GetCertificateInfoFromContext(certificate, *certificateInfo);
        certificateInfo->ProviderType = container.ProviderType();
    }
    return signature;
}

void TSimpleSignVerify::SignByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                                   const QByteArray &ATextStream, QByteArray &ASignatureStream,
                                   TCertInfo *ACertificateInfo, const QDateTime &ASigningTime)
{
    // Callers must pass a container. The assertion is checked in debug builds only.
    Q_ASSERT_X(AContainerInfo, "zlmSSVCore", "SignByCont needs a container");
    // Empty data is refused before any route is chosen.
    if (ATextStream.isEmpty())
        raiseUserError(emptyDataText());
    cms::requireIntLength(ATextStream.size());
    // The library state must be settled first, because isAvestRouteForSigning depends on whether
    // the library is loaded.
    ensureAvestChecked();

    // Routes are tried in this order: the crypto service (type 99999), then a container whose
    // provider name matches the library, then the container's own key.
    if (AContainerInfo->ProviderType() == kCryptoServiceProviderType) {
        TCertificateInfo certificate;
        QByteArray signature;
        QString errorText;
        // The ANSI copy of the password is wiped when the scope ends, including when
        // raiseUserError throws during the call.
        QByteArray password = platform::toAnsi(APassword);
        const SecretWipedOnExit wipe(password);
        if (!cryptoService().SignStream(cryptoServiceEndpoint(), AContainerInfo->FQCN(), password, ATextStream,
                                        ASigningTime, signature, certificate, errorText))
            raiseUserError(errorText);
        ASignatureStream = signature;
        if (ACertificateInfo)
            CertificateInfoFromCryptoService(*ACertificateInfo, certificate, nullptr, settings().tradePermissionOid);
        return;
    }
    if (isAvestRouteForSigning(*AContainerInfo)) {
        describeContainerCertificate(*AContainerInfo, ACertificateInfo);
        // One item goes in, so exactly one signature comes back.
        ASignatureStream = signByAvest({ATextStream}, ACertificateInfo, settings().tradePermissionOid).constFirst();
        return;
    }
    ASignatureStream = signByContainerKey(*AContainerInfo, APassword, ATextStream, ACertificateInfo, ASigningTime);
}

void TSimpleSignVerify::SignByCert(const QString &sSignerNameAsCertId, const QString &sPassword,
                                   const QByteArray &msText, QByteArray &msSignature, TCertInfo *CertificateInfo)
{
    cms::requireIntLength(msText.size());
    // The first store certificate whose subject contains the text, and the container whose
    // key it belongs to. Only the registered providers are asked: the crypto service's
    // certificates are not in the store, so there is nothing to ask it.
    StoreCertificate found;
    X509Handle certificate;
    // Store files that do not parse are skipped. The first subject containing the text, in any
    // case, wins. For example, "cn=test" matches "C=BY, CN=Test User".
    for (const StoreCertificate &stored : readStoreCertificateFiles(settings().storeFolder)) {
        X509Handle candidate = certificateFromDer(stored.der);
        if (!candidate)
            continue;
        TCertInfo description;
        GetCertificateInfoFromContext(candidate.get(), description);
        if (description.SubjectX500String().contains(sSignerNameAsCertId, Qt::CaseInsensitive)) {
            found = stored;
            certificate = std::move(candidate);
            break;
        }
    }
    // No subject matched.
    if (!certificate)
        raiseCryptoError(codes::CRYPT_E_NOT_FOUND);
    const StoreCertificateKeys keys = storeCertificateKeys(found.der);
    // Providers are asked in registration order and their containers in the order listed. The
    // first container that matches is opened, and no later one is tried.
    for (const std::unique_ptr<KeyProvider> &provider : providers().providers()) {
        const QList<QString> names = provider->containerNames();
        for (const QString &name : names) {
            // Matched as the container list matches store certificates: a key file whose
            // key is sealed by its password is found by its local key id or file name.
            TContainerInfo container;
            try {
                const ContainerDescription description = provider->describeContainer(name);
                // An empty qualified name falls back to the plain name. Without a stored public
                // key, the key is taken from the container's certificate.
                container.setFQCN(description.fqcn.isEmpty() ? name : description.fqcn);
                container.setPublicKeyInfo(description.publicKeyInfo.isEmpty()
                                               ? certificatePublicKeyInfo(certificateFromDer(description.certificate).get())
                                               : description.publicKeyInfo);
                container.setLocalKeyId(description.localKeyId);
                container.setFileBaseName(description.fileBaseName);
            } catch (const platform::UserError &) {
                continue; // a container that cannot be described is not the one
            }
            if (storeMatch(found, keys, container) == StoreMatch::None)
                continue;
            OpenedKey opened = provider->openContainer(container.FQCN(), sPassword);
            // A match by name alone is confirmed by the opened key itself.
            if (publicKeyInfoDer(opened.key()) != keys.publicKeyInfo)
                raiseCryptoError(codes::CRYPT_E_NOT_FOUND);
            // Signs with a null time, the same value that SignByCont's callers pass when they give
            // no signing time.
            msSignature = signDetached(opened.key(), certificate.get(), msText, QDateTime());
            if (CertificateInfo)
                GetCertificateInfoFromContext(certificate.get(), *CertificateInfo);
            return;
        }
    }
    // The certificate was found, but no registered container holds its key. This error code
    // differs from the one raised when no certificate is found.
    raiseCryptoError(codes::CRYPT_E_NO_KEY_PROPERTY);
}

// The signing time is ignored. The provider type is set before the service is asked, so it is 424
// even when signing raises.
void TSimpleSignVerify::SignByIDCard(const QByteArray &ATextStream, QString &AEncodedSignature, int &AProviderType,
                                     const QDateTime &)
{
    if (ATextStream.isEmpty())
        raiseUserError(emptyDataText());
    AProviderType = int(kIdCardProviderType);
    QString base64;
    EncodeMIME(ATextStream, base64);
    AEncodedSignature = idCardSigning().SignBase64(base64, IdCardReaderURL());
}

void TSimpleSignVerify::SignStringArrayByCont(const TContainerInfo *AContainerInfo, const QString &APassword,
                                              const QString &AEncodedFilesList, QString &AEncodedSignaturesList,
                                              TCertInfo *ACertificateInfo, const QDateTime &ASigningTime,
                                              bool ISStringInBASE64)
{
    Q_ASSERT_X(AContainerInfo, "zlmSSVCore", "SignStringArrayByCont needs a container");
    // The whole batch is validated and converted before anything is signed.
    const QList<QByteArray> items = batchItems(AEncodedFilesList, ISStringInBASE64);
    ensureAvestChecked();

    QList<QByteArray> signatures;
    // One service call is made per item. The description comes from the first answer only, and the
    // password is wiped once the loop ends or raises.
    if (AContainerInfo->ProviderType() == kCryptoServiceProviderType) {
        QByteArray password = platform::toAnsi(APassword);
        const SecretWipedOnExit wipe(password);
        for (const QByteArray &item : items) {
            TCertificateInfo certificate;
            QByteArray signature;
            QString errorText;
            if (!cryptoService().SignStream(cryptoServiceEndpoint(), AContainerInfo->FQCN(), password, item,
                                            ASigningTime, signature, certificate, errorText))
                raiseUserError(errorText);
            if (signatures.isEmpty() && ACertificateInfo)
                CertificateInfoFromCryptoService(*ACertificateInfo, certificate, nullptr, settings().tradePermissionOid);
            signatures << signature;
        }
    } else if (isAvestRouteForSigning(*AContainerInfo)) {
        describeContainerCertificate(*AContainerInfo, ACertificateInfo);
        signatures = signByAvest(items, ACertificateInfo, settings().tradePermissionOid);
    } else {
        // Every other container type is refused for batches. This happens after the batch itself
        // was accepted.
        raiseUserError(QStringLiteral("Пакетное подписание доступно только для криптографического ПО "
                                      "ЗАО \"НТЦ Контакт\" и ЗАО \"Авест\""));
    }

    // The output keeps the input order. Each signature is prefixed with the container's provider
    // type.
    QStringList encoded;
    for (const QByteArray &signature : signatures)
        encoded << encodedSignature(signature, AContainerInfo->ProviderType());
    AEncodedSignaturesList = encoded.join(BatchSeparator);
}

void TSimpleSignVerify::SignStringArrayByIDCRD(const QString &aEncodedFilesList, QString &aEncodedSignaturesList,
                                               bool ISStringInBASE64)
{
    if (aEncodedFilesList.isEmpty())
        raiseUserError(emptyBatchText());
    // The checks match batchItems, but base64 items are passed to the service unchanged and are
    // not decoded here. Plain items are made ANSI and then base64.
    const QStringList texts = aEncodedFilesList.split(BatchSeparator);
    for (const QString &text : texts) {
        if (text.isEmpty())
            raiseUserError(emptyDataText());
    }
    QStringList encoded;
    for (const QString &text : texts) {
        QString base64 = text;
        if (!ISStringInBASE64)
            EncodeMIME(platform::toAnsi(text), base64);
        // idCardSigning() is resolved again for each item. Every result is prefixed with type 424.
        QString signature = idCardSigning().SignBase64(base64, IdCardReaderURL());
        AddProviderTypePrefix(signature, kIdCardProviderType);
        encoded << signature;
    }
    aEncodedSignaturesList = encoded.join(BatchSeparator);
}

void TSimpleSignVerify::GenerateContactKeys(const QByteArray &ASubscriberInfo, QByteArray &ACertificateRequest,
                                            QByteArray &ASignPublicKey, QByteArray &ACrptPublicKey)
{
    QString errorText;
    // The service's error text becomes the raised user error.
    if (!cryptoService().CreateIAPFromStream(cryptoServiceEndpoint(), ASubscriberInfo, ACertificateRequest,
                                             ASignPublicKey, ACrptPublicKey, errorText))
        raiseUserError(errorText);
}

void TSimpleSignVerify::ImportAvestAttrCertifite(const QByteArray &ACertificate)
{
    ensureAvestChecked();
    // The library must both be present and be loaded by this signer.
    if (!isAvestExists() || !isAvestLibraryLoaded())
        raiseUserError(QStringLiteral("Для импорта атрибутного сертификата необходимо установить криптопровайдер "
                                      "Avest CSP соответствующей версии."));
    AvestSession session(4);
    CheckAvestResult(QStringLiteral("AvCmImport"),
                     AvestEntryPoints.AvCmImport(session.handle(), 9, ACertificate.constData(),
                                                 std::uint32_t(ACertificate.size()), 0, 0, 0),
                     session.handle());
}

void TSimpleSignVerify::CheckIsCryptoServiceLive(bool &AIsCryptoSErviceLive, QString &ACheckMessage)
{
    ACheckMessage.clear();
    // A missing client is reported through the outputs, not raised.
    if (!m_cryptoServiceCalls) {
        AIsCryptoSErviceLive = false;
        ACheckMessage = cryptoServiceMissingText();
        return;
    }
    // The service counts as live when its certificate list answers. The message is cleared on
    // success, so only a failure leaves text behind.
    AIsCryptoSErviceLive = m_cryptoServiceCalls->GetCertificateList(cryptoServiceEndpoint(), ACheckMessage);
    if (AIsCryptoSErviceLive)
        ACheckMessage.clear();
}

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime)
{
    // The loopback address and the default port and timeouts are used, whatever the properties
    // hold.
    Verify(msText, msSignature, EDInfo, CertificateInfo, RevocationCheckingTime, DefaultVerifyProviderType,
           QStringLiteral("127.0.0.1"), DefaultCryptoPort, DefaultCryptoSendTimeOut, DefaultCryptoReciveTimeOut);
}

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime, int iProviderType)
{
    // The endpoint comes from this signer's properties.
    Verify(msText, msSignature, EDInfo, CertificateInfo, RevocationCheckingTime, iProviderType, CryptoServer(),
           CryptoPort(), CryptoSendTimeOut(), CryptoReciveTimeOut());
}

void TSimpleSignVerify::Verify(const QByteArray &msText, const QByteArray &msSignature, TEDInfo &EDInfo,
                               TCertInfo *CertificateInfo, const QDateTime &RevocationCheckingTime, int iProviderType,
                               const QString &ipAddressCS, int portCS, int sendTimeoutCS, int reciveTimeoutCS)
{
    // The verdict is reset for every call. The provider type is written into the description
    // first, and the Avest and CryptoAPI routes keep it.
    EDInfo = TEDInfo();
    if (CertificateInfo)
        CertificateInfo->ProviderType = std::uint32_t(iProviderType);
    cms::requireIntLength(msText.size());
    cms::requireIntLength(msSignature.size());
    ensureAvestChecked();

    // Types 420 to 424 are sent to the library only while it is loaded. Otherwise, for example,
    // type 421 falls through to verifyByCryptoApi.
    if (iProviderType >= AvestFirstType && iProviderType <= AvestLastType && isAvestLibraryLoaded()) {
        verifyByAvest(msText, msSignature, EDInfo, CertificateInfo, RevocationCheckingTime, isAvestBelProExists(),
                      settings().tradePermissionOid);
        return;
    }
    if (std::uint32_t(iProviderType) == kCryptoServiceProviderType) {
        TCertificateInfo certificate;
        TVerifyInfo verdict;
        QString errorText;
        const bool answered = cryptoService().VerifySignature({ipAddressCS, portCS, sendTimeoutCS, reciveTimeoutCS},
                                                              msText, msSignature, certificate, verdict, errorText);
        // The service's signing date is the signing time of the description.
        if (answered && CertificateInfo)
            CertificateInfoFromCryptoService(*CertificateInfo, certificate, &verdict, settings().tradePermissionOid);
        if (!errorText.isEmpty())
            raiseUserError(errorText);
        EDInfo.SignValid = verdict.SignatureValid;
        EDInfo.CertValid = verdict.CertificateValid;
        if (!EDInfo.SignValid)
            EDInfo.CertTrustStatusErrorDescription = verdict.SignatureValidDescription;
        // When both checks fail, the certificate's description replaces the signature's.
        if (!EDInfo.CertValid)
            EDInfo.CertTrustStatusErrorDescription = verdict.CertificateValidDescription;
        EDInfo.Valid = EDInfo.SignValid && EDInfo.CertValid;
        if (EDInfo.Valid)
            EDInfo.CertTrustStatusInfoDescription = QStringLiteral("Сертификат или цепочка сертификатов имеет предпочитаемого издателя");
        return;
    }
    verifyByCryptoApi(msText, msSignature, EDInfo, CertificateInfo);
}

void TSimpleSignVerify::verifyByCryptoApi(const QByteArray &text, const QByteArray &signature, TEDInfo &info,
                                          TCertInfo *certificateInfo)
{
    // File-based revocation needs a folder. The error text starts with this object's name.
    if (SiteCRL() == scFile && DirectoryCRL().isEmpty())
        raiseUserError(objectName() + QStringLiteral(": Не задано свойство DirectoryCRL "));
    ChainPolicy policy;
    // The chain engines of this system: the user's trust folder, or the machine's.
    policy.trustFolder = ChainEngine() == ceLocalMachine ? settings().machineTrustFolder : settings().trustFolder;
    // With scStore, no revocation folder is set on the policy.
    if (SiteCRL() == scFile)
        policy.crlFolder = DirectoryCRL();
    DetachedVerification result = verifyDetachedSignature(text, signature, policy);
    if (certificateInfo) {
        // The provider type is kept across the description. The signing time comes from the
        // verified signature.
        const std::uint32_t providerType = certificateInfo->ProviderType;
        GetCertificateInfoFromContext(result.signer.get(), *certificateInfo);
        certificateInfo->ProviderType = providerType;
        certificateInfo->SigningTime = result.signingTime;
    }
    // The whole verdict is replaced by the verification result.
    info = result.info;
}

} // namespace signature
