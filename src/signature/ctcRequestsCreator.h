#pragma once

#include "signature/ctcCryptoClassesZELM.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

namespace signature {

// Builds the request frames of the crypto service: an "OperationRequest" document whose
// "Type" attribute names the operation and whose children carry its values, framed with
// the message type code and the length. One builder serves one request: a second builder
// call adds its children to the same root.
class TRequestsCreatorForCS
{
public:
    // Signing certificates (key usage 0x80), all (0xFF), encryption certificates (0x08).
    bool CreateBufForSignCertificateList();
    bool CreateBufForAllCertificateList();
    bool CreateBufForCryptCertificateList();
    // strForSigned is the base64 text of the data. The password travels in the message as
    // the service requires; it is never written anywhere else.
    bool CreateBufForSignString(const QString &AIDCertificate, const QByteArray &APassword, const QDateTime &ANow,
                                const QString &strForSigned);
    // ASignature is the signature in the service's text form, as its sign answer gave it.
    bool CreateBufForVerifySignature(const QString &strContentInBase64, const QByteArray &ASignature);
    bool CreateBufForEnvelopSubscriberString(const QString &AIDCertificate, const QByteArray &APassword,
                                             const QDateTime &ANow, const QString &strForSigned);
    bool CreateBufForCreateIapString(const QString &strForSoap);

    // The framed request: type code, 4-byte little-endian length, the UTF-8 document.
    QByteArray BufferForPackage() const { return m_package; }
    qint64 SizeBufferForPackage() const { return m_package.size(); }
    // Overwrites the password wherever this builder put it (its value and the framed
    // request, with every copy of it that shares the buffer) and forgets the request. Called
    // once the request is sent.
    void WipeSecrets();

    // The frame of one XML document. A document whose frame would exceed INT_MAX bytes raises
    // ECryptoError (NTE_BAD_LEN) before any of it is read.
    static QByteArray frame(CsMessageType type, QByteArrayView xml);

private:
    struct Child
    {
        QString name;
        QString text;
        QString encoding; // the "Encoding" attribute, when not empty
        bool secret = false;
    };

    bool build(const QString &operation, const QList<Child> &children, CsMessageType type);
    bool buildCertificateList(const QString &keyUsageMask);
    QByteArray serialized() const;

    QString m_operation;
    QList<Child> m_children;
    QByteArray m_package;
};

} // namespace signature
