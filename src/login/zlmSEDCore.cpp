/*
 * Signs buffers and files for TSignED. SignFile reads the whole file and hands it to SignBuffer.
 * SignBuffer checks that a signer is set and counts the seconds spent in dialogs with a
 * SecondsTicker. Unless in silent mode, it lets the user choose a container and enter its
 * password. It looks the named container up when the held information names another, then signs
 * with FPassword. The chosen name, container information and password stay in the object between
 * calls. TimerTicker, the default ticker, turns a one-second QTimer into tick signals.
 */
#include "login/zlmSEDCore.h"

#include "login/zlmChooseSignerForm.h"
#include "login/zlmEnterPasswordForm.h"
#include "platform/user_error.h"
#include "signature/zlmSSVCore.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using signature::TContainerInfo;
using signature::TSimpleSignVerify;

namespace login {

namespace {

class TimerTicker : public SecondsTicker
{
public:
    TimerTicker()
    {
        // 1000 ms, so each tick counts one second of the signing time's shift.
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, &SecondsTicker::tick);
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// The text a container shows in the choice list: a crypto-service container's name is its
// certificate holder's; any other shows its certificate's name.
QString choiceText(const TContainerInfo &info)
{
    if (info.ProviderType() == TSimpleSignVerify::kCryptoServiceProviderType)
        return info.ContainerName();
    return info.IsCertInCont() ? info.CertContName() : info.CertStorName();
}

} // namespace

std::unique_ptr<SecondsTicker> makeTimerTicker()
{
    return std::make_unique<TimerTicker>();
}

TSignED::TSignED(QObject *parent)
    : QObject(parent), m_tickerFactory(makeTimerTicker)
{
}

TSignED::~TSignED() = default;

QString TSignED::defaultAbout()
{
    return u"ZELM ClientDSLogin v0.8"_s;
}

void TSignED::setContainerNameAsContId(const QString &name)
{
    if (FContainerInfo && FContainerInfo->ContainerName() != FContainerNameAsContId)
        FContainerInfo.reset();
    FContainerNameAsContId = name;
}

void TSignED::checkSigner() const
{
    // FSimpleSignVerify is a QPointer, so a signer destroyed after being set also fails here.
    if (!FSimpleSignVerify)
        throw platform::UserError(objectName() + u": Не заданно свойство SimpleSignVerify "_s);
}

bool TSignED::SignFile(const QString &sFileName, QByteArray &msSignature, signature::TCertInfo *CertificateInfo,
                       const QDateTime &dtSigningTime)
{
    checkSigner();
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::UserError(
            u"Выполнение операции невозможно, т.к. файл %1 используется другим процессом."_s.arg(sFileName));
    const QByteArray text = file.readAll();
    // readAll can fail after a successful open; that error is reported too.
    if (file.error() != QFileDevice::NoError)
        throw platform::UserError(file.errorString());
    return SignBuffer(text, msSignature, CertificateInfo, dtSigningTime);
}

bool TSignED::SignBuffer(const QByteArray &msText, QByteArray &msSignature, signature::TCertInfo *CertificateInfo,
                         const QDateTime &dtSigningTime)
{
    checkSigner();
    // The seconds the user spends in the dialogs move the caller's signing time on.
    const std::unique_ptr<SecondsTicker> ticker = m_tickerFactory();
    int seconds = 0;
    connect(ticker.get(), &SecondsTicker::tick, ticker.get(), [&seconds] { ++seconds; });
    // Counted only when a signing time is given; a null time stays null and the ticks would not
    // matter.
    if (dtSigningTime.isValid())
        ticker->start();
    // Stops the ticker on every way out, including a cancelled dialog or a thrown error.
    const auto stopTicker = qScopeGuard([&ticker] { ticker->stop(); });

    if (!FSilentMode) {
        if (!ChooseSigner())
            return false;
        // The password is asked only for a container that reports one; otherwise FPassword keeps
        // what setPassword last stored.
        if (FContainerInfo && FContainerInfo->IsPasswordSet() && !AskPassword(FContainerInfo->ContainerName()))
            return false;
    }
    if (FContainerNameAsContId.trimmed().isEmpty())
        throw platform::UserError(u"Не задано имя контейнера."_s);
    // The information may have been dropped by setContainerNameAsContId.
    if (!FContainerInfo)
        FContainerInfo = std::make_unique<TContainerInfo>();
    // Looked up again only for a provider other than the crypto service, and only when the held
    // information names a different container than FContainerNameAsContId.
    if (FContainerInfo->ProviderType() != TSimpleSignVerify::kCryptoServiceProviderType
        && FContainerNameAsContId != FContainerInfo->ContainerName()) {
        std::uint32_t providerType = FContainerInfo->ProviderType();
        // Nothing chosen yet (a silent call on a fresh component): the signer's first
        // provider, so that a named container can be signed with at all.
        if (providerType == 0) {
            const TSimpleSignVerify::ArrayofProvidersType types = FSimpleSignVerify->GetCryptoProvidersType();
            if (!types.isEmpty())
                providerType = types.first();
        }
        FSimpleSignVerify->GetContainerInfo(FContainerNameAsContId, *FContainerInfo, providerType);
    }

    ticker->stop();
    // A time of 12:00:00 and seven ticks give 12:00:07.
    const QDateTime signingTime = dtSigningTime.isValid() ? dtSigningTime.addSecs(seconds) : QDateTime();
    FSimpleSignVerify->SignByCont(FContainerInfo.get(), FPassword, msText, msSignature, CertificateInfo, signingTime);
    return true;
}

bool TSignED::ChooseSigner()
{
    signature::ContainerList list;
    FSimpleSignVerify->GetContainerList(list, TSimpleSignVerify::coListWithCert);
    if (list.isEmpty())
        throw platform::UserError(
            u"Нет ни одного подходящего сертификата.\r\n"
            u"Если у вас есть носитель ключевой информации, вставьте его в USB-порт компьютера.\r\n"
            u"Если носителя нет, убедитесь, что CryptoService запущен и повторите операцию"_s);
    int chosen = 0;
    // A single container is taken without showing the choice form.
    if (list.count() > 1) {
        TChooseSignerForm form;
        for (int i = 0; i < list.count(); ++i)
            form.edtCertName()->addItem(choiceText(*list.info(i)));
        if (form.exec() != QDialog::Accepted)
            return false;
        chosen = form.edtCertName()->currentIndex();
        if (chosen < 0)
            return false;
    }
    FContainerNameAsContId = list.info(chosen)->ContainerName();
    // A copy, so the information outlives the list it came from.
    FContainerInfo = std::make_unique<TContainerInfo>(*list.info(chosen));
    return true;
}

bool TSignED::AskPassword(const QString &containerName)
{
    TEnterPasswordForm form;
    form.setWindowTitle(u"Введите пароль для доступа к контейнеру \"%1\""_s.arg(containerName));
    if (form.exec() != QDialog::Accepted)
        return false;
    // Kept in FPassword, so later silent calls sign with it as well.
    FPassword = form.edtPassword()->text();
    return true;
}

} // namespace login
