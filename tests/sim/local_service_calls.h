/*
 * Lets tests speak to the simulator's local services as their clients do. For the crypto service,
 * requestXml builds a request body and frame wraps it in a header. exchange then sends it, reads
 * until the service closes, and unpacks the reply into an Answer; a framing or XML fault goes into
 * problem instead of failing. Signatures from answers are checked by verifyAgainst, which uses
 * signingTimeOf and commonName, while foreignSignature makes signatures that no test authority
 * issued. The identity-card service is reached through post with bodies from dataJson.
 */
#pragma once

// Calls to exchange-sim's local services as their clients make them: the crypto service's
// frames over TCP and the identity-card service's JSON over HTTP, with what a test needs to
// read their answers and check their signatures.

#include "platform/software_id.h"
#include "signature/cms_handles.h"
#include "sim/login_service.h"
#include "sim_calls.h"
#include "soap/soap_client.h"
#include "support/cert_factory.h"

#include <QDateTime>
#include <QDomDocument>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace simcrypto {

using namespace Qt::Literals::StringLiterals;
using namespace signature::cms;
using soap::SoapValue;

// Exchanges are quick; the limit only keeps a broken service from hanging the test.
constexpr int ExchangeTimeoutMs = 30'000;

// Fixed Russian texts that tests compare against; Ivanov also serves as the subject of
// foreignSignature's certificate.
inline const QString BadSignature = u"Подпись временного ключа неверна"_s;
inline const QString Ivanov = u"Иванов Иван Иванович"_s;
inline const QString Sidorov = u"Сидоров Павел Николаевич"_s;
inline const QString Petrova = u"Петрова Анна Сергеевна"_s;

// The header is five bytes: the type byte, then the payload length as an unsigned 32-bit
// little-endian number. Type 3 with a 100-byte body gives 03 64 00 00 00 and then the body, 105
// bytes in all. Every header byte is written, so leaving the buffer uninitialized is harmless.
inline QByteArray frame(quint8 type, const QByteArray &xml)
{
    QByteArray bytes(5, Qt::Uninitialized);
    bytes[0] = char(type);
    qToLittleEndian(quint32(xml.size()), bytes.data() + 1);
    return bytes + xml;
}

// A request as the client's XML DOM writes it: declaration, root with Type, flat children;
// a child named "Name@Encoding" carries that attribute with "Base64".
inline QByteArray requestXml(const QString &operation, const QList<std::pair<QString, QString>> &children)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument(u"1.0"_s);
    writer.writeStartElement(u"OperationRequest"_s);
    writer.writeAttribute(u"Type"_s, operation);
    for (const auto &[name, text] : children) {
        // For "Data@Base64", the part before '@' names the element, and everything after the first
        // '@' becomes the Encoding attribute. A name without '@' is used whole and gets no
        // attribute.
        writer.writeStartElement(name.section(u'@', 0, 0));
        if (name.contains(u'@'))
            writer.writeAttribute(u"Encoding"_s, name.section(u'@', 1));
        writer.writeCharacters(text);
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    return xml;
}

inline QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

inline QByteArray fromBase64(const QString &text)
{
    // Trimming drops the whitespace and newlines that surround element text before decoding.
    return QByteArray::fromBase64(text.trimmed().toLatin1());
}

struct Answer
{
    // Stays -1 unless at least five bytes arrived. An empty problem means one complete frame
    // holding an OperationResponse.
    int type = -1;
    QDomElement root;
    bool closed = false; // the service closed the connection after the frame
    QString problem;     // what was wrong with the frame, if anything

    // The text of the root's child, or of a child's child ("Certificate/Subject").
    QString text(const QString &path) const
    {
        // A missing step yields a null element, and later steps stay null, so an absent path reads
        // as an empty string.
        QDomElement element = root;
        for (const QString &name : path.split(u'/'))
            element = element.firstChildElement(name);
        return element.text().trimmed();
    }
    QString firstChildText() const { return root.firstChildElement().text().trimmed(); }
};

// The value with that Oid among the children of `parent`.
inline QString oidValue(const QDomElement &parent, const QString &oid)
{
    // The first child whose Oid matches wins. No match gives an empty string, which looks the same
    // as an empty value.
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.attribute(u"Oid"_s) == oid)
            return child.text().trimmed();
    }
    return {};
}

// Sends `bytes` and reads the whole answer up to the service's close.
inline Answer exchange(quint16 port, const QByteArray &bytes)
{
    Answer answer;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // On a refused or timed-out connection, only problem is set, and type stays -1.
    if (!socket.waitForConnected(ExchangeTimeoutMs)) {
        answer.problem = u"no connection: "_s + socket.errorString();
        return answer;
    }
    socket.write(bytes);
    QByteArray received;
    // Reading ends when the service closes or when 30 seconds pass with no new data.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(ExchangeTimeoutMs))
        received += socket.readAll();
    // Picks up bytes that were buffered as the socket closed, after the last wait returned.
    received += socket.readAll();
    // Stays false when the loop ended by timeout with the connection still open.
    answer.closed = socket.state() != QAbstractSocket::ConnectedState;
    if (received.size() < 5) {
        answer.problem = u"short answer of %1 bytes"_s.arg(received.size());
        return answer;
    }
    answer.type = quint8(received.at(0));
    const quint32 length = qFromLittleEndian<quint32>(received.constData() + 1);
    // Exactly one frame is expected. Both a truncated body and trailing bytes are reported: a
    // header announcing 10 bytes followed by 12 gives "announces 10 bytes, carries 12".
    if (received.size() != 5 + qsizetype(length)) {
        answer.problem = u"frame announces %1 bytes, carries %2"_s.arg(length).arg(received.size() - 5);
        return answer;
    }
    const QByteArray xml = received.mid(5);
    // Checked on the raw bytes, because the parsed document does not keep the declaration.
    if (!xml.startsWith("<?xml version=\"1.0\"")) {
        answer.problem = u"no XML declaration first: "_s + QString::fromUtf8(xml.left(60));
        return answer;
    }
    QDomDocument document;
    if (!document.setContent(xml)) {
        answer.problem = u"not XML: "_s + QString::fromUtf8(xml.left(200));
        return answer;
    }
    answer.root = document.documentElement();
    // root is kept even when it is misnamed, so a test can still inspect it.
    if (answer.root.tagName() != u"OperationResponse")
        answer.problem = u"root is "_s + answer.root.tagName();
    return answer;
}

inline Answer exchange(quint16 port, quint8 type, const QByteArray &xml)
{
    return exchange(port, frame(type, xml));
}

inline X509Ptr readPemCertificate(const QByteArray &pem)
{
    const BioPtr bio = readOnlyBio(pem);
    // Returns a null pointer when the PEM does not parse.
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

inline QDateTime signingTimeOf(CMS_ContentInfo *cms)
{
    // Only the first signer is examined. The lookup starts from the beginning of its signed
    // attributes.
    CMS_SignerInfo *signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    const ASN1_TYPE *value = index >= 0 ? X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0) : nullptr;
    tm fields {};
    // A missing or unreadable signing time gives an invalid QDateTime.
    if (!value || ASN1_TIME_to_tm(value->value.utctime, &fields) != 1)
        return {};
    // tm_year counts from 1900 and tm_mon from zero, hence the additions. The result is in UTC.
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, fields.tm_sec), Qt::UTC);
}

inline QString commonName(X509 *certificate)
{
    // The zeroed buffer makes a certificate without a common name read as empty. Longer names are
    // cut to fit the 256-byte buffer.
    char text[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, text, sizeof text);
    return QString::fromUtf8(text);
}

// What OpenSSL makes of a DER CMS SignedData checked against one authority.
struct Verified
{
    bool ok = false;
    QString signer;
    QDateTime signingTime;
    QByteArray content; // of an attached signature
};

inline Verified verifyAgainst(X509 *authority, const QByteArray &der, const QByteArray &detachedContent)
{
    Verified result;
    const BioPtr in = readOnlyBio(der);
    const CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
    // The store holds only the given authority, so a chain to any other root fails.
    const X509StorePtr store(X509_STORE_new());
    const BioPtr out(BIO_new(BIO_s_mem()));
    if (!cms || !store || !out || X509_STORE_add_cert(store.get(), authority) != 1)
        return result;
    // detachedContent is used only when the signature lacks its content. For an attached one it is
    // ignored, and the content comes from out.
    const bool detached = CMS_is_detached(cms.get()) == 1;
    const BioPtr data = readOnlyBio(detachedContent);
    // CMS_BINARY keeps the content byte for byte, without converting line endings. signer and
    // signingTime below are filled even when ok is false, so a test can inspect a rejected
    // signature.
    result.ok = CMS_verify(cms.get(), nullptr, store.get(), detached ? data.get() : nullptr, out.get(), CMS_BINARY) == 1;
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    // The signer's name is set only when there is exactly one signer.
    if (signers && sk_X509_num(signers) == 1)
        result.signer = commonName(sk_X509_value(signers, 0));
    // Frees the stack itself, not the certificates in it.
    sk_X509_free(signers);
    result.signingTime = signingTimeOf(cms.get());
    char *bytes = nullptr;
    // out holds the content that CMS_verify wrote, which is empty if verification failed.
    const long size = BIO_get_mem_data(out.get(), &bytes);
    result.content = QByteArray(bytes, size);
    return result;
}


// Base64 of a CMS SignedData that carries `content` itself, by a certificate of another
// authority, with `flags` added to CMS_BINARY (CMS_DETACHED for a detached one).
inline QString foreignSignature(const QByteArray &content, unsigned int flags = 0)
{
    // A fresh authority is made on each call, so the certificate never chains to the simulator's
    // authority.
    const testsupport::TestCertificate otherCa = testsupport::makeCa(u"Чужой удостоверяющий центр"_s);
    testsupport::CertificateRequest request;
    request.subject = {{u"CN"_s, Ivanov}};
    const testsupport::TestCertificate foreign = testsupport::makeCertificate(request, otherCa);
    const BioPtr data = readOnlyBio(content);
    // No extra certificates are passed. With CMS_DETACHED the content is left out, and a failure
    // below returns an empty string.
    const CmsPtr cms(CMS_sign(foreign.x509(), foreign.key(), nullptr, data.get(), CMS_BINARY | flags));
    const BioPtr out(BIO_new(BIO_s_mem()));
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1)
        return {};
    char *der = nullptr;
    const long size = BIO_get_mem_data(out.get(), &der);
    return base64(QByteArray(der, size));
}

inline QList<SoapValue> signatureLoginParameters(const QString &key, const QString &signature)
{
    // An array typed as a SOAP encoding array with no elements.
    auto emptyArray = [](const QString &name) {
        SoapValue array(name);
        array.setXsiType(u"SOAP-ENC:Array"_s);
        return array;
    };
    const QString loginClasses = sim::LoginService::LoginClassesNamespace;
    const QString cryptoClasses = sim::LoginService::CryptoClassesNamespace;
    // Only TempKey and TempKeySignature carry the caller's values. The remaining fields hold
    // zeros, empty strings and empty arrays in each record's field order.
    return {simtest::inlineRecord(u"AuthorisationData"_s, u"NS2"_s, u"TAuthorisationDataEDS"_s, loginClasses,
                   {SoapValue::string(u"TempKey"_s, key), SoapValue::string(u"TempKeySignature"_s, signature),
                    SoapValue::string(u"IDApplication"_s, platform::SoftwareID),
                    SoapValue::string(u"ApplicationVersion"_s, u"1.0.23.2"_s)}),
            simtest::inlineRecord(u"AuthorizedUserData"_s, u"NS2"_s, u"TAuthorizedUserData"_s, loginClasses,
                   {SoapValue::string(u"SessionKey"_s, {}), SoapValue::integer(u"IDTrader"_s, 0),
                    SoapValue::integer(u"IDFirm"_s, 0), SoapValue::integer(u"IDRole"_s, 0),
                    SoapValue::integer(u"ErrorCode"_s, 0), SoapValue::string(u"WarningMessage"_s, {}),
                    SoapValue::string(u"IDLanguage"_s, {})}),
            simtest::inlineRecord(u"SignerCertificateData"_s, u"NS3"_s, u"TSignerCertificateData"_s, cryptoClasses,
                   {SoapValue::string(u"SerialNumber"_s, {}), SoapValue::string(u"PublicKey"_s, {}),
                    SoapValue::real(u"ValidFrom"_s, 0), SoapValue::real(u"ValidTo"_s, 0),
                    SoapValue::integer(u"ProviderType"_s, 0), emptyArray(u"SubjectInfo"_s),
                    emptyArray(u"IssuerInfo"_s)})};
}

struct HttpAnswer
{
    int status = 0;
    QJsonObject json;
};

inline HttpAnswer post(const QUrl &url, const QByteArray &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json; charset=utf-8"_s);
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first, the reply's finish or the 30-second limit, stops the local loop.
    QTimer::singleShot(ExchangeTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    // With no HTTP response, as on timeout or refusal, there is no status attribute, and status
    // reads 0. A body that is not a JSON object gives an empty json.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

inline QByteArray dataJson(const QByteArray &data)
{
    // The body is {"data":"<base64 of data>"}, written without whitespace.
    return QJsonDocument(QJsonObject {{u"data"_s, base64(data)}}).toJson(QJsonDocument::Compact);
}

} // namespace simcrypto
