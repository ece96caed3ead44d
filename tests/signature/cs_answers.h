#pragma once

// Answers of the local crypto service as its tests write them.

#include <QByteArray>
#include <QString>

namespace csanswers {

inline QByteArray declaration()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

// A whole answer document: the declaration and an OperationResponse of the given type.
inline QByteArray answer(const QString &type, const QString &body)
{
    return declaration() + "<OperationResponse Type=\"" + type.toUtf8() + "\">" + body.toUtf8()
           + "</OperationResponse>";
}

// A certificate element with the fields the container list uses; the id is its key
// identifier and the holder its subject's common name.
inline QString certificate(const QString &id, const QString &holder, const QString &notBefore = QStringLiteral("2024-01-10"),
                           const QString &notAfter = QStringLiteral("2025-01-09"))
{
    return QStringLiteral("<Certificate>"
                          "<CertificateValidity><NotBefore>%3</NotBefore><NotAfter>%4</NotAfter></CertificateValidity>"
                          "<Subject><Attribute Oid=\"2.5.4.3\">%2</Attribute></Subject>"
                          "<Issuer><Attribute Oid=\"2.5.4.3\">УЦ Биржи</Attribute></Issuer>"
                          "<Extensions><Extension Oid=\"2.5.29.14\">%1</Extension></Extensions>"
                          "<SubjectPublicKeyInfo><PublicKey>04AB</PublicKey></SubjectPublicKeyInfo>"
                          "</Certificate>")
        .arg(id, holder, notBefore, notAfter);
}

inline QByteArray errorReport(const QString &text)
{
    return answer(QStringLiteral("errorReport"), QStringLiteral("<Error>") + text + QStringLiteral("</Error>"));
}

} // namespace csanswers
