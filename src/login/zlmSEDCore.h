#pragma once

#include "signature/cert_info.h"
#include "signature/container_info.h"
#include "signature/zlmSSVCore.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace login {

// Emits tick() once a second while started. The signing component counts these ticks to
// learn how long the user spent in its dialogs; tests give it a ticker they fire by hand.
class SecondsTicker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void tick();
};

using SecondsTickerFactory = std::function<std::unique_ptr<SecondsTicker>()>;

// A ticker on a one-second QTimer of the main message loop.
std::unique_ptr<SecondsTicker> makeTimerTicker();

// Signs a buffer or a file interactively: lets the user choose the certificate among the
// key containers that hold one, asks for the container's password when it has one, and
// signs through its TSimpleSignVerify. In silent mode no dialog is shown and the container
// named in ContainerNameAsContId is used.
class TSignED : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString About READ About WRITE setAbout)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(QString ContainerNameAsContId READ ContainerNameAsContId WRITE setContainerNameAsContId)
    Q_PROPERTY(bool SilentMode READ SilentMode WRITE setSilentMode)

public:
    explicit TSignED(QObject *parent = nullptr);
    ~TSignED() override;

    static QString defaultAbout();
    QString About() const { return defaultAbout(); }
    // Informational only: any value written leaves the default.
    void setAbout(const QString &) {}
    QString Password() const { return FPassword; }
    void setPassword(const QString &password) { FPassword = password; }
    QString ContainerNameAsContId() const { return FContainerNameAsContId; }
    // A new name discards the container information held for another container.
    void setContainerNameAsContId(const QString &name);
    bool SilentMode() const { return FSilentMode; }
    void setSilentMode(bool silent) { FSilentMode = silent; }
    signature::TSimpleSignVerify *SimpleSignVerify() const { return FSimpleSignVerify; }
    void setSimpleSignVerify(signature::TSimpleSignVerify *signer) { FSimpleSignVerify = signer; }

    // The container information in use; null until a container is chosen or signed with.
    const signature::TContainerInfo *containerInfo() const { return FContainerInfo.get(); }
    // Replaces the one-second ticker (for tests).
    void setTickerFactory(SecondsTickerFactory factory) { m_tickerFactory = std::move(factory); }

    // Signs msText into msSignature (detached) and describes the signer's certificate into
    // CertificateInfo. A non-null dtSigningTime is advanced by the seconds spent in the
    // dialogs; a null one stays null (the signer's clock). False when the user cancelled a
    // dialog; failures are exceptions (platform::UserError).
    bool SignBuffer(const QByteArray &msText, QByteArray &msSignature, signature::TCertInfo *CertificateInfo,
                    const QDateTime &dtSigningTime);
    bool SignFile(const QString &sFileName, QByteArray &msSignature, signature::TCertInfo *CertificateInfo,
                  const QDateTime &dtSigningTime);

private:
    void checkSigner() const;
    bool ChooseSigner();
    bool AskPassword(const QString &containerName);

    QString FPassword;
    QString FContainerNameAsContId;
    bool FSilentMode = false;
    QPointer<signature::TSimpleSignVerify> FSimpleSignVerify;
    std::unique_ptr<signature::TContainerInfo> FContainerInfo = std::make_unique<signature::TContainerInfo>();
    QString FSignerNameAsCertId; // kept with the container; no operation reads it
    SecondsTickerFactory m_tickerFactory;
};

} // namespace login
