/*
 * Builds and drives the dialog that asks the discovery service for connections. It has four
 * panels: status with a spinner, tips shown on failure, an abort/retry button, and proxy settings.
 * startDelay waits and then StartAttempt runs a TPathLoaderThread, which reads its input through
 * GetDataFromThread and reports through SendDataFromThread (accepts the dialog) or
 * SendErrorFromThread (Failed mode). SetShowMode alone sets visibility, enabled state, status text
 * and window height for the three modes. The desktop's proxies may arrive later through
 * takeProxyEnvironment, and ExecuteConnectionDialog copies the answer and the chosen proxy back
 * into ConnectionDialogArgs.
 */
#include "discovery/zlmPathLoaderConnectionFm.h"

#include "discovery/discovery_answer.h"
#include "noticeboard/zlmRichEditURL.h"
#include "platform/dialog_form.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace discovery {

namespace {

constexpr int kDialogWidth = 420;
constexpr int kStatusHeight = 64;
constexpr int kTipsHeight = 228;
constexpr int kActionHeight = 49;
// The panel heights add up to the client height: 64+49=113 always, plus 228 for the tips on
// failure and 127 for the proxy panel when it shows, so a failure with proxy settings gives 468.
constexpr int kProxyHeight = 127;
constexpr int kImageSize = 32;
// Used when there is no delay: the attempt still starts from a timer, so it starts only once the
// dialog's event loop runs.
constexpr int kStartWithoutDelayMs = 100;
constexpr int kSpinnerSteps = 12;
// Twelve steps at 80 ms each make a full turn of the spinner in 960 ms.
constexpr int kSpinnerIntervalMs = 80;
// Hints stay up for as long as the mouse rests on them: the remedies and the proxy
// explanation take a while to read.
constexpr int kHintShowMs = 999999;
// The group box explains "прокси" only over that word of its caption.
const QRect kProxyWordArea(64, 4, 37, 9);

const QString kConnectingText = u"Идет соединение с ЗЕЛМ"_s;
const QString kStoppedText = u"Соединение прервано пользователем"_s;
const QString kRefusedText = u"Ошибка обработки запроса на подключение"_s;
const QString kFailedText = u"Ошибка соединения"_s;
const QString kNoProxyCaption = u"без прокси"_s;
const QString kSupportRemedy = u"* Свяжитесь со службой технической поддержки."_s;

// A ring of dots, the brightest at `step`: turned step by step it shows that work goes on.
QPixmap spinnerPicture(int step, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels and tagged with the ratio, so it paints at 32 logical
    // pixels on any screen.
    QPixmap picture(QSize(kImageSize, kImageSize) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kImageSize / 2.0, kImageSize / 2.0);
    for (int i = 0; i < kSpinnerSteps; ++i) {
        // age counts how many steps a dot trails the bright one. With step 3, dot 1 has age 2 and
        // alpha 1-0.8*2/12≈0.87, while dot 4 has age 11 and alpha ≈0.27.
        const int age = (step - i + kSpinnerSteps) % kSpinnerSteps;
        QColor colour(0x1f, 0x6f, 0xc5);
        colour.setAlphaF(1.0 - 0.8 * age / kSpinnerSteps);
        // Angle 0 is at the top and x=sin, y=-cos runs clockwise on screen (dot 3 sits at the
        // right). The radius 11.5 plus the dot's 2.6 stays inside the 16-pixel half size.
        const qreal angle = 2 * M_PI * i / kSpinnerSteps;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(11.5 * std::sin(angle), -11.5 * std::cos(angle)), 2.6, 2.6);
    }
    return picture;
}

QPixmap standardPicture(QStyle::StandardPixmap which, const QWidget *widget)
{
    return widget->style()->standardIcon(which, nullptr, widget).pixmap(QSize(kImageSize, kImageSize),
                                                                       widget->devicePixelRatioF());
}

QLabel *makeImage(QWidget *parent, const QString &name)
{
    auto *image = new QLabel(parent);
    image->setObjectName(name);
    // Vertically centred in the status panel: (64-32)/2 = 16.
    image->setGeometry(16, (kStatusHeight - kImageSize) / 2, kImageSize, kImageSize);
    return image;
}

QLineEdit *makeEdit(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QLineEdit *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // The label takes its buddy's top and height, so both sit on one row.
    label->setGeometry(12, buddy->y(), 92, buddy->height());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QWidget *makePanel(QWidget *parent, const QString &name, int height)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(name);
    // The size is fixed so that the panels' heights sum exactly to what SetShowMode computes.
    panel->setFixedSize(kDialogWidth, height);
    return panel;
}

// A value put into the prepared mail: percent-encoded so that a "&", "#", "%" or a line
// break in a server's message cannot end the body or break the link.
QString mailValue(const QString &value)
{
    // Characters in the second argument and the unreserved ones stay literal; everything else is
    // encoded, so "a&b c" becomes "a%26b%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "/:@[]{}()'*,;!$"));
}

} // namespace

// Keeps the window's middle where it was and then clamps it into the work area. Taking oldTop 100,
// oldHeight 200, newHeight 400 gives top 0, which a work area starting at 40 raises to 40. The
// bottom test uses bottom()+1 because QRect::bottom is the last row. If the window is taller than
// the work area, the bottom clamp runs last and wins.
int centredTopInWorkArea(int oldTop, int oldHeight, int newHeight, const QRect &workArea)
{
    int top = oldTop + (oldHeight - newHeight) / 2;
    if (top < workArea.top())
        top = workArea.top();
    if (top + newHeight > workArea.bottom() + 1)
        top = workArea.bottom() + 1 - newHeight;
    return top;
}

// Without proxy settings only the support line is offered. Codes -1, 400, 403, 404 and 500 point
// to support, 407 to the proxy settings, and 503 to waiting. Every other code, 0 included, gets
// the general network checklist, whose lines are joined by CRLF. FillTips replaces %URL% and
// %MAIL%.
QString remedyText(int errorCode, bool allowSetProxy)
{
    if (!allowSetProxy)
        return kSupportRemedy;
    switch (errorCode) {
    case 400:
    case 403:
    case 404:
    case 500:
    case -1:
        return u"* Свяжитесь со службой технической поддержки. (%MAIL%)"_s;
    case 407:
        return u"* Проверьте настройки прокси-сервера"_s;
    case 503:
        return u"* Повторите попытку через несколько минут"_s;
    default:
        return u"* Проверьте Ваше соединение с Интернет\r\n"
               u"* Если соединение с Интернет осуществляется через прокси-сервер, проверьте настройки "
               u"прокси-сервера (обратитесь к Вашему техническому специалисту)\r\n"
               u"* Проверьте из браузера доступность адреса %URL%\r\n"
               u"* Если у Вас включен файрвол(брандмауэр) или установлен антивирус, проверьте, не блокируют "
               u"ли они соединение данного приложения с адресом %URL%"_s;
    }
}

// The build calls run in order: offerProxies needs the menu from buildProxyMenu and the proxies
// taken from environment.
TfmPathLoaderConnection::TfmPathLoaderConnection(const ProxyEnvironment &environment, QWidget *parent)
    : QDialog(parent), FSystemProxy(environment.systemProxy), FDefaultProxy(environment.defaultProxy),
      m_openUrl(environment.openUrl)
{
    setObjectName(u"fmPathLoaderConnection"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(platform::formFont());

    buildStatusPanel();
    buildTipsPanel();
    buildActionPanel();
    buildProxyPanel();
    buildProxyMenu();
    offerProxies(environment.browser);
    platform::keepOpenOnEscape(*this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch sits between the action panel and the proxy panel, so the proxy panel stays at
    // the bottom when the tips are hidden.
    for (QWidget *panel : {pnlStatus, pnlTips, pnlAction})
        layout->addWidget(panel);
    layout->addStretch();
    layout->addWidget(pnlProxy);

    // These heights are recorded once for SetShowMode, which adds them up for each mode.
    FAlwaysVisiblePartHeight = pnlStatus->height() + pnlAction->height();
    FTipsHeight = pnlTips->height();
    FProxyHeight = pnlProxy->height();

    tmrDelay = new QTimer(this);
    tmrDelay->setObjectName(u"tmrDelay"_s);
    tmrDelay->setSingleShot(true);
    tmrDelay->setInterval(kStartWithoutDelayMs);
    connect(tmrDelay, &QTimer::timeout, this, &TfmPathLoaderConnection::tmrDelayTimer);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(kSpinnerIntervalMs);
    connect(m_spinnerTimer, &QTimer::timeout, this, &TfmPathLoaderConnection::advanceSpinner);

    // The start size holds only status and action; startDelay's SetShowMode sets the real size
    // before the dialog shows.
    setFixedSize(kDialogWidth, FAlwaysVisiblePartHeight);
}

TfmPathLoaderConnection::~TfmPathLoaderConnection()
{
    // A running attempt is told to abort before the dialog's members are destroyed.
    abortAttempt();
}

void TfmPathLoaderConnection::buildStatusPanel()
{
    pnlStatus = makePanel(this, u"pnlStatus"_s, kStatusHeight);
    imgConnection = makeImage(pnlStatus, u"imgConnection"_s);
    // The three images share one spot; SetShowMode shows just one of them.
    imgConnection->setPixmap(spinnerPicture(0, devicePixelRatioF()));
    imgAbort = makeImage(pnlStatus, u"imgAbort"_s);
    imgAbort->setPixmap(standardPicture(QStyle::SP_MessageBoxWarning, this));
    imgError = makeImage(pnlStatus, u"imgError"_s);
    imgError->setPixmap(standardPicture(QStyle::SP_MessageBoxCritical, this));

    lblStatus = new QLabel(u"Статус"_s, pnlStatus);
    lblStatus->setObjectName(u"lblStatus"_s);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont bold = font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    // The text starts at 64, right of the image (16 margin + 32 image + 16 gap).
    lblStatus->setGeometry(64, 8, kDialogWidth - 64 - 16, kStatusHeight - 16);
}

void TfmPathLoaderConnection::buildTipsPanel()
{
    pnlTips = makePanel(this, u"pnlTips"_s, kTipsHeight);
    redtTips = new noticeboard::TRichEditURL(pnlTips);
    redtTips->setObjectName(u"redtTips"_s);
    redtTips->setGeometry(3, 0, pnlTips->width() - 6, pnlTips->height());
    redtTips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redtTips->setFrameShape(QFrame::StyledPanel);
    // Link clicks in the tips go to redtTipsURLClick, which decides how each one is opened.
    connect(redtTips, &noticeboard::TRichEditURL::OnURLClick, this, &TfmPathLoaderConnection::redtTipsURLClick);
}

void TfmPathLoaderConnection::buildActionPanel()
{
    pnlAction = makePanel(this, u"pnlAction"_s, kActionHeight);
    // Both buttons share one centred spot at x=130; SetShowMode shows Abort only while connecting
    // and Try again otherwise.
    const QRect buttonPlace((kDialogWidth - 160) / 2, 12, 160, 25);
    btnAbort = new QPushButton(u"Прервать"_s, pnlAction);
    btnAbort->setObjectName(u"btnAbort"_s);
    btnAbort->setGeometry(buttonPlace);
    btnTryAgain = new QPushButton(u"Попробовать снова"_s, pnlAction);
    btnTryAgain->setObjectName(u"btnTryAgain"_s);
    btnTryAgain->setGeometry(buttonPlace);
    for (QPushButton *button : {btnAbort, btnTryAgain})
        button->setAutoDefault(false);
    // The action comes before the proxy fields below it.
    setTabOrder(btnAbort, btnTryAgain);
    connect(btnAbort, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnAbortClick);
    connect(btnTryAgain, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnTryAgainClick);
}

void TfmPathLoaderConnection::buildProxyPanel()
{
    pnlProxy = makePanel(this, u"pnlProxy"_s, kProxyHeight);
    gbProxy = new QGroupBox(u"Настройка прокси для доступа в Интернет"_s, pnlProxy);
    gbProxy->setObjectName(u"gbProxy"_s);
    gbProxy->setGeometry(8, 0, kDialogWidth - 16, kProxyHeight - 8);
    gbProxy->setToolTip(u"Прокси – промежуточный компьютер, который является посредником между\r\n"
                        u"Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\r\n"
                        u"в Интернет. Прокси их обрабатывает, и результаты передает Вам."_s);

    const int editLeft = 110;
    // The group box is 404 wide, so editWidth is 404-110-12 = 282. The server field takes 250,
    // leaving room for the 28-wide import button at x=364.
    const int editWidth = gbProxy->width() - editLeft - 12;
    edtProxyServer = makeEdit(gbProxy, u"edtProxyServer"_s, QRect(editLeft, 26, editWidth - 32, 22));
    edtProxyServer->setToolTip(u"Если не заполнено, берется системный прокси (из настроек рабочего стола)"_s);
    btnImportProxy = new QPushButton(u"..."_s, gbProxy);
    btnImportProxy->setObjectName(u"btnImportProxy"_s);
    btnImportProxy->setGeometry(editLeft + editWidth - 28, 26, 28, 22);
    btnImportProxy->setAutoDefault(false);
    btnImportProxy->setToolTip(u"Импорт настроек прокси из браузера"_s);
    connect(btnImportProxy, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnImportProxyClick);

    edtProxyUser = makeEdit(gbProxy, u"edtProxyUser"_s, QRect(editLeft, 56, editWidth, 22));
    edtProxyPassword = makeEdit(gbProxy, u"edtProxyPassword"_s, QRect(editLeft, 86, editWidth, 22));
    edtProxyPassword->setEchoMode(QLineEdit::Password);
    // textEdited fires only on user edits, not on setText, so this flag marks proxies the user
    // typed.
    connect(edtProxyServer, &QLineEdit::textEdited, this, [this] { m_proxyTyped = true; });

    lblProxyServer = makeLabel(gbProxy, u"lblProxyServer"_s, u"Сервер:порт"_s, edtProxyServer);
    lblProxyUser = makeLabel(gbProxy, u"lblProxyUser"_s, u"Пользователь"_s, edtProxyUser);
    lblProxyPassword = makeLabel(gbProxy, u"lblProxyPassword"_s, u"Пароль"_s, edtProxyPassword);

    // Each label names its field, for screen readers and Alt keys alike; the import button
    // has only "..." to say.
    lblProxyServer->setBuddy(edtProxyServer);
    lblProxyUser->setBuddy(edtProxyUser);
    lblProxyPassword->setBuddy(edtProxyPassword);
    edtProxyServer->setAccessibleName(lblProxyServer->text());
    edtProxyUser->setAccessibleName(lblProxyUser->text());
    edtProxyPassword->setAccessibleName(lblProxyPassword->text());
    btnImportProxy->setAccessibleName(btnImportProxy->toolTip());
    // Tab follows the fields from the top, the import button beside the server it fills.
    setTabOrder(edtProxyServer, btnImportProxy);
    setTabOrder(btnImportProxy, edtProxyUser);
    setTabOrder(edtProxyUser, edtProxyPassword);

    // These three widgets get their tooltips from eventFilter, with a long display time and a
    // limited area.
    for (QWidget *hinted : {static_cast<QWidget *>(gbProxy), static_cast<QWidget *>(edtProxyServer),
                            static_cast<QWidget *>(btnImportProxy)})
        hinted->installEventFilter(this);
}

void TfmPathLoaderConnection::buildProxyMenu()
{
    pmnuProxy = new QMenu(this);
    pmnuProxy->setObjectName(u"pmnuProxy"_s);
    struct Item
    {
        const char16_t *name;
        int tag;
        const char16_t *caption;
        const char16_t *icon;
    };
    // The tags equal BrowserIndex values; tag 0 doubles as the system proxy item.
    static constexpr Item kItems[] = {
        {u"miFirefox", 1, u"Mozilla Firefox", u"firefox"},
        {u"miOpera", 2, u"Opera", u"opera"},
        {u"miChrome", 3, u"Google Chrome", u"google-chrome"},
        {u"miSafari", 4, u"Apple Safari", u"safari"},
        {u"miIE", 0, u"Internet Explorer", u"preferences-system-network-proxy"},
    };
    for (const Item &item : kItems) {
        QAction *action = pmnuProxy->addAction(QIcon::fromTheme(QString::fromUtf16(item.icon)),
                                               QString::fromUtf16(item.caption));
        action->setObjectName(QString::fromUtf16(item.name));
        // The tag stored here is what offerProxies and pmnuProxyItemClick read back.
        action->setData(item.tag);
    }
    connect(pmnuProxy, &QMenu::triggered, this, &TfmPathLoaderConnection::pmnuProxyItemClick);
}

void TfmPathLoaderConnection::offerProxies(BrowserIndex browser)
{
    // Taking browser Chrome (3), only the Chrome item and the system item (tag 0) stay visible.
    // With Other or InternetExplorer only the system item shows. Each item's text becomes the
    // proxy it would fill in rather than the browser's name.
    for (QAction *action : pmnuProxy->actions()) {
        const int tag = action->data().toInt();
        // The system proxy is always offered; a browser's own only for the default browser.
        action->setVisible(tag == 0 || tag == int(browser));
        const QString proxy = tag == 0 ? FSystemProxy : FDefaultProxy;
        action->setText(proxy.isEmpty() ? kNoProxyCaption : proxy);
    }
}

void TfmPathLoaderConnection::takeProxyEnvironment(const QFuture<ProxyEnvironment> &detection)
{
    // Replacing the watcher drops any earlier detection, so its finished signal can no longer
    // apply a result.
    delete m_detection;
    // A child of the dialog: destroyed with it, it drops a result that comes too late.
    m_detection = new QFutureWatcher<ProxyEnvironment>(this);
    connect(m_detection, &QFutureWatcherBase::finished, this, [this] {
        const QFuture<ProxyEnvironment> detected = m_detection->future();
        // A cancelled detection, or one with no result, leaves the current environment in place.
        if (!detected.isCanceled() && detected.resultCount() > 0)
            applyProxyEnvironment(detected.result());
    });
    m_detection->setFuture(detection);
}

// Only proxies and browser are taken; m_openUrl stays as the constructor set it.
void TfmPathLoaderConnection::applyProxyEnvironment(const ProxyEnvironment &environment)
{
    // Say setArguments filled the field with an empty system proxy and detection then reports
    // "proxy:3128": the field follows unless the user typed. A field preset from args.Proxy
    // differs from the old system proxy and stays.
    const QString knownSystemProxy = FSystemProxy;
    FSystemProxy = environment.systemProxy;
    FDefaultProxy = environment.defaultProxy;
    offerProxies(environment.browser);
    // The field left at the system proxy follows what the desktop turned out to have; what
    // the user typed is theirs.
    if (!m_proxyTyped && edtProxyServer->text() == knownSystemProxy)
        edtProxyServer->setText(FSystemProxy);
}

void TfmPathLoaderConnection::setArguments(const ConnectionDialogArgs &args)
{
    setWindowTitle(args.Caption);
    FAllowSetProxy = args.AllowSetProxy;
    FSoftwareID = args.SoftwareID;
    FMenuID = args.MenuID;
    m_supportMail = args.SupportMail;
    // Lines as a string list takes them: a final line break adds no empty URL.
    FPathLoaderURL = menuLines(args.PathLoaderURL);
    // With no saved proxy the field shows the system proxy known so far; effectiveProxy turns that
    // value back into an empty one.
    edtProxyServer->setText(args.Proxy.isEmpty() ? FSystemProxy : args.Proxy);
    edtProxyUser->setText(args.ProxyUserName);
    edtProxyPassword->setText(args.ProxyPassword);
}

void TfmPathLoaderConnection::startDelay(int delaySeconds)
{
    SetShowMode(Connecting);
    // Delay 3 with proxy setting allowed waits 3000 ms, giving time to change the proxy first.
    // With setting disallowed or delay 0 the wait is 100 ms.
    tmrDelay->setInterval(FAllowSetProxy && delaySeconds > 0 ? delaySeconds * 1000 : kStartWithoutDelayMs);
    tmrDelay->start();
}

void TfmPathLoaderConnection::setStatusMessage(const QString &message)
{
    FStatusMessage = message;
    lblStatus->setText(message);
}

// A field equal to the system proxy means "use the system's", sent as empty; anything else, even
// an empty field when a system proxy exists, is sent as typed.
QString TfmPathLoaderConnection::effectiveProxy() const
{
    const QString proxy = edtProxyServer->text();
    return proxy == FSystemProxy ? QString() : proxy;
}

QString TfmPathLoaderConnection::proxyUserName() const
{
    return edtProxyUser->text();
}

QString TfmPathLoaderConnection::proxyPassword() const
{
    return edtProxyPassword->text();
}

void TfmPathLoaderConnection::tmrDelayTimer()
{
    tmrDelay->stop();
    StartAttempt();
}

void TfmPathLoaderConnection::StartAttempt()
{
    FMenuList.clear();
    FPathList.clear();
    // The error code is reset too, because SetShowMode reads it to decide whether the proxy fields
    // are editable.
    FErrorCode = 0;
    FErrorMessage.clear();
    InProcess = true;
    // The thread gets three callbacks: one to read the input and two to report an answer or an
    // error.
    m_thread = TPathLoaderThread::start(
        this, [this] { return GetDataFromThread(); },
        [this](const QString &menu, const QString &paths) { SendDataFromThread(menu, paths); },
        [this](const QString &message, int code) { SendErrorFromThread(message, code); });
}

void TfmPathLoaderConnection::abortAttempt()
{
    // Stopping the timer too means closing during the delay never starts an attempt.
    tmrDelay->stop();
    if (InProcess && m_thread)
        m_thread->abort();
    m_thread = nullptr;
    InProcess = false;
}

PathLoaderInput TfmPathLoaderConnection::GetDataFromThread() const
{
    PathLoaderInput input;
    // The fields are read at each attempt, so Try again uses the proxy as edited after a failure.
    input.PathLoaderURL = FPathLoaderURL.join(u'\n');
    input.Proxy = effectiveProxy();
    input.ProxyUserName = edtProxyUser->text();
    input.ProxyPassword = edtProxyPassword->text();
    input.SoftwareID = FSoftwareID;
    input.MenuID = FMenuID;
    return input;
}

void TfmPathLoaderConnection::SendDataFromThread(const QString &MenuList, const QString &PathList)
{
    // Clearing the thread first keeps abortAttempt, run later by the destructor, from aborting a
    // finished attempt; accept ends exec with Accepted.
    InProcess = false;
    m_thread = nullptr;
    FMenuList = MenuList;
    FPathList = PathList;
    accept();
}

void TfmPathLoaderConnection::SendErrorFromThread(const QString &ErrorMessage, int ErrorCode)
{
    InProcess = false;
    m_thread = nullptr;
    FErrorCode = ErrorCode;
    // Code 407 with "Proxy Authentication Required" becomes "(407) Proxy Authentication Required";
    // codes 0 and -1 keep the message as is.
    FErrorMessage = ErrorCode > 0 ? u"("_s + QString::number(ErrorCode) + u") "_s + ErrorMessage : ErrorMessage;
    SetShowMode(Failed);
}

void TfmPathLoaderConnection::btnAbortClick()
{
    abortAttempt();
    SetShowMode(Stopped);
}

void TfmPathLoaderConnection::btnTryAgainClick()
{
    SetShowMode(Connecting);
    StartAttempt();
}

void TfmPathLoaderConnection::reject()
{
    // Closing the window abandons a running attempt as the abort button does.
    abortAttempt();
    m_spinnerTimer->stop();
    QDialog::reject();
}

void TfmPathLoaderConnection::SetShowMode(int mode)
{
    FShowMode = mode;
    imgConnection->setVisible(mode == Connecting);
    imgAbort->setVisible(mode == Stopped);
    imgError->setVisible(mode == Failed);
    btnAbort->setVisible(mode == Connecting);
    btnTryAgain->setVisible(mode != Connecting);
    if (mode == Connecting)
        m_spinnerTimer->start();
    else
        m_spinnerTimer->stop();

    // The proxy fields can be edited only when no attempt runs, setting is allowed, and the last
    // error was not -1.
    const bool proxyEditable = mode != Connecting && FAllowSetProxy && FErrorCode != -1;
    for (QWidget *control : std::initializer_list<QWidget *>{edtProxyServer, edtProxyUser, edtProxyPassword,
                                                             lblProxyServer, lblProxyUser, lblProxyPassword,
                                                             btnImportProxy})
        control->setEnabled(proxyEditable);

    switch (mode) {
    case Connecting:
        setStatusMessage(kConnectingText);
        break;
    case Stopped:
        setStatusMessage(kStoppedText);
        break;
    // Failed, and any mode other than Connecting or Stopped, fills the tips.
    default:
        FillTips();
        setStatusMessage(FErrorCode == -1 ? kRefusedText : kFailedText);
        break;
    }

    // Stopped with proxy settings gives 113+127 = 240; Failed without them gives 113+228 = 341.
    const bool proxyShown = mode != Connecting && FAllowSetProxy;
    int clientHeight = FAlwaysVisiblePartHeight;
    if (mode == Failed)
        clientHeight += FTipsHeight;
    if (proxyShown)
        clientHeight += FProxyHeight;
    pnlTips->setVisible(mode == Failed);
    pnlProxy->setVisible(proxyShown);
    placeForHeight(clientHeight);
}

void TfmPathLoaderConnection::placeForHeight(int clientHeight)
{
    // The frame height is measured before resizing, because the new frame is placed by the old
    // one's middle.
    const QRect oldFrame = frameGeometry();
    const int frameExtra = oldFrame.height() - height();
    setFixedSize(kDialogWidth, clientHeight);
    // A hidden dialog is only resized; runConnectionDialog centres it after startDelay has set its
    // first size.
    if (!isVisible())
        return;
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    // The whole window, frame included, keeps its middle and stays inside the work area.
    move(oldFrame.left(), centredTopInWorkArea(oldFrame.top(), oldFrame.height(), clientHeight + frameExtra,
                                               where->availableGeometry()));
}

void TfmPathLoaderConnection::centreOnScreen()
{
    platform::centreOnScreen(*this);
}

void TfmPathLoaderConnection::FillTips()
{
    redtTips->clear();
    redtTips->appendBoldLine(u"Ошибка:"_s);
    redtTips->appendLine(FErrorMessage);
    redtTips->appendLine(QString());
    redtTips->appendBoldLine(u"Рекомендации по устранению:"_s);

    QString firstUrl;
    // Only the first non-blank URL goes into %URL%, trimmed.
    for (const QString &url : FPathLoaderURL) {
        if (!url.trimmed().isEmpty()) {
            firstUrl = url.trimmed();
            break;
        }
    }
    QString remedy = remedyText(FErrorCode, FAllowSetProxy);
    remedy.replace(u"%URL%"_s, firstUrl);
    // %MAIL% becomes a mailto: link, which redtTipsURLClick later extends with the error details.
    remedy.replace(u"%MAIL%"_s, u"mailto:"_s + m_supportMail);
    redtTips->appendLine(remedy);
    // The cursor returns to the start so the tips show from the error line down.
    redtTips->moveCursor(QTextCursor::Start);
}

// Appends a subject and a body to the clicked mailto link: error, time, application name, title,
// IDs and every discovery URL, one per CRLF. With SoftwareID "X" and MenuID "M" the ID line reads
// "ID%20=%20X%20:%20M".
QString TfmPathLoaderConnection::preparedMailLink(const QString &mailLink) const
{
    const QString crlf = u"%0D%0A"_s;
    QString id = mailValue(FSoftwareID);
    if (!FMenuID.isEmpty())
        id += u" : "_s + mailValue(FMenuID);
    const QString now = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    const QString application = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    QString message = u"?subject=PathLoader Error&Body=Error message: "_s + mailValue(FErrorMessage) + crlf
                      + u"Time = "_s + mailValue(now) + crlf + u"Application = "_s + mailValue(application) + crlf
                      + u"Title = "_s + mailValue(windowTitle()) + crlf + u"ID = "_s + id + crlf;
    for (int i = 0; i < FPathLoaderURL.size(); ++i)
        message += u"URL["_s + QString::number(i) + u"] = "_s + mailValue(FPathLoaderURL[i]) + crlf;
    // The encoded values hold no spaces any more; this replaces those of the fixed text.
    message.replace(u' ', u"%20"_s);
    return mailLink + message;
}

void TfmPathLoaderConnection::redtTipsURLClick(const QString &link)
{
    // With no opener every link is ignored; the opener itself decides which schemes may open.
    if (!m_openUrl)
        return;
    // Only links that already carry the mailto scheme get the error details appended.
    if (link.toLower().startsWith(u"mailto:"_s)) {
        m_openUrl(QUrl(preparedMailLink(link)));
        return;
    }
    // What the desktop would make of a link typed without its scheme.
    QString full = link;
    if (link.startsWith(u"www."_s, Qt::CaseInsensitive))
        full = u"http://"_s + link;
    else if (!link.contains(u':') && link.contains(u'@'))
        full = u"mailto:"_s + link;
    m_openUrl(QUrl(full));
}

void TfmPathLoaderConnection::btnImportProxyClick()
{
    pmnuProxy->popup(QCursor::pos());
}

void TfmPathLoaderConnection::pmnuProxyItemClick(QAction *item)
{
    const bool system = item->data().toInt() == 0;
    // Tag 0 (system) fills in the system proxy and every other item the default browser's proxy.
    edtProxyServer->setText(system ? FSystemProxy : FDefaultProxy);
    // Choosing the system proxy leaves the field to follow the desktop; another is a choice.
    m_proxyTyped = !system;
}

void TfmPathLoaderConnection::advanceSpinner()
{
    // The step wraps from 11 back to 0.
    m_spinnerStep = (m_spinnerStep + 1) % kSpinnerSteps;
    imgConnection->setPixmap(spinnerPicture(m_spinnerStep, devicePixelRatioF()));
}

bool TfmPathLoaderConnection::eventFilter(QObject *watched, QEvent *event)
{
    // Only tooltip events are taken over; widgets without a tooltip keep the usual handling.
    if (event->type() != QEvent::ToolTip)
        return QDialog::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    auto *help = static_cast<QHelpEvent *>(event);
    if (!widget || widget->toolTip().isEmpty())
        return QDialog::eventFilter(watched, event);
    if (widget == gbProxy) {
        // Over the group box the hint shows only inside the caption word's small rectangle;
        // elsewhere the event is consumed and no tip appears.
        if (!kProxyWordArea.contains(help->pos())) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // Passing a rectangle makes the tip close once the mouse leaves it.
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, kProxyWordArea, kHintShowMs);
        return true;
    }
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, widget->rect(), kHintShowMs);
    return true;
}

namespace {

// Runs the dialog; `prepare` gives it what it needs of the desktop before it shows.
bool runConnectionDialog(ConnectionDialogArgs &args, const ProxyEnvironment &environment, QWidget *owner,
                         const std::function<void(TfmPathLoaderConnection &)> &prepare)
{
    // These are cleared first so a false return carries no answer from an earlier call.
    args.Menu.clear();
    args.Paths.clear();
    args.ErrorText.clear();

    // A dialog without a shown owner is a window of its own, with its own task bar entry.
    QWidget *parent = owner && owner->isVisible() ? owner : nullptr;
    // The dialog lives on the stack; its detection watcher, a child, goes with it.
    TfmPathLoaderConnection dialog(environment, parent);
    if (prepare)
        prepare(dialog);
    dialog.setArguments(args);
    // startDelay sets Connecting mode and the first size, so the centring below uses the real
    // height.
    dialog.startDelay(args.Delay);

    dialog.centreOnScreen();

    // Only SendDataFromThread accepts the dialog, so an accepted dialog always carries an answer.
    if (dialog.exec() == QDialog::Accepted) {
        args.Menu = dialog.menuList();
        args.Paths = dialog.pathList();
        args.Proxy = dialog.effectiveProxy();
        args.ProxyUserName = dialog.proxyUserName();
        args.ProxyPassword = dialog.proxyPassword();
        return true;
    }
    // Error text is passed back only if the dialog was closed after a failure; after an abort or
    // during an attempt it stays empty.
    if (dialog.showMode() == TfmPathLoaderConnection::Failed)
        args.ErrorText = dialog.errorMessage();
    return false;
}

} // namespace

bool ExecuteConnectionDialog(ConnectionDialogArgs &args, const ProxyEnvironment &environment, QWidget *owner)
{
    return runConnectionDialog(args, environment, owner, {});
}

bool ExecuteConnectionDialog(ConnectionDialogArgs &args, const QFuture<ProxyEnvironment> &detection, QWidget *owner)
{
    // Until detection ends, the proxies are empty and the browser is Other, so the menu offers
    // only the system item as "без прокси". The opener is set here because applyProxyEnvironment
    // does not take one.
    ProxyEnvironment unknown;
    unknown.openUrl = desktopLinkOpener();
    return runConnectionDialog(args, unknown, owner,
                               [&detection](TfmPathLoaderConnection &dialog) { dialog.takeProxyEnvironment(detection); });
}

} // namespace discovery
