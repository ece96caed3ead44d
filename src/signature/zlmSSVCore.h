#pragma once

#include <QObject>
#include <QString>

namespace signature {

// The signer: finds the user's key containers and certificates, signs and verifies.
class TSimpleSignVerify : public QObject
{
    Q_OBJECT

public:
    explicit TSimpleSignVerify(QObject *parent = nullptr);
    ~TSimpleSignVerify() override;

    // ---- properties, providers, containers and certificates ----


    // ---- signing and verification ----


private:
    // ---- state of providers, containers and certificates ----


    // ---- state of signing and verification ----


};

} // namespace signature
