#include "signature/ctcRequestsCreator.h"

#include "platform/ansi_codec.h"
#include "signature/ctcTimeManager.h"

#include <QXmlStreamWriter>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace signature {

QByteArray TRequestsCreatorForCS::frame(CsMessageType type, const QByteArray &xml)
{
    QByteArray package(5, '\0');
    package[0] = char(type);
    qToLittleEndian<quint32>(quint32(xml.size()), package.data() + 1);
    return package + xml;
}

QByteArray TRequestsCreatorForCS::serialized() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(u"OperationRequest"_s);
    writer.writeAttribute(u"Type"_s, m_operation);
    for (const Child &child : m_children) {
        writer.writeStartElement(child.name);
        if (!child.encoding.isEmpty())
            writer.writeAttribute(u"Encoding"_s, child.encoding);
        writer.writeCharacters(child.text);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + xml;
}

bool TRequestsCreatorForCS::build(const QString &operation, const QList<Child> &children, CsMessageType type)
{
    m_operation = operation;
    m_children += children;
    m_package = frame(type, serialized());
    return true;
}

bool TRequestsCreatorForCS::buildCertificateList(const QString &keyUsageMask)
{
    return build(u"privateKeysEnumeration"_s,
                 {{u"KeyUsageMask"_s, keyUsageMask, {}},
                  {u"Restrictions"_s, u"valid"_s, {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::CertificateList);
}

bool TRequestsCreatorForCS::CreateBufForSignCertificateList()
{
    return buildCertificateList(u"0x80"_s);
}

bool TRequestsCreatorForCS::CreateBufForAllCertificateList()
{
    return buildCertificateList(u"0xFF"_s);
}

bool TRequestsCreatorForCS::CreateBufForCryptCertificateList()
{
    return buildCertificateList(u"0x08"_s);
}

bool TRequestsCreatorForCS::CreateBufForSignString(const QString &AIDCertificate, const QByteArray &APassword,
                                                   const QDateTime &ANow, const QString &strForSigned)
{
    return build(u"sign"_s,
                 {{u"CertificateId"_s, AIDCertificate, {}},
                  {u"Password"_s, platform::fromAnsi(APassword), {}},
                  {u"SigningTime"_s, TTimeManager::FormattedTimeForCS(ANow), {}},
                  {u"Content"_s, strForSigned, {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::Sign);
}

bool TRequestsCreatorForCS::CreateBufForVerifySignature(const QString &strContentInBase64, const QByteArray &ASignature)
{
    return build(u"verify"_s,
                 {{u"Content"_s, strContentInBase64, {}},
                  {u"Signature"_s, platform::fromAnsi(ASignature), {}},
                  {u"ReturnCertType"_s, u"xml"_s, {}}},
                 CsMessageType::Verify);
}

bool TRequestsCreatorForCS::CreateBufForEnvelopSubscriberString(const QString &AIDCertificate,
                                                                const QByteArray &APassword, const QDateTime &ANow,
                                                                const QString &strForSigned)
{
    return build(u"envelopSubscriber"_s,
                 {{u"CertificateId"_s, AIDCertificate, {}},
                  {u"Password"_s, platform::fromAnsi(APassword), {}},
                  {u"SigningTime"_s, TTimeManager::FormattedTimeForCS(ANow), {}},
                  {u"Subscriber"_s, strForSigned, u"Base64"_s}},
                 CsMessageType::EnvelopSubscriber);
}

bool TRequestsCreatorForCS::CreateBufForCreateIapString(const QString &strForSoap)
{
    return build(u"createIAP"_s, {{u"SOAP"_s, strForSoap, u"Base64"_s}}, CsMessageType::CreateIap);
}

} // namespace signature
