/*
 * Carries out the crypto service's operations for one caller. A public method encodes the content
 * to base64 where needed, has the request builder build the request, sends it through exchange and
 * hands the answer's XML to a response reader. The file and stream variants only encode, then
 * share one private string method per operation, so every request of a kind takes one path. The
 * builder and the timed-out flag are the state these steps share, and exchange wipes the builder's
 * secrets after each send. Failures come back as false with text, and withPrefix catches
 * exceptions.
 */
#include "signature/ctcCryptoIMPL.h"

#include "platform/user_error.h"

#include "signature/ctcBase64Converter.h"
#include "signature/ctcResponseManager.h"
#include "signature/ctcWinsockNetworkManager.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// Negative time-outs fold to 0, which the connection takes as no limit: -5 gives 0, and 30 stays
// 30.
std::uint32_t secondsOf(int timeout)
{
    return timeout > 0 ? std::uint32_t(timeout) : 0;
}

// Runs a step; an exception out of it makes the result false with the prefix put before
// the text gathered so far.
template<typename Step>
bool withPrefix(const QString &prefix, QString &errorMessage, Step step)
{
    // The prefix is added only when an exception escapes; a step that returns false keeps its text
    // unprefixed. For signing, a UserError with text T becomes "Ошибка подписи. T". Any other
    // exception prefixes whatever text was gathered so far, which may give the bare prefix.
    try {
        return step();
    } catch (const platform::UserError &refusal) {
        // A refusal with a text of its own (a request too long to frame) says why.
        errorMessage = refusal.message();
    } catch (const std::exception &) {
    } catch (...) {
    }
    errorMessage = prefix + errorMessage;
    return false;
}

} // namespace

TCryptoOperation::TCryptoOperation(const QString &hostCriptoservise, int portCryptoservise, int sendTimeout,
                                   int reciveTimeout)
    : m_portCS(portCryptoservise),
      m_hostCS(hostCriptoservise),
      m_reciveTimeout(reciveTimeout),
      m_sendTimeout(sendTimeout),
      m_requestCreator(std::make_unique<TRequestsCreatorForCS>())
{
}

TCryptoOperation::~TCryptoOperation() = default;

bool TCryptoOperation::exchange(CsMessageType type, QByteArray &xml, int &size, QString &AErrorMessage) const
{
    // Each exchange opens a new connection, so nothing from an earlier operation's socket carries
    // over.
    TWinsockNetworkManager network(m_hostCS, m_portCS, secondsOf(m_sendTimeout), secondsOf(m_reciveTimeout));
    const bool exchanged = network.SendRequstAndReciveResponse(std::uint8_t(type), m_requestCreator->BufferForPackage(),
                                                               int(m_requestCreator->SizeBufferForPackage()),
                                                               AErrorMessage);
    // Sent or not, the password is of no further use.
    m_requestCreator->WipeSecrets();
    // Read before the early return so that a failed exchange still reports whether it timed out;
    // timedOut() reflects only the latest exchange.
    m_timedOut = network.timedOut();
    if (!exchanged)
        return false;
    // The answer's XML and its size are copied out only on success; otherwise xml and size are
    // left untouched.
    xml = network.XmlBufferFromCS();
    size = network.SizeXmlBufferFromCS();
    return true;
}

bool TCryptoOperation::GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage)
{
    // withPrefix does not clear the text, so clearing it here keeps an earlier call's text out of
    // this result.
    AErrorMessage.clear();
    return withPrefix(u"Ошибка при выполнении криптооперации"_s, AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignCertificateList();
        QByteArray xml;
        int size = 0;
        if (!exchange(CsMessageType::CertificateList, xml, size, AErrorMessage))
            return false;
        // A fresh response reader turns each answer's XML into the certificate list; its failure
        // text reaches the caller unprefixed.
        return TResponseManager().XmlBufWithCertificatesToCertificateList(xml, size, ACetificateList, AErrorMessage);
    });
}

bool TCryptoOperation::SignString(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                  const QString &AContentInBase64, QByteArray &ASignature,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    // SignString does not clear the error text itself; its callers SignStream and SignFile clear
    // it before encoding.
    return withPrefix(u"Ошибка подписи. "_s, AErrorMessage, [&] {
        m_requestCreator->CreateBufForSignString(AIDCertificate, APassword, ANow, AContentInBase64);
        QByteArray xml;
        int size = 0;
        if (!exchange(CsMessageType::Sign, xml, size, AErrorMessage))
            return false;
        return TResponseManager().GetSignatureAndCertificateInfoFromXmlBuff(xml, size, ASignature, ACertificateInfo,
                                                                           AErrorMessage);
    });
}

bool TCryptoOperation::SignStream(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                  const QByteArray &AContent, QByteArray &ASignature,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    AErrorMessage.clear();
    QString base64;
    // Empty content fails here with "Ошибка при считывании потока", before any connection is made.
    if (!TBase64Converter::EncodeMemoryStreamToBase64(AContent, base64, AErrorMessage))
        return false;
    return SignString(AIDCertificate, APassword, ANow, base64, ASignature, ACertificateInfo, AErrorMessage);
}

bool TCryptoOperation::SignFile(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                const QString &AFileName, QByteArray &ASignature, TCertificateInfo &ACertificateInfo,
                                QString &AErrorMessage)
{
    AErrorMessage.clear();
    QString base64;
    // A missing file fails with "Файл <path> не найден", and nothing is sent.
    if (!TBase64Converter::EncodeFileToBase64(AFileName, base64, AErrorMessage))
        return false;
    return SignString(AIDCertificate, APassword, ANow, base64, ASignature, ACertificateInfo, AErrorMessage);
}

bool TCryptoOperation::VerifySignature(const QByteArray &AContent, const QByteArray &ASignature,
                                       TVerifyInfo &AVerifyInfo, TCertificateInfo &ACertificateInfo,
                                       QString &AErrorMessage)
{
    AErrorMessage.clear();
    QString base64;
    if (!TBase64Converter::EncodeMemoryStreamToBase64(AContent, base64, AErrorMessage))
        return false;
    // Only the content is base64-encoded; the signature goes to the builder as given.
    return withPrefix(u"Ошибка при проверке подписи. "_s, AErrorMessage, [&] {
        m_requestCreator->CreateBufForVerifySignature(base64, ASignature);
        QByteArray xml;
        int size = 0;
        if (!exchange(CsMessageType::Verify, xml, size, AErrorMessage))
            return false;
        return TResponseManager().GetVerifyInfoAndCertificateInfoFromXmlBuff(xml, size, AVerifyInfo, ACertificateInfo,
                                                                            AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberString(const QString &AIDCertificate, const QByteArray &APassword,
                                               const QDateTime &ANow, const QString &ASubscriberInBase64,
                                               QByteArray &ASoap, QString &AErrorMessage)
{
    return withPrefix(u"Ошибка envelop subscriber. "_s, AErrorMessage, [&] {
        m_requestCreator->CreateBufForEnvelopSubscriberString(AIDCertificate, APassword, ANow, ASubscriberInBase64);
        QByteArray xml;
        int size = 0;
        if (!exchange(CsMessageType::EnvelopSubscriber, xml, size, AErrorMessage))
            return false;
        QByteArray encoded;
        // The envelope arrives base64-encoded inside the answer and is decoded into ASoap; a
        // decoding failure fails the whole operation with the decoder's text.
        if (!TResponseManager().GetSoapFromXmlBuff(xml, size, &encoded, AErrorMessage))
            return false;
        return TBase64Converter::DecodeMemoryStreamFromBase64(encoded, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberStream(const QString &AIDCertificate, const QByteArray &APassword,
                                               const QDateTime &ANow, const QByteArray &ASubscriber, QByteArray &ASoap,
                                               QString &AErrorMessage)
{
    AErrorMessage.clear();
    // The inner string method catches every exception itself, so this outer prefix can only come
    // from the encoding step, and the text never carries both prefixes.
    return withPrefix(u"Ошибка EnvelopSubscriberStream. "_s, AErrorMessage, [&] {
        QString base64;
        if (!TBase64Converter::EncodeMemoryStreamToBase64(ASubscriber, base64, AErrorMessage))
            return false;
        return EnvelopSubscriberString(AIDCertificate, APassword, ANow, base64, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::EnvelopSubscriberFile(const QString &AIDCertificate, const QByteArray &APassword,
                                             const QDateTime &ANow, const QString &ASubscriberFileName,
                                             QByteArray &ASoap, QString &AErrorMessage)
{
    AErrorMessage.clear();
    // Same layering as the stream variant, but the subscriber data is read from a file.
    return withPrefix(u"Ошибка EnvelopSubscriberFile. "_s, AErrorMessage, [&] {
        QString base64;
        if (!TBase64Converter::EncodeFileToBase64(ASubscriberFileName, base64, AErrorMessage))
            return false;
        return EnvelopSubscriberString(AIDCertificate, APassword, ANow, base64, ASoap, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPString(const QString &ASoapInBase64, QByteArray &AIap, QByteArray &ASignPublicKey,
                                       QByteArray &ACrptPublicKey, QString &AErrorMessage)
{
    return withPrefix(u"Ошибка iap. "_s, AErrorMessage, [&] {
        m_requestCreator->CreateBufForCreateIapString(ASoapInBase64);
        QByteArray xml;
        int size = 0;
        if (!exchange(CsMessageType::CreateIap, xml, size, AErrorMessage))
            return false;
        QByteArray encoded;
        // The answer's reader fills the two public keys directly; only the certificate request
        // comes base64-encoded and is decoded into AIap afterwards.
        if (!TResponseManager().GetIapFromXmlBuff(xml, size, &encoded, ASignPublicKey, ACrptPublicKey, AErrorMessage))
            return false;
        return TBase64Converter::DecodeMemoryStreamFromBase64(encoded, AIap, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromStream(const QByteArray &ASoap, QByteArray &AIap, QByteArray &ASignPublicKey,
                                           QByteArray &ACrptPublicKey, QString &AErrorMessage)
{
    AErrorMessage.clear();
    // As with the envelope, only an exception from the encoding step gets this outer prefix.
    return withPrefix(u"Ошибка CreateIAPFromStream. "_s, AErrorMessage, [&] {
        QString base64;
        if (!TBase64Converter::EncodeMemoryStreamToBase64(ASoap, base64, AErrorMessage))
            return false;
        return CreateIAPString(base64, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}

bool TCryptoOperation::CreateIAPFromFile(const QString &ASoapFileName, QByteArray &AIap, QByteArray &ASignPublicKey,
                                         QByteArray &ACrptPublicKey, QString &AErrorMessage)
{
    AErrorMessage.clear();
    // The soap is read from a file; a missing one fails before any connection is made.
    return withPrefix(u"Ошибка CreateIAPFromFile. "_s, AErrorMessage, [&] {
        QString base64;
        if (!TBase64Converter::EncodeFileToBase64(ASoapFileName, base64, AErrorMessage))
            return false;
        return CreateIAPString(base64, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
    });
}

} // namespace signature
