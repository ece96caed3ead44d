#pragma once

#include "discovery/proxy_environment.h"
#include "discovery/zlmPathLoaderThread.h"

#include <QDialog>
#include <QFuture>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
template<typename T>
class QFutureWatcher;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace noticeboard {
class TRichEditURL;
}

namespace discovery {

// What the connection dialog takes and gives back; the proxy fields are in and out.
struct ConnectionDialogArgs
{
    QString Caption;
    QString PathLoaderURL; // discovery base URLs, one per line
    int Delay = 3;         // seconds before the first attempt, when proxy settings are offered
    bool AllowSetProxy = true;
    QString SoftwareID;
    QString MenuID;
    QString SupportMail;   // the address of the "%MAIL%" link

    QString Proxy;
    QString ProxyUserName;
    QString ProxyPassword;

    QString Menu;          // out: the raw answers of the successful attempt
    QString Paths;
    QString ErrorText;     // out: the error shown when the dialog was closed after a failure
};

// Runs discovery attempts in the modal connection dialog until one succeeds (true) or the
// user closes the dialog (false). `owner` is the window the dialog belongs to while that
// window is shown; otherwise the dialog is a window of its own in the task bar.
bool ExecuteConnectionDialog(ConnectionDialogArgs &args, const ProxyEnvironment &environment,
                             QWidget *owner = nullptr);
// The same while the desktop is still being examined: the dialog shows at once and takes the
// desktop's proxies and browser in when `detection` has finished (see takeProxyEnvironment).
bool ExecuteConnectionDialog(ConnectionDialogArgs &args, const QFuture<ProxyEnvironment> &detection,
                             QWidget *owner = nullptr);

// The top a window of `newHeight` gets when it keeps the middle it had at `oldTop` with
// `oldHeight`, held inside the work area: never above its top, and moved up when its bottom
// would pass the work area's bottom.
int centredTopInWorkArea(int oldTop, int oldHeight, int newHeight, const QRect &workArea);

// The remedy lines of the tips for a failure's code; "%URL%" and "%MAIL%" are left in.
QString remedyText(int errorCode, bool allowSetProxy);

// The modal window shown while discovery runs: connecting, stopped or failed, with the
// failure's explanation and remedies, and the proxy settings once an attempt has ended.
class TfmPathLoaderConnection : public QDialog
{
    Q_OBJECT

public:
    enum ShowMode { Connecting = 0, Stopped = 1, Failed = 2 };

    explicit TfmPathLoaderConnection(const ProxyEnvironment &environment, QWidget *parent = nullptr);
    ~TfmPathLoaderConnection() override;

    void setArguments(const ConnectionDialogArgs &args);
    // Takes the desktop's browser and proxies in once `detection` has finished; until then
    // they count as unknown (no system proxy: the system decides per call). The proxy field
    // then shows the detected system proxy if it still shows the one known before and the
    // user has not typed in it; the import menu offers the detected proxies. Nothing is done
    // when the dialog is gone first. The link opener stays the one given at construction.
    void takeProxyEnvironment(const QFuture<ProxyEnvironment> &detection);
    // Places the window in the middle of its screen's work area.
    void centreOnScreen();
    // Enters mode 0 and starts the delay before the first attempt.
    void startDelay(int delaySeconds);

    int showMode() const { return FShowMode; }
    bool inProcess() const { return InProcess; }
    QString StatusMessage() const { return FStatusMessage; }
    void setStatusMessage(const QString &message);

    // The proxy as it goes to the servers: the field's text, or empty when it is the
    // system proxy, so that the system's own configuration decides.
    QString effectiveProxy() const;
    QString proxyUserName() const;
    QString proxyPassword() const;
    QString menuList() const { return FMenuList; }
    QString pathList() const { return FPathList; }
    QString errorMessage() const { return FErrorMessage; }

    // The mail link with the prepared message about the current failure.
    QString preparedMailLink(const QString &mailLink) const;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void tmrDelayTimer();
    void btnAbortClick();
    void btnTryAgainClick();
    void btnImportProxyClick();
    void pmnuProxyItemClick(QAction *item);
    void redtTipsURLClick(const QString &link);

private:
    void buildStatusPanel();
    void buildTipsPanel();
    void buildActionPanel();
    void buildProxyPanel();
    void buildProxyMenu();
    // Shows the system proxy's item and the default browser's, each with its proxy as caption.
    void offerProxies(BrowserIndex browser);
    void applyProxyEnvironment(const ProxyEnvironment &environment);

    void StartAttempt();
    void abortAttempt();
    void SetShowMode(int mode);
    void FillTips();
    void placeForHeight(int clientHeight);
    void advanceSpinner();

    // The three callbacks of the discovery thread.
    PathLoaderInput GetDataFromThread() const;
    void SendDataFromThread(const QString &MenuList, const QString &PathList);
    void SendErrorFromThread(const QString &ErrorMessage, int ErrorCode);

    // Fields of the design.
    bool InProcess = false;
    int FAlwaysVisiblePartHeight = 0;
    int FTipsHeight = 0;
    int FProxyHeight = 0;
    int FShowMode = Connecting;
    QString FStatusMessage;
    int FErrorCode = 0;
    QString FSystemProxy;
    QString FDefaultProxy;
    bool FAllowSetProxy = true;
    QStringList FPathLoaderURL;
    QString FSoftwareID;
    QString FMenuID;
    QString FMenuList;
    QString FPathList;
    QString FErrorMessage;
    QString m_supportMail;
    std::function<void(const QUrl &)> m_openUrl;
    QPointer<TPathLoaderThread> m_thread;
    QFutureWatcher<ProxyEnvironment> *m_detection = nullptr;
    // The user has typed in the proxy field: detection no longer changes it.
    bool m_proxyTyped = false;
    int m_spinnerStep = 0;

    // Controls, named as the design names them.
    QWidget *pnlStatus = nullptr;
    QLabel *imgConnection = nullptr;
    QLabel *imgAbort = nullptr;
    QLabel *imgError = nullptr;
    QLabel *lblStatus = nullptr;
    QWidget *pnlTips = nullptr;
    noticeboard::TRichEditURL *redtTips = nullptr;
    QWidget *pnlAction = nullptr;
    QPushButton *btnAbort = nullptr;
    QPushButton *btnTryAgain = nullptr;
    QWidget *pnlProxy = nullptr;
    QGroupBox *gbProxy = nullptr;
    QLabel *lblProxyServer = nullptr;
    QLabel *lblProxyUser = nullptr;
    QLabel *lblProxyPassword = nullptr;
    QLineEdit *edtProxyServer = nullptr;
    QLineEdit *edtProxyUser = nullptr;
    QLineEdit *edtProxyPassword = nullptr;
    QPushButton *btnImportProxy = nullptr;
    QTimer *tmrDelay = nullptr;
    QTimer *m_spinnerTimer = nullptr;
    QMenu *pmnuProxy = nullptr;
};

} // namespace discovery
