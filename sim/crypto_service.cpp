/*
 * Implements CryptoService. Construction loads the crypto-service holders' certificates and
 * encrypted keys from trader_certificate. answer checks the type byte, parses the request,
 * requires its Type to match that byte, dispatches to one handler per operation and frames the
 * result. Handlers throw MalformedRequest for bad input and platform::UserError (through refuse)
 * for well-formed requests they decline, and answer turns each into an errorReport frame.
 * certificateProblem is shared by listing, signing and verification: it checks the issuer against
 * the exchange authority, the validity window against the injected clock, and the revoked flag in
 * the database.
 */
#include "sim/crypto_service.h"

#include "platform/user_error.h"
#include "signature/cms_handles.h"
#include "signature/cms_signing.h"
#include "sim/certificate_authority.h"
#include "sim/certificate_xml.h"
#include "sim/crypto_messages.h"
#include "sim/database.h"
#include "sim/signed_temp_key.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Qt::Literals::StringLiterals;

// The default level is QtWarningMsg, so the qCDebug lines stay silent unless the category is
// enabled.
Q_LOGGING_CATEGORY(lcSimCrypto, "quarrel.sim.crypto", QtWarningMsg)

namespace sim {

namespace {

using namespace signature::cms;
using ReqPtr = std::unique_ptr<X509_REQ, signature::OpenSslDeleter<X509_REQ_free>>;

// These are the Type values that answerRequest compares exactly with the request's attribute, and
// that each response echoes.
const QString ListOperation = u"privateKeysEnumeration"_s;
const QString SignOperation = u"sign"_s;
const QString VerifyOperation = u"verify"_s;
const QString EnvelopOperation = u"envelopSubscriber"_s;
const QString CreateIapOperation = u"createIAP"_s;

// The subject of the certificate requests the service makes for new key pairs.
const QString SubscriberName = u"Абонент крипто-сервиса exchange-sim"_s;

// Used by envelopedFor, whose single entry is the authority's certificate, which the authority
// keeps owning.
struct SignerStackDeleter
{
    // The stack borrows its certificates.
    void operator()(STACK_OF(X509) *stack) const { sk_X509_free(stack); }
};
using BorrowedStackPtr = std::unique_ptr<STACK_OF(X509), SignerStackDeleter>;

// A refusal of a well-formed request: the text goes back in an error report.
[[noreturn]] void refuse(const QString &text)
{
    // This is a separate exception type from MalformedRequest, so answer reports its text without
    // the malformed-request prefix.
    throw platform::UserError(text);
}

QString operationOf(CryptoMessageType type)
{
    switch (type) {
    case CryptoMessageType::CertificateList:
        return ListOperation;
    case CryptoMessageType::Sign:
        return SignOperation;
    case CryptoMessageType::Verify:
        return VerifyOperation;
    case CryptoMessageType::EnvelopSubscriber:
        return EnvelopOperation;
    case CryptoMessageType::CreateIap:
        return CreateIapOperation;
    // ErrorReport maps to an empty name, but requestTypeFromByte never lets byte 96 reach here.
    case CryptoMessageType::ErrorReport:
        break;
    }
    return {};
}

// "2024-3-5T9:7:3Z" as the client writes it (leading zeros allowed): wall-clock fields that
// go into the signature as they stand.
QDateTime signingTimeFrom(const QString &text)
{
    // Each field is taken as one or two digits. For example, "2024-3-5T9:7:3Z" becomes 2024-03-05
    // 09:07:03 UTC. A date such as "2024-2-30" or an hour of 24 matches the pattern but fails the
    // validity test below.
    static const QRegularExpression pattern(u"^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})Z$"_s);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    const auto field = [&match](int i) { return match.captured(i).toInt(); };
    const QDate date = match.hasMatch() ? QDate(field(1), field(2), field(3)) : QDate();
    const QTime time = match.hasMatch() ? QTime(field(4), field(5), field(6)) : QTime();
    if (!date.isValid() || !time.isValid())
        throw MalformedRequest(u"Время подписи «%1» не в виде ГГГГ-М-ДTч:м:сZ"_s.arg(text));
    // The fields are marked UTC as they stand; no time-zone conversion is applied.
    return QDateTime(date, time, Qt::UTC);
}

void requireXmlCertificates(const CryptoRequest &request)
{
    if (request.required(u"ReturnCertType"_s).trimmed() != u"xml")
        throw MalformedRequest(u"Поддерживается только ReturnCertType = xml"_s);
}

QByteArray requireBase64Encoding(const CryptoRequest &request, const QString &element)
{
    // A missing element also yields an empty attribute, so it is reported here as a missing
    // Encoding rather than by required.
    if (request.attribute(element, u"Encoding"_s) != u"Base64")
        throw MalformedRequest(u"Элемент %1 должен иметь атрибут Encoding = Base64"_s.arg(element));
    return request.base64(element);
}

QByteArray cmsDer(CMS_ContentInfo *cms)
{
    // Callers treat an empty result as failure, so any encoding error yields empty bytes.
    const BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || i2d_CMS_bio(out.get(), cms) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // The bytes are copied out before the BIO, which owns the memory, is freed.
    return QByteArray(data, size);
}

// A CMS SignedData that carries `data` itself, with the signing time as signDetached puts it.
QByteArray signAttached(EVP_PKEY *key, X509 *certificate, const QByteArray &data, const QDateTime &signingTime)
{
    // CMS_PARTIAL defers the signature so the signing-time attribute can be added before
    // CMS_final. Leaving out CMS_DETACHED embeds the content, CMS_BINARY skips MIME
    // canonicalisation and CMS_NOSMIMECAP omits the capabilities attribute.
    constexpr unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    const CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo *signer = cms ? CMS_add1_signer(cms.get(), certificate, key, EVP_sha256(), flags) : nullptr;
    const QDateTime fields = signature::signingTimeAttributeFields(signingTime);
    const AsnTimePtr time(ASN1_TIME_set(nullptr, time_t(fields.toSecsSinceEpoch())));
    const BioPtr content = readOnlyBio(data);
    // Any failed step returns empty bytes, which envelopSubscriber turns into a refusal.
    if (!signer || !time || !content
        || CMS_signed_add1_attr_by_NID(signer, NID_pkcs9_signingTime, time->type, time.get(), -1) != 1
        || CMS_final(cms.get(), content.get(), nullptr, flags) != 1)
        return {};
    return cmsDer(cms.get());
}

QByteArray envelopedFor(X509 *recipient, const QByteArray &data)
{
    const BorrowedStackPtr recipients(sk_X509_new_null());
    const BioPtr content = readOnlyBio(data);
    if (!recipients || !content || sk_X509_push(recipients.get(), recipient) <= 0)
        return {};
    // The content is encrypted with AES-256-CBC for the one recipient; the result is empty when
    // this fails.
    const CmsPtr cms(CMS_encrypt(recipients.get(), content.get(), EVP_aes_256_cbc(), CMS_BINARY));
    return cms ? cmsDer(cms.get()) : QByteArray();
}

QString hex(const QByteArray &bytes)
{
    // Bytes 0x0a 0xff become "0AFF".
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The signing time a signer put among its signed attributes; null when there is none.
QDateTime signingTimeOf(CMS_SignerInfo *signer)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    X509_ATTRIBUTE *attribute = index >= 0 ? CMS_signed_get_attr(signer, index) : nullptr;
    const ASN1_TYPE *value = attribute ? X509_ATTRIBUTE_get0_type(attribute, 0) : nullptr;
    // Only UTCTime and GeneralizedTime values are read; any other type counts as no signing time.
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return {};
    tm fields {};
    if (ASN1_TIME_to_tm(value->value.utctime, &fields) != 1)
        return {};
    // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 give March 2024.
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

} // namespace

CryptoService::CryptoService(Database &db, const CertificateAuthority &authority, Clock now)
    : m_db(db), m_authority(authority), m_now(std::move(now))
{
    // Only rows held by the crypto service are loaded. The ordering fixes the order in which
    // listCertificates reports them.
    QSqlQuery holders = m_db.exec(u"SELECT container, certificate_pem, key_pem, revoked FROM trader_certificate "
                                  "WHERE holder = ? ORDER BY id_trader, container"_s,
                                  {CryptoServiceHolder});
    while (holders.next()) {
        const QByteArray pem = holders.value(1).toByteArray();
        const BioPtr bio = readOnlyBio(pem);
        // X509_free is the deleter, and copies of a Holder share one certificate.
        std::shared_ptr<X509> certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                                          X509_free);
        // One unreadable PEM aborts construction instead of being skipped.
        if (!certificate)
            throw platform::UserError(u"The certificate of %1 cannot be read; start with --reset"_s.arg(
                holders.value(0).toString()));
        // The id is computed once here. The revoked flag is a snapshot taken at load, while
        // certificateProblem also reads the database on each request.
        m_holders.append({cryptoServiceCertificateId(certificate.get()), certificate,
                          holders.value(2).toByteArray(), holders.value(3).toInt() != 0});
    }
}

CryptoService::~CryptoService() = default;

QByteArray CryptoService::answer(quint8 typeByte, const QByteArray &xml)
{
    // Each of the three exception kinds becomes a framed errorReport, so the caller gets a frame
    // back instead of an exception.
    try {
        return answerRequest(typeByte, xml);
    } catch (const MalformedRequest &malformed) {
        qCDebug(lcSimCrypto) << "malformed request:" << malformed.text();
        return cryptoErrorFrame(u"Некорректный запрос: "_s + malformed.text());
    } catch (const platform::UserError &refusal) {
        qCDebug(lcSimCrypto) << "refused:" << refusal.message();
        return cryptoErrorFrame(refusal.message());
    } catch (const std::exception &error) {
        return cryptoErrorFrame(u"Внутренняя ошибка крипто-сервиса: "_s + QString::fromUtf8(error.what()));
    }
}

QByteArray CryptoService::answerRequest(quint8 typeByte, const QByteArray &xml)
{
    CryptoMessageType type {};
    if (!requestTypeFromByte(typeByte, type))
        throw MalformedRequest(u"неизвестный тип сообщения %1"_s.arg(typeByte));
    const CryptoRequest request = CryptoRequest::parse(xml);
    // For example, byte 98 (Sign) with Type="verify" is refused, naming both operations.
    if (request.operation() != operationOf(type))
        throw MalformedRequest(u"операция «%1» в сообщении типа %2 («%3»)"_s.arg(request.operation())
                                   .arg(typeByte)
                                   .arg(operationOf(type)));
    qCDebug(lcSimCrypto) << "request" << request.operation();

    QByteArray response;
    switch (type) {
    case CryptoMessageType::CertificateList:
        response = listCertificates(request);
        break;
    case CryptoMessageType::Sign:
        response = sign(request);
        break;
    case CryptoMessageType::Verify:
        response = verify(request);
        break;
    case CryptoMessageType::EnvelopSubscriber:
        response = envelopSubscriber(request);
        break;
    case CryptoMessageType::CreateIap:
        response = createIap(request);
        break;
    // This case is unreachable because requestTypeFromByte rejects 96.
    case CryptoMessageType::ErrorReport:
        break;
    }
    return cryptoFrame(type, response);
}

QByteArray CryptoService::listCertificates(const CryptoRequest &request) const
{
    bool isNumber = false;
    // Base 0 accepts "0x80", "128" or octal "0200". A mask of 0 matches no certificate, so the
    // list comes back empty.
    const uint mask = request.required(u"KeyUsageMask"_s).trimmed().toUInt(&isNumber, 0);
    if (!isNumber || mask > 0xFFFF)
        throw MalformedRequest(u"KeyUsageMask должен быть числом вида 0x80"_s);
    const QString restrictions = request.required(u"Restrictions"_s).trimmed();
    if (restrictions != u"valid" && restrictions != u"all")
        throw MalformedRequest(u"Restrictions должен быть valid или all"_s);
    requireXmlCertificates(request);

    QList<X509 *> listed;
    for (const Holder &holder : m_holders) {
        // Without the extension every use is allowed.
        const bool usable = (X509_get_key_usage(holder.certificate.get()) & mask) != 0;
        // The load-time revoked flag is checked first; certificateProblem is called without
        // intermediates.
        const bool valid = !holder.revoked && certificateProblem(holder.certificate.get(), nullptr).isEmpty();
        // "all" also lists certificates that are expired, revoked or from another issuer, as long
        // as their key usage matches.
        if (usable && (valid || restrictions == u"all"))
            listed.append(holder.certificate.get());
    }

    CryptoResponseWriter writer(ListOperation);
    QXmlStreamWriter &xml = writer.xml();
    xml.writeStartElement(u"Certificates"_s);
    // ValidAmount is the number of certificates listed, so under "all" it includes invalid ones.
    xml.writeAttribute(u"ValidAmount"_s, QString::number(listed.size()));
    for (X509 *certificate : std::as_const(listed))
        writeCertificateElement(xml, certificate);
    xml.writeEndElement();
    return writer.finish();
}

const CryptoService::Holder &CryptoService::holder(const QString &id) const
{
    for (const Holder &candidate : m_holders) {
        // The requested id is trimmed and compared without case, and the first match wins.
        if (candidate.id.compare(id.trimmed(), Qt::CaseInsensitive) == 0)
            return candidate;
    }
    refuse(u"Сертификат с идентификатором «%1» не найден в крипто-сервисе"_s.arg(id));
}

std::shared_ptr<EVP_PKEY> CryptoService::signingKey(const Holder &holder, const QString &password) const
{
    // A failed decryption and a key that does not match the certificate are both reported as a
    // wrong password. Clearing the error queue keeps stale OpenSSL errors from affecting later
    // calls.
    std::shared_ptr<EVP_PKEY> key = pki::openEncryptedKey(holder.encryptedKey, password);
    if (!key || X509_check_private_key(holder.certificate.get(), key.get()) != 1) {
        ERR_clear_error();
        refuse(u"Неверный пароль к ключу сертификата"_s);
    }
    // The password is checked before validity, so a wrong password is reported first. The
    // load-time revoked flag takes precedence over the other problems.
    const QString problem = holder.revoked ? u"Сертификат отозван"_s : certificateProblem(holder.certificate.get(), nullptr);
    if (!problem.isEmpty())
        refuse(problem);
    return key;
}

QString CryptoService::certificateProblem(X509 *certificate, STACK_OF(X509) *intermediates) const
{
    // The order of the checks decides which single reason is returned: issuer, then not-yet-valid,
    // then expired, then revoked.
    if (!issuedBy(certificate, m_authority.certificate().x509(), intermediates))
        return u"Сертификат выдан не удостоверяющим центром биржи"_s;
    const time_t now = time_t(m_now().toSecsSinceEpoch());
    if (ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), now) > 0)
        return u"Срок действия сертификата ещё не начался"_s;
    if (ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate), now) < 0)
        return u"Срок действия сертификата истёк"_s;
    // A certificate missing from trader_certificate gives a null value, whose toInt is 0, so it
    // counts as not revoked.
    const QVariant revoked =
        m_db.scalar(u"SELECT revoked FROM trader_certificate WHERE fingerprint = ?"_s,
                    {certificateFingerprint(signature::certificateDer(certificate))});
    if (revoked.toInt() != 0)
        return u"Сертификат отозван"_s;
    return {};
}

QByteArray CryptoService::sign(const CryptoRequest &request) const
{
    // The holder is looked up first, so an unknown id is refused before a missing Password or
    // SigningTime is reported.
    const Holder &signer = holder(request.required(u"CertificateId"_s));
    const QString password = request.required(u"Password"_s);
    const QDateTime signingTime = signingTimeFrom(request.required(u"SigningTime"_s));
    const QByteArray content = request.base64(u"Content"_s);
    requireXmlCertificates(request);
    if (content.isEmpty())
        refuse(u"Нет данных для подписи"_s);

    const std::shared_ptr<EVP_PKEY> key = signingKey(signer, password);
    const QByteArray signature = signature::signDetached(key.get(), signer.certificate.get(), content, signingTime);

    CryptoResponseWriter writer(SignOperation);
    // The response gives the signer's certificate, then the signature.
    writeCertificateElement(writer.xml(), signer.certificate.get());
    // The signature's text form: the Base64 of its DER.
    writer.base64Element(u"Signature"_s, signature);
    return writer.finish();
}

QByteArray CryptoService::verify(const CryptoRequest &request) const
{
    const QByteArray content = request.base64(u"Content"_s);
    // Both values may decode to empty here; the emptiness of content matters only for an attached
    // signature, below.
    const QByteArray signatureDer = request.base64(u"Signature"_s);
    requireXmlCertificates(request);

    const BioPtr der = readOnlyBio(signatureDer);
    const CmsPtr cms(der ? d2i_CMS_bio(der.get(), nullptr) : nullptr);
    STACK_OF(CMS_SignerInfo) *signers = cms ? CMS_get0_SignerInfos(cms.get()) : nullptr;
    // Only SignedData with exactly one SignerInfo is accepted.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed || sk_CMS_SignerInfo_num(signers) != 1) {
        ERR_clear_error();
        refuse(u"Подпись не является подписанным сообщением CMS с одним подписантом"_s);
    }
    // Ties the signer to its certificate among those the message carries.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    CMS_SignerInfo *signerInfo = sk_CMS_SignerInfo_value(signers, 0);
    X509 *signer = nullptr;
    // The signer stays null when none of the carried certificates matches the SignerInfo.
    CMS_SignerInfo_get0_algs(signerInfo, nullptr, &signer, nullptr, nullptr);
    if (!signer) {
        ERR_clear_error();
        refuse(u"В подписи нет сертификата подписанта"_s);
    }

    // The signature alone here; whose it is and whether that counts, below. An attached
    // signature vouches for the content it carries, which must be the content asked about:
    // a request without one is refused, as a detached signature would have nothing to cover.
    const BioPtr data = readOnlyBio(content);
    const bool detached = CMS_is_detached(cms.get()) == 1;
    if (!detached && content.isEmpty())
        refuse(u"Нет данных для проверки подписи"_s);
    const BioPtr carried(BIO_new(BIO_s_mem()));
    // CMS_NO_SIGNER_CERT_VERIFY limits this call to the signature itself; the certificate is
    // judged by certificateProblem. For an attached signature, CMS_verify writes the embedded
    // content into carried.
    bool signatureValid = carried
        && CMS_verify(cms.get(), nullptr, nullptr, detached ? data.get() : nullptr, carried.get(),
                      CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY)
            == 1;
    // The error queue is cleared whether verification passed or failed.
    ERR_clear_error();
    if (signatureValid && !detached) {
        char *bytes = nullptr;
        const long size = BIO_get_mem_data(carried.get(), &bytes);
        // The embedded content must equal the requested content byte for byte; carried "abc"
        // against requested "abd" gives "no".
        signatureValid = QByteArrayView(bytes, size) == QByteArrayView(content);
    }
    // The certificates the message carries are passed to the issuer check as intermediates.
    const X509StackPtr included(CMS_get1_certs(cms.get()));
    const QString problem = certificateProblem(signer, included.get());

    CryptoResponseWriter writer(VerifyOperation);
    writeCertificateElement(writer.xml(), signer);
    writer.textElement(u"CertificateValid"_s, problem.isEmpty() ? u"yes"_s : u"no"_s);
    writer.textElement(u"CertificateValidDescription"_s, problem.isEmpty() ? u"Сертификат действителен"_s : problem);
    writer.textElement(u"SignatureValid"_s, signatureValid ? u"yes"_s : u"no"_s);
    writer.textElement(u"SignatureValidDescription"_s,
                       signatureValid ? u"Подпись верна"_s : u"Подпись не соответствует данным"_s);
    const QDateTime signingTime = signingTimeOf(signerInfo);
    // SigningTime is written empty when the signer has no usable signing-time attribute.
    writer.textElement(u"SigningTime"_s, signingTime.isValid() ? cryptoServiceTimeText(signingTime) : QString());
    return writer.finish();
}

QByteArray CryptoService::envelopSubscriber(const CryptoRequest &request) const
{
    const Holder &signer = holder(request.required(u"CertificateId"_s));
    const QString password = request.required(u"Password"_s);
    const QDateTime signingTime = signingTimeFrom(request.required(u"SigningTime"_s));
    // The Subscriber element must carry Encoding="Base64" and decode to at least one byte.
    const QByteArray subscriber = requireBase64Encoding(request, u"Subscriber"_s);
    if (subscriber.isEmpty())
        refuse(u"Нет данных абонента"_s);

    // Signed by the holder, then readable only by the exchange's authority.
    const std::shared_ptr<EVP_PKEY> key = signingKey(signer, password);
    // The document is signed first, then enveloped for the authority. An empty signature skips the
    // enveloping, and both failures end in the same refusal.
    const QByteArray signedData = signAttached(key.get(), signer.certificate.get(), subscriber, signingTime);
    const QByteArray enveloped =
        signedData.isEmpty() ? QByteArray() : envelopedFor(m_authority.certificate().x509(), signedData);
    ERR_clear_error();
    if (enveloped.isEmpty())
        refuse(u"Не удалось сформировать конверт"_s);

    CryptoResponseWriter writer(EnvelopOperation);
    writer.xml().writeStartElement(u"SOAP"_s);
    writer.xml().writeAttribute(u"Encoding"_s, u"Base64"_s);
    writer.xml().writeCharacters(QString::fromLatin1(enveloped.toBase64()));
    writer.xml().writeEndElement();
    return writer.finish();
}

QByteArray CryptoService::createIap(const CryptoRequest &request) const
{
    // The SOAP element must carry Encoding="Base64" and decode to at least one byte.
    const QByteArray subscriber = requireBase64Encoding(request, u"SOAP"_s);
    if (subscriber.isEmpty())
        refuse(u"Нет данных абонента"_s);

    // A signing key, whose certificate request this is, and a key for encryption.
    const signature::PkeyHandle signKey(EVP_EC_gen("P-256"));
    const signature::PkeyHandle cryptKey(EVP_EC_gen("P-256"));
    const ReqPtr certificateRequest(X509_REQ_new());
    const QByteArray name = SubscriberName.toUtf8();
    X509_NAME *subject = certificateRequest ? X509_REQ_get_subject_name(certificateRequest.get()) : nullptr;
    if (!signKey || !cryptKey || !subject || X509_REQ_set_version(certificateRequest.get(), X509_REQ_VERSION_1) != 1
        || X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char *>(name.constData()), int(name.size()), -1,
                                      0)
            != 1
        || X509_REQ_set_pubkey(certificateRequest.get(), signKey.get()) != 1
        || X509_REQ_sign(certificateRequest.get(), signKey.get(), EVP_sha256()) <= 0) {
        ERR_clear_error();
        refuse(u"Не удалось сформировать запрос на сертификат"_s);
    }
    unsigned char *der = nullptr;
    // Passing a null pointer makes i2d allocate the buffer, which OPENSSL_free releases. A size of
    // zero or less leaves the IAP text empty.
    const int size = i2d_X509_REQ(certificateRequest.get(), &der);
    const QByteArray requestDer = size > 0 ? QByteArray(reinterpret_cast<const char *>(der), size) : QByteArray();
    OPENSSL_free(der);

    CryptoResponseWriter writer(CreateIapOperation);
    writer.xml().writeStartElement(u"IAP"_s);
    writer.xml().writeAttribute(u"Encoding"_s, u"Base64"_s);
    writer.xml().writeCharacters(QString::fromLatin1(requestDer.toBase64()));
    writer.xml().writeEndElement();
    // Each public key is written as the DER that publicKeyInfoDer returns, in upper-case hex.
    writer.textElement(u"SignPublicKey"_s, hex(signature::publicKeyInfoDer(signKey.get())));
    writer.textElement(u"CrptPublicKey"_s, hex(signature::publicKeyInfoDer(cryptKey.get())));
    return writer.finish();
}

} // namespace sim
