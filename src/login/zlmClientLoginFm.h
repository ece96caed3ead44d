#pragma once

#include "login/certificate_list.h"
#include "login/login_thread.h"
#include "login/zlmClientLoginThread.h"
#include "login/zlmClientLoginThreadDS.h"
#include "login/zlmClientLoginThreadIDCard.h"
#include "signature/container_info.h"
#include "signature/key_provider.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace login {

enum TLoginMode { lmUndefined = 0, lmPassword = 1, lmEDS = 2, lmIDCard = 3 };

// The login dialog: the user picks the way of logging in (certificate, identity card, or
// user name and password), and the mode's login thread runs until it delivers a session
// (the dialog closes with OK) or an error (shown; the dialog stays for another attempt).
class TfmClientLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TfmClientLogin(QWidget *parent = nullptr);
    ~TfmClientLogin() override;

    // The connection strings the threads are given, and how their signers are made.
    void setConnection(const QString &SoftwareID, const QString &Version, const QString &LoginURL,
                       const QString &Proxy, const QString &ProxyUserName, const QString &ProxyPassword);
    void setSignerConfiguration(SignerConfiguration signer) { m_signer = std::move(signer); }
    // Places the window in the middle of its screen's work area.
    void centreOnScreen();

    TLoginMode loginMode() const { return FLoginMode; }
    bool isLoginInProcess() const { return FIsLoginInProcess; }
    const signature::ContainerList &certificatesList() const { return m_certificates->containers(); }
    // A certificate search is under way (off this window's thread).
    bool isListingCertificates() const { return m_certificates->isListing(); }

    // The session of a successful login.
    QString SessionKey() const { return FSessionKey; }
    int TraderID() const { return FTraderID; }
    int FirmID() const { return FFirmID; }
    int Role() const { return FRole; }

    // Re-reads the certificates of the key carriers and the crypto service into the list, on
    // a worker thread; the list says meanwhile that it is searching. With `selectFqcn`, that
    // container is selected once found.
    void RefreshCertificatesList(const QString &selectFqcn = {});

public slots:
    // Cancel, Esc and the close button: a running login is stopped at once, never to call
    // back, and the dialog closes with Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildCertificatePanel();
    void buildIDCardPanel();
    void buildPasswordPanel();
    void buildDecisionPanel();
    void setKeyboardOrder();

    void FormActivate();
    void RadioButtonClick(TLoginMode mode);
    void CorrectInterface();
    void CheckIsEnoughDataToLogin();
    void ComboBoxLoginByEDSCertificateIDChange();
    void CertificatesListed(CertificateList::Outcome outcome, bool serviceSilent);
    // The certificate panel's buttons and combo, as the mode and a running search allow.
    void enableCertificateControls();
    void ButtonImportKeyClick();
    // Reads afresh, off this window's thread, what the selected token says of its PIN.
    void readPinStatus(const signature::TContainerInfo &container);
    void showPinNotice();
    bool pinStatusApplies(const signature::TContainerInfo &container) const;
    void ButtonLoginClick();
    void setLoginInProcess(bool inProcess);
    void stopLogins();
    // The container of the selected combo item; null for none or for a hint item.
    const signature::TContainerInfo *selectedContainer() const { return m_certificates->selected(); }
    // The crypto service needs the key's password from us; a software container or token
    // may have none, so a blank one is left for the key store to judge.
    static bool passwordRequired(const signature::TContainerInfo &container);

    // The callbacks of the login threads, run on this window's thread.
    PasswordLoginInput GetPasswordLoginData() const;
    CertificateLoginInput GetCertificateLoginData() const;
    LoginConnection GetIDCardLoginData() const;
    LoginConnection connection() const;
    void SendDataToComponent(const QString &SessionKey, int TraderID, int FirmID, int Role);
    void SendErrorToComponent(const QString &ErrorMessage, int ErrorCode);

    // Fields of the design.
    TLoginMode FLoginMode = lmUndefined;
    bool FIsInEditMode = false;
    // FCertificatesList: the containers behind the combo's items, with the search that fills them.
    CertificateList *m_certificates = nullptr;
    QString FSoftwareID;
    QString FVersion;
    QString FLoginURL;
    QString FProxy;
    QString FProxyUserName;
    QString FProxyPassword;
    QString FSessionKey;
    int FTraderID = 0;
    int FFirmID = 0;
    int FRole = 0;
    bool FIsLoginInProcess = false;

    SignerConfiguration m_signer;
    bool m_activated = false;
    // What the selected token said of its PIN, as the trader was shown it; while a reading
    // is under way no login starts.
    signature::PinStatus m_pinStatus;
    bool m_pinStatusPending = false;
    quint64 m_pinReading = 0;
    // The running login of each kind, for Cancel to stop.
    QPointer<TClienLoginThread> m_passwordThread;
    QPointer<TClienLoginThreadDS> m_certificateThread;
    QPointer<TClienLoginThreadIDCard> m_idCardThread;

    // Controls, named as the design names them.
    QFrame *PanelLoginByEDS = nullptr;
    QRadioButton *RadioButtonLoginByEDS = nullptr;
    QLabel *LabelLoginByEDSCertificateID = nullptr;
    QComboBox *ComboBoxLoginByEDSCertificateID = nullptr;
    QPushButton *ButtonRefreshCertificateList = nullptr;
    QPushButton *ButtonImportKey = nullptr;
    QLabel *LabelLoginByEDSCertificatePassword = nullptr;
    QLineEdit *EditLoginByEDSCertificatePassword = nullptr;
    QLabel *LabelLoginByEDSPinNotice = nullptr;

    QFrame *PanelLoginByIDCard = nullptr;
    QRadioButton *RadioButtonLoginByIDCard = nullptr;
    QLabel *ImageCardReader = nullptr;
    QLabel *ImageCardReaderDisabled = nullptr;
    QLabel *LabelLoginByIDCardHeader = nullptr;
    QLabel *LabelLoginByIDCardUL1 = nullptr;
    QLabel *LabelLoginByIDCardUL2 = nullptr;
    QLabel *LabelLoginByIDCardUL2Desc = nullptr;

    QFrame *PanelLoginByPassword = nullptr;
    QRadioButton *RadioButtonLoginByPassword = nullptr;
    QLabel *LabelLoginByPasswordUserName = nullptr;
    QLineEdit *EditLoginByPasswordUserName = nullptr;
    QLabel *LabelLoginByPasswordUserPassword = nullptr;
    QLineEdit *EditLoginByPasswordUserPassword = nullptr;

    QFrame *PanelDecision = nullptr;
    QPushButton *ButtonLogin = nullptr;
    QPushButton *ButtonCancel = nullptr;

    QButtonGroup *m_modeButtons = nullptr;
};

} // namespace login
