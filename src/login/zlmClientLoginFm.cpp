// The login dialog's behaviour: the modes and when a login may start, the certificate list
// and key import, a token's PIN, and the login threads' start and callbacks. The panels are
// built in login_form_panels.cpp.
#include "login/zlmClientLoginFm.h"

#include "login/key_file_import.h"
#include "login/login_form_widgets.h"
#include "login/pin_notice.h"
#include "login/signer_task.h"
#include "platform/dialog_form.h"
#include "platform/message_box.h"
#include "signature/crypto_service_client.h"
#include "signature/zlmSSVCore.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::Literals::StringLiterals;

namespace login {

using namespace form;

TfmClientLogin::~TfmClientLogin()
{
    stopLogins();
}

void TfmClientLogin::setConnection(const QString &SoftwareID, const QString &Version, const QString &LoginURL,
                                   const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword)
{
    FSoftwareID = SoftwareID;
    FVersion = Version;
    FLoginURL = LoginURL;
    FProxy = Proxy;
    FProxyUserName = ProxyUserName;
    FProxyPassword = ProxyPassword;
}

void TfmClientLogin::centreOnScreen()
{
    platform::centreOnScreen(*this);
}

void TfmClientLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_activated || FLoginMode != lmUndefined)
        return;
    m_activated = true;
    // After the window has appeared: the certificate search may take a moment, and the
    // window says meanwhile that it is searching.
    QMetaObject::invokeMethod(this, &TfmClientLogin::FormActivate, Qt::QueuedConnection);
}

void TfmClientLogin::FormActivate()
{
    if (FLoginMode != lmUndefined)
        return;
    FLoginMode = lmEDS;
    m_modeButtons->button(lmEDS)->setChecked(true);
    CorrectInterface();
    RefreshCertificatesList();
}

void TfmClientLogin::RadioButtonClick(TLoginMode mode)
{
    if (FLoginMode == mode)
        return;
    m_modeButtons->button(mode)->setChecked(true);
    FLoginMode = mode;
    CorrectInterface();
}

void TfmClientLogin::CorrectInterface()
{
    const bool password = FLoginMode == lmPassword;
    const bool certificate = FLoginMode == lmEDS;
    const bool idCard = FLoginMode == lmIDCard;

    EditLoginByPasswordUserName->setEnabled(password);
    EditLoginByPasswordUserPassword->setEnabled(password);
    EditLoginByEDSCertificatePassword->setEnabled(certificate);
    enableCertificateControls();

    {
        EditModeScope editing(FIsInEditMode);
        EditLoginByPasswordUserName->clear();
        EditLoginByPasswordUserPassword->clear();
        // The wait item stays in sight while a search runs.
        if (!m_certificates->isListing()) {
            const QSignalBlocker quiet(ComboBoxLoginByEDSCertificateID);
            ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
        }
        ComboBoxLoginByEDSCertificateIDChange();
    }
    CheckIsEnoughDataToLogin();

    setFieldColour(EditLoginByPasswordUserName, password ? windowColour() : kSilver);
    setFieldColour(EditLoginByPasswordUserPassword, password ? windowColour() : kSilver);
    setFieldColour(EditLoginByEDSCertificatePassword, certificate ? windowColour() : kSilver);
    setFieldColour(ComboBoxLoginByEDSCertificateID, certificate ? windowColour() : kSilver);
    for (QLabel *label : {LabelLoginByIDCardHeader, LabelLoginByIDCardUL1, LabelLoginByIDCardUL2,
                          LabelLoginByIDCardUL2Desc})
        setTextColour(label, idCard ? windowTextColour() : kSilver);
    ImageCardReader->setVisible(idCard);
    ImageCardReaderDisabled->setVisible(!idCard);

    for (QFrame *panel : {PanelLoginByPassword, PanelLoginByEDS, PanelLoginByIDCard})
        panel->setFrameStyle(QFrame::NoFrame);
    QFrame *active = password ? PanelLoginByPassword : certificate ? PanelLoginByEDS : idCard ? PanelLoginByIDCard
                                                                                                 : nullptr;
    if (active) {
        active->setFrameStyle(QFrame::Panel | QFrame::Raised);
        active->setLineWidth(1);
    }
    if (password)
        EditLoginByPasswordUserName->setFocus();
}

bool TfmClientLogin::passwordRequired(const signature::TContainerInfo &container)
{
    return container.ProviderType() == signature::TSimpleSignVerify::kCryptoServiceProviderType;
}

void TfmClientLogin::CheckIsEnoughDataToLogin()
{
    if (FIsInEditMode)
        return;
    bool enough = false;
    switch (FLoginMode) {
    case lmPassword:
        enough = !FIsLoginInProcess && !EditLoginByPasswordUserName->text().trimmed().isEmpty()
                 && !EditLoginByPasswordUserPassword->text().trimmed().isEmpty();
        break;
    case lmEDS:
        // A hint item in the list is no certificate to log in with.
        // A locked PIN allows no attempt; a token not yet heard from, none either.
        enough = !FIsLoginInProcess && !m_certificates->isListing() && selectedContainer() && !m_pinStatusPending
                 && !pinNotice(m_pinStatus).blocksLogin
                 && (EditLoginByEDSCertificatePassword->isHidden() || !passwordRequired(*selectedContainer())
                     || !EditLoginByEDSCertificatePassword->text().trimmed().isEmpty());
        break;
    case lmIDCard:
        enough = true;
        break;
    case lmUndefined:
        break;
    }
    ButtonLogin->setEnabled(enough);
}

void TfmClientLogin::enableCertificateControls()
{
    const bool certificate = FLoginMode == lmEDS;
    const bool listing = m_certificates->isListing();
    ButtonRefreshCertificateList->setEnabled(certificate && !listing);
    ButtonImportKey->setEnabled(certificate && !listing);
    // A list of hints only (nothing found, the search failed) offers nothing to choose.
    ComboBoxLoginByEDSCertificateID->setEnabled(certificate && !listing && !certificatesList().isEmpty());
}

void TfmClientLogin::RefreshCertificatesList(const QString &selectFqcn)
{
    {
        EditModeScope editing(FIsInEditMode);
        EditLoginByEDSCertificatePassword->clear();
        m_certificates->refresh(m_signer, selectFqcn);
        ComboBoxLoginByEDSCertificateIDChange();
    }
    enableCertificateControls();
    CheckIsEnoughDataToLogin();
}

void TfmClientLogin::CertificatesListed(CertificateList::Outcome outcome, bool serviceSilent)
{
    enableCertificateControls();
    // Chosen meanwhile: another way of logging in, which the list must not take the focus from.
    if (FLoginMode != lmEDS) {
        const QSignalBlocker quiet(ComboBoxLoginByEDSCertificateID);
        ComboBoxLoginByEDSCertificateID->setCurrentIndex(-1);
    }
    ComboBoxLoginByEDSCertificateIDChange();
    if (outcome == CertificateList::Outcome::NoneFound && FLoginMode == lmEDS)
        ButtonRefreshCertificateList->setFocus();
    // Told once the list shows what was found, so that the other containers stay usable.
    if (serviceSilent && isVisible())
        platform::createMessageBox(this, signature::cryptoServiceSilentText(), platform::MessageIcon::Warning)->exec();
}

void TfmClientLogin::ButtonImportKeyClick()
{
    if (m_certificates->isListing())
        return;
    if (const auto imported = importKeyFileAsked(this, m_signer.settings))
        RefreshCertificatesList(imported->fqcn);
}

void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange()
{
    const signature::TContainerInfo *container = selectedContainer();
    // A reading for another selection no longer counts.
    ++m_pinReading;
    m_pinStatus = {};
    m_pinStatusPending = false;
    if (!container) {
        EditLoginByEDSCertificatePassword->setVisible(false);
        EditLoginByEDSCertificatePassword->setEnabled(false);
        LabelLoginByEDSCertificatePassword->setVisible(false);
        showPinNotice();
        CheckIsEnoughDataToLogin();
        return;
    }
    {
        EditModeScope editing(FIsInEditMode);
        // The key stores here (PKCS#12 files, tokens) have no password prompt of their own,
        // unlike the system providers, so the field is offered for every certificate; only
        // the crypto service's must be given one (see passwordRequired). A password typed for
        // one certificate is not offered to another.
        EditLoginByEDSCertificatePassword->clear();
        EditLoginByEDSCertificatePassword->setVisible(true);
        EditLoginByEDSCertificatePassword->setEnabled(true);
        LabelLoginByEDSCertificatePassword->setVisible(true);
        LabelLoginByEDSCertificatePassword->setEnabled(true);
        EditLoginByEDSCertificatePassword->setFocus();
    }
    if (pinStatusApplies(*container))
        readPinStatus(*container);
    showPinNotice();
    CheckIsEnoughDataToLogin();
}

bool TfmClientLogin::pinStatusApplies(const signature::TContainerInfo &container) const
{
    // Key files and the crypto service have no PIN to count tries of.
    return container.ProviderType() != signature::TSimpleSignVerify::kCryptoServiceProviderType
           && container.ProviderType() != m_signer.settings.pkcs12ProviderType;
}

void TfmClientLogin::readPinStatus(const signature::TContainerInfo &container)
{
    m_pinStatusPending = true;
    const quint64 reading = m_pinReading;
    auto status = std::make_shared<signature::PinStatus>();
    SignerTask::start(
        this, m_signer,
        [container, status](signature::TSimpleSignVerify &signer) {
            try {
                *status = signer.containerPinStatus(container);
            } catch (const std::exception &) {
                // A token that cannot say leaves the PIN to the login's own check.
            }
        },
        [this, reading, status] {
            if (reading != m_pinReading)
                return;
            m_pinStatusPending = false;
            m_pinStatus = *status;
            showPinNotice();
            CheckIsEnoughDataToLogin();
        });
}

void TfmClientLogin::showPinNotice()
{
    const PinNotice notice = pinNotice(m_pinStatus);
    LabelLoginByEDSPinNotice->setText(notice.text);
    LabelLoginByEDSPinNotice->setToolTip(notice.text);
    LabelLoginByEDSPinNotice->setVisible(!notice.text.isEmpty() && selectedContainer());
    setTextColour(LabelLoginByEDSPinNotice, notice.warning ? kMaroon : windowTextColour());
    if (!selectedContainer())
        return;
    // The PIN goes to the reader's pad, or nowhere while the card is locked.
    const bool typed = !notice.pinOnReader && !notice.blocksLogin;
    EditModeScope editing(FIsInEditMode);
    if (!typed)
        EditLoginByEDSCertificatePassword->clear();
    EditLoginByEDSCertificatePassword->setEnabled(typed && FLoginMode == lmEDS);
    EditLoginByEDSCertificatePassword->setPlaceholderText(notice.pinOnReader ? u"на считывателе"_s : QString());
}

void TfmClientLogin::setLoginInProcess(bool inProcess)
{
    FIsLoginInProcess = inProcess;
    // The identity-card panel stays usable: the card login may be started again.
    PanelLoginByEDS->setEnabled(!inProcess);
    PanelLoginByPassword->setEnabled(!inProcess);
    CheckIsEnoughDataToLogin();
}

void TfmClientLogin::ButtonLoginClick()
{
    if (!ButtonLogin->isEnabled())
        return;
    setLoginInProcess(true);
    FSessionKey.clear();
    FTraderID = 0;
    FFirmID = 0;
    FRole = 0;

    auto success = [this](const QString &SessionKey, int TraderID, int FirmID, int Role) {
        SendDataToComponent(SessionKey, TraderID, FirmID, Role);
    };
    auto failure = [this](const QString &ErrorMessage, int ErrorCode) {
        SendErrorToComponent(ErrorMessage, ErrorCode);
    };
    switch (FLoginMode) {
    case lmPassword:
        m_passwordThread = TClienLoginThread::start(this, [this] { return GetPasswordLoginData(); }, success, failure);
        break;
    case lmEDS:
        m_certificateThread = TClienLoginThreadDS::start(
            this, m_signer, [this] { return GetCertificateLoginData(); }, success, failure);
        break;
    case lmIDCard:
        // A new card login takes the place of one still running.
        if (m_idCardThread)
            m_idCardThread->abort();
        m_idCardThread = TClienLoginThreadIDCard::start(
            this, m_signer, [this] { return GetIDCardLoginData(); }, success, failure);
        break;
    case lmUndefined:
        setLoginInProcess(false);
        break;
    }
}

LoginConnection TfmClientLogin::connection() const
{
    return LoginConnection{FSoftwareID, FVersion, FLoginURL, FProxy, FProxyUserName, FProxyPassword};
}

PasswordLoginInput TfmClientLogin::GetPasswordLoginData() const
{
    return PasswordLoginInput{EditLoginByPasswordUserName->text().trimmed(),
                              EditLoginByPasswordUserPassword->text().trimmed(), connection()};
}

CertificateLoginInput TfmClientLogin::GetCertificateLoginData() const
{
    CertificateLoginInput input;
    // A copy: the worker may still sign after this window (and its list) is gone.
    if (const signature::TContainerInfo *container = selectedContainer())
        input.ContainerInfo = *container;
    input.Password = EditLoginByEDSCertificatePassword->text().trimmed();
    input.shownPinStatus = m_pinStatus;
    input.connection = connection();
    return input;
}

LoginConnection TfmClientLogin::GetIDCardLoginData() const
{
    return connection();
}

void TfmClientLogin::SendDataToComponent(const QString &SessionKey, int TraderID, int FirmID, int Role)
{
    m_passwordThread = nullptr;
    m_certificateThread = nullptr;
    m_idCardThread = nullptr;
    setLoginInProcess(false);
    FSessionKey = SessionKey;
    FTraderID = TraderID;
    FFirmID = FirmID;
    FRole = Role;
    accept();
}

void TfmClientLogin::SendErrorToComponent(const QString &ErrorMessage, int ErrorCode)
{
    m_passwordThread = nullptr;
    m_certificateThread = nullptr;
    m_idCardThread = nullptr;
    setLoginInProcess(false);
    const QString text =
        ErrorCode > 0 ? u"("_s + QString::number(ErrorCode) + u") "_s + ErrorMessage : ErrorMessage;
    if (FLoginMode == lmPassword) {
        EditLoginByPasswordUserPassword->clear();
        EditLoginByPasswordUserPassword->setFocus();
    } else if (FLoginMode == lmEDS && !EditLoginByEDSCertificatePassword->isHidden()) {
        EditLoginByEDSCertificatePassword->clear();
        EditLoginByEDSCertificatePassword->setFocus();
    }
    // A refused PIN has used up a try: what the token says now is shown before the next one.
    if (const signature::TContainerInfo *container = selectedContainer();
        FLoginMode == lmEDS && container && pinStatusApplies(*container)) {
        ++m_pinReading;
        readPinStatus(*container);
        CheckIsEnoughDataToLogin();
    }
    const auto box = platform::createMessageBox(this, text, platform::MessageIcon::None);
    box->setWindowTitle(windowTitle());
    box->exec();
}

void TfmClientLogin::stopLogins()
{
    // An aborted thread never calls back; it ends and frees itself on its own.
    for (soap::ServiceThread *thread : {static_cast<soap::ServiceThread *>(m_passwordThread.data()),
                                        static_cast<soap::ServiceThread *>(m_certificateThread.data()),
                                        static_cast<soap::ServiceThread *>(m_idCardThread.data())}) {
        if (thread)
            thread->abort();
    }
    m_passwordThread = nullptr;
    m_certificateThread = nullptr;
    m_idCardThread = nullptr;
}

void TfmClientLogin::reject()
{
    if (FIsLoginInProcess) {
        stopLogins();
        setLoginInProcess(false);
    }
    QDialog::reject();
}

} // namespace login
