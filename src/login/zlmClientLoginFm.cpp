#include "login/zlmClientLoginFm.h"

#include "platform/dialog_form.h"
#include "platform/message_box.h"
#include "platform/tcolor.h"
#include "signature/crypto_service_client.h"
#include "signature/zlmSSVCore.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace login {

namespace {

constexpr int kClientWidth = 408;
constexpr int kClientHeight = 384;
constexpr int kCertificatePanelHeight = 139;
constexpr int kIDCardPanelHeight = 126;
constexpr int kPasswordPanelHeight = 67;
constexpr int kDecisionPanelHeight = 54;
constexpr int kDesignItemHeight = 40;
constexpr int kDroppedDownItems = 20;
// What a measured item adds to its wrapped text's height.
constexpr int kItemHeightExtra = 5;
constexpr int kCardReaderSize = 64;

const QColor kPanelGreen(192, 220, 192);
const QColor kPanelSand(248, 236, 215);
const QColor kSilver(192, 192, 192);
const QColor kMaroon(128, 0, 0);

const QString kWaitItem = u"Подождите, мы выбираем подходящие сертификаты..."_s;
// The trailing blank belongs to the text.
const QString kNoCertificateItem = u"Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "_s;
const QString kListFailedItem = u"При поиске сертификатов возникла ошибка :("_s;

// The list index of the container a combo item stands for (its user data); hint items
// carry none.
constexpr int kContainerIndexRole = Qt::UserRole;

QColor windowColour()
{
    return platform::colorFromTColor(platform::clWindow);
}

QColor windowTextColour()
{
    return platform::colorFromTColor(platform::clWindowText);
}

// The background of an input field (and the face of a non-editable combo).
void setFieldColour(QWidget *field, const QColor &colour)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    field->setPalette(palette);
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QFrame *makePanel(QWidget *parent, const QString &name, const QColor &colour)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    if (colour.isValid()) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, colour);
        panel->setPalette(palette);
        panel->setAutoFillBackground(true);
    }
    return panel;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const QString &name, const QRect &geometry, bool masked)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QRadioButton *makeRadio(QWidget *parent, const QString &name, const QString &text)
{
    auto *radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    radio->setGeometry(8, 6, kClientWidth - 16, 20);
    setTextColour(radio, kMaroon);
    return radio;
}

void makeBold(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// A card reader with a card half inserted: coloured when usable, grey when not.
QPixmap cardReaderPicture(bool enabled, qreal devicePixelRatio)
{
    QPixmap picture(QSize(kCardReaderSize, kCardReaderSize) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor body = enabled ? QColor(60, 64, 72) : QColor(150, 150, 150);
    const QColor card = enabled ? QColor(40, 110, 200) : QColor(200, 200, 200);
    const QColor chip = enabled ? QColor(230, 190, 60) : QColor(170, 170, 170);
    const QColor light = enabled ? QColor(40, 200, 70) : QColor(120, 120, 120);

    // The card stands out of the reader's slot.
    painter.setPen(QPen(body.darker(130), 1));
    painter.setBrush(card);
    painter.drawRoundedRect(QRectF(18, 4, 28, 36), 3, 3);
    painter.setBrush(chip);
    painter.drawRoundedRect(QRectF(24, 10, 9, 7), 1.5, 1.5);

    // The reader's body with its slot and its light.
    QPainterPath reader;
    reader.addRoundedRect(QRectF(6, 30, 52, 28), 6, 6);
    painter.setBrush(body);
    painter.drawPath(reader);
    painter.setPen(Qt::NoPen);
    painter.setBrush(body.darker(160));
    painter.drawRect(QRectF(14, 32, 36, 3));
    painter.setBrush(light);
    painter.drawEllipse(QPointF(48, 48), 3, 3);
    return picture;
}

QIcon standardIcon(const QWidget *widget, QStyle::StandardPixmap which)
{
    return widget->style()->standardIcon(which, nullptr, widget);
}

// Holds the edit mode for a scope, so that a failure cannot leave the form stuck in it.
class EditModeScope
{
public:
    explicit EditModeScope(bool &flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~EditModeScope() { m_flag = m_previous; }
    EditModeScope(const EditModeScope &) = delete;
    EditModeScope &operator=(const EditModeScope &) = delete;

private:
    bool &m_flag;
    bool m_previous;
};

// Lets the window paint what has just changed, without taking the user's clicks meanwhile.
void letWindowPaint()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

// ---- the certificate list's items ----

CertificateItemDelegate::CertificateItemDelegate(QComboBox *combo)
    : QStyledItemDelegate(combo), m_combo(combo)
{
}

QSize CertificateItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = m_combo->width();
    const QRect wrapped = QFontMetrics(m_combo->font())
                              .boundingRect(QRect(0, 0, width, 0x3FFFFFFF), Qt::AlignCenter | Qt::TextWordWrap,
                                            index.data(Qt::DisplayRole).toString());
    return QSize(width, wrapped.height() + kItemHeightExtra);
}

void CertificateItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(m_combo->font());
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// ---- the dialog ----

TfmClientLogin::TfmClientLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fmClientLogin"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setFont(platform::formFont());

    buildCertificatePanel();
    buildIDCardPanel();
    buildPasswordPanel();
    buildDecisionPanel();

    // Stacked from the top, the decision bar at the bottom of the client area.
    PanelLoginByEDS->setGeometry(0, 0, kClientWidth, kCertificatePanelHeight);
    PanelLoginByIDCard->setGeometry(0, PanelLoginByEDS->geometry().bottom() + 1, kClientWidth, kIDCardPanelHeight);
    PanelLoginByPassword->setGeometry(0, PanelLoginByIDCard->geometry().bottom() + 1, kClientWidth,
                                      kPasswordPanelHeight);
    PanelDecision->setGeometry(0, kClientHeight - kDecisionPanelHeight, kClientWidth, kDecisionPanelHeight);
    PanelDecision->raise();

    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->addButton(RadioButtonLoginByPassword, lmPassword);
    m_modeButtons->addButton(RadioButtonLoginByEDS, lmEDS);
    m_modeButtons->addButton(RadioButtonLoginByIDCard, lmIDCard);
    connect(m_modeButtons, &QButtonGroup::idClicked, this, [this](int id) { RadioButtonClick(TLoginMode(id)); });
    RadioButtonLoginByEDS->setChecked(true);

    setKeyboardOrder();
    setFixedSize(kClientWidth, kClientHeight);
}

// Tab follows the panels from the top: each way of logging in with its own fields, then the
// two buttons. A label names the field it stands by, for screen readers and Alt keys alike.
void TfmClientLogin::setKeyboardOrder()
{
    LabelLoginByEDSCertificateID->setBuddy(ComboBoxLoginByEDSCertificateID);
    LabelLoginByEDSCertificatePassword->setBuddy(EditLoginByEDSCertificatePassword);
    LabelLoginByPasswordUserName->setBuddy(EditLoginByPasswordUserName);
    LabelLoginByPasswordUserPassword->setBuddy(EditLoginByPasswordUserPassword);
    ComboBoxLoginByEDSCertificateID->setAccessibleName(LabelLoginByEDSCertificateID->text());
    EditLoginByEDSCertificatePassword->setAccessibleName(LabelLoginByEDSCertificatePassword->text());
    EditLoginByPasswordUserName->setAccessibleName(LabelLoginByPasswordUserName->text());
    EditLoginByPasswordUserPassword->setAccessibleName(LabelLoginByPasswordUserPassword->text());
    ButtonRefreshCertificateList->setAccessibleName(ButtonRefreshCertificateList->toolTip());

    QWidget *const order[] = {RadioButtonLoginByEDS,       ComboBoxLoginByEDSCertificateID,
                              ButtonRefreshCertificateList, EditLoginByEDSCertificatePassword,
                              RadioButtonLoginByIDCard,    RadioButtonLoginByPassword,
                              EditLoginByPasswordUserName, EditLoginByPasswordUserPassword,
                              ButtonLogin,                 ButtonCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

TfmClientLogin::~TfmClientLogin()
{
    stopLogins();
}

void TfmClientLogin::buildCertificatePanel()
{
    PanelLoginByEDS = makePanel(this, u"PanelLoginByEDS"_s, kPanelGreen);
    RadioButtonLoginByEDS = makeRadio(PanelLoginByEDS, u"RadioButtonLoginByEDS"_s,
                                      u"Вход с использованием средств ЭЦП (рекомендовано)"_s);
    LabelLoginByEDSCertificateID = makeLabel(PanelLoginByEDS, u"LabelLoginByEDSCertificateID"_s,
                                             u"Выберите сертификат из списка:"_s, QRect(26, 30, 360, 16));
    makeBold(LabelLoginByEDSCertificateID);

    ComboBoxLoginByEDSCertificateID = new QComboBox(PanelLoginByEDS);
    ComboBoxLoginByEDSCertificateID->setObjectName(u"ComboBoxLoginByEDSCertificateID"_s);
    ComboBoxLoginByEDSCertificateID->setGeometry(26, 50, 326, 26);
    ComboBoxLoginByEDSCertificateID->setMaxVisibleItems(kDroppedDownItems);
    ComboBoxLoginByEDSCertificateID->setMinimumContentsLength(1);
    auto *view = new QListView(ComboBoxLoginByEDSCertificateID);
    view->setUniformItemSizes(false);
    view->setWordWrap(true);
    ComboBoxLoginByEDSCertificateID->setView(view);
    ComboBoxLoginByEDSCertificateID->setItemDelegate(new CertificateItemDelegate(ComboBoxLoginByEDSCertificateID));
    // The text of the closed combo is one line; the list shows it whole.
    ComboBoxLoginByEDSCertificateID->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    view->setMinimumHeight(kDesignItemHeight);
    connect(ComboBoxLoginByEDSCertificateID, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxLoginByEDSCertificateIDChange(); });

    ButtonRefreshCertificateList = new QPushButton(PanelLoginByEDS);
    ButtonRefreshCertificateList->setObjectName(u"ButtonRefreshCertificateList"_s);
    ButtonRefreshCertificateList->setGeometry(358, 50, 26, 26);
    ButtonRefreshCertificateList->setIcon(standardIcon(this, QStyle::SP_BrowserReload));
    ButtonRefreshCertificateList->setToolTip(u"Обновить список сертификатов"_s);
    ButtonRefreshCertificateList->setAutoDefault(false);
    connect(ButtonRefreshCertificateList, &QPushButton::clicked, this, [this] { RefreshCertificatesList(); });

    LabelLoginByEDSCertificatePassword = makeLabel(PanelLoginByEDS, u"LabelLoginByEDSCertificatePassword"_s,
                                                   u"Пароль доступа к личному ключу:"_s, QRect(26, 86, 200, 16));
    EditLoginByEDSCertificatePassword =
        makeEdit(PanelLoginByEDS, u"EditLoginByEDSCertificatePassword"_s, QRect(26, 104, 200, 22), true);
    for (QWidget *hidden : {static_cast<QWidget *>(LabelLoginByEDSCertificatePassword),
                            static_cast<QWidget *>(EditLoginByEDSCertificatePassword)}) {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }
    connect(EditLoginByEDSCertificatePassword, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
}

void TfmClientLogin::buildIDCardPanel()
{
    PanelLoginByIDCard = makePanel(this, u"PanelLoginByIDCard"_s, kPanelGreen);
    RadioButtonLoginByIDCard = makeRadio(PanelLoginByIDCard, u"RadioButtonLoginByIDCard"_s,
                                         u"Вход по ЭЦП ID-карты (рекомендовано)"_s);

    const QRect imagePlace(26, 36, kCardReaderSize, kCardReaderSize);
    ImageCardReader = makeLabel(PanelLoginByIDCard, u"ImageCardReader"_s, {}, imagePlace);
    ImageCardReader->setPixmap(cardReaderPicture(true, devicePixelRatioF()));
    ImageCardReaderDisabled = makeLabel(PanelLoginByIDCard, u"ImageCardReaderDisabled"_s, {}, imagePlace);
    ImageCardReaderDisabled->setPixmap(cardReaderPicture(false, devicePixelRatioF()));
    ImageCardReader->setVisible(false);

    const int left = imagePlace.right() + 14;
    const int width = kClientWidth - left - 8;
    LabelLoginByIDCardHeader =
        makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardHeader"_s, u"Убедитесь, что:"_s, QRect(left, 30, width, 16));
    makeBold(LabelLoginByIDCardHeader);
    LabelLoginByIDCardUL1 = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL1"_s,
                                      u"- считывающее устройство подключено;"_s, QRect(left, 48, width, 16));
    LabelLoginByIDCardUL2 = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL2"_s,
                                      u"- ID-карта вставлена или находится рядом со считывателем"_s,
                                      QRect(left, 64, width, 28));
    // Indented as the list item above, so that it reads as that item's continuation.
    LabelLoginByIDCardUL2Desc = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL2Desc"_s,
                                          u"   (при поддержке бесконтактного способа обмена информацией)"_s,
                                          QRect(left, 92, width, 30));
    for (QLabel *label : {LabelLoginByIDCardUL2, LabelLoginByIDCardUL2Desc}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    QFont italic = LabelLoginByIDCardUL2Desc->font();
    italic.setItalic(true);
    LabelLoginByIDCardUL2Desc->setFont(italic);
}

void TfmClientLogin::buildPasswordPanel()
{
    PanelLoginByPassword = makePanel(this, u"PanelLoginByPassword"_s, kPanelSand);
    RadioButtonLoginByPassword = makeRadio(PanelLoginByPassword, u"RadioButtonLoginByPassword"_s,
                                           u"Вход по логину и паролю (устаревший метод)"_s);
    RadioButtonLoginByPassword->move(8, 4);
    LabelLoginByPasswordUserName = makeLabel(PanelLoginByPassword, u"LabelLoginByPasswordUserName"_s,
                                             u"Имя пользователя:"_s, {});
    EditLoginByPasswordUserName = makeEdit(PanelLoginByPassword, u"EditLoginByPasswordUserName"_s, {}, false);
    LabelLoginByPasswordUserPassword =
        makeLabel(PanelLoginByPassword, u"LabelLoginByPasswordUserPassword"_s, u"Пароль:"_s, {});
    EditLoginByPasswordUserPassword = makeEdit(PanelLoginByPassword, u"EditLoginByPasswordUserPassword"_s, {}, true);

    // One row from the radio's indent to the right margin: each label as wide as its text in
    // the font the desktop gives (Tahoma may be missing), the two edits sharing the rest.
    constexpr int left = 26;
    constexpr int right = kClientWidth - 10;
    constexpr int labelGap = 4;
    constexpr int pairGap = 10;
    const auto textWidth = [](const QLabel *label) { return label->fontMetrics().horizontalAdvance(label->text()) + 2; };
    const int userLabel = textWidth(LabelLoginByPasswordUserName);
    const int passwordLabel = textWidth(LabelLoginByPasswordUserPassword);
    const int edit = (right - left - userLabel - passwordLabel - 2 * labelGap - pairGap) / 2;
    int x = left;
    LabelLoginByPasswordUserName->setGeometry(x, 34, userLabel, 16);
    x += userLabel + labelGap;
    EditLoginByPasswordUserName->setGeometry(x, 32, edit, 21);
    x += edit + pairGap;
    LabelLoginByPasswordUserPassword->setGeometry(x, 34, passwordLabel, 16);
    x += passwordLabel + labelGap;
    EditLoginByPasswordUserPassword->setGeometry(x, 32, edit, 21);
    for (QLineEdit *edit : {EditLoginByPasswordUserName, EditLoginByPasswordUserPassword})
        connect(edit, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });
}

void TfmClientLogin::buildDecisionPanel()
{
    PanelDecision = makePanel(this, u"PanelDecision"_s, QColor());
    ButtonLogin = new QPushButton(u"Войти в торговую систему"_s, PanelDecision);
    ButtonLogin->setObjectName(u"ButtonLogin"_s);
    ButtonLogin->setGeometry(112, 13, 190, 28);
    ButtonLogin->setIcon(standardIcon(this, QStyle::SP_ArrowForward));
    // The picture stands after the text.
    ButtonLogin->setLayoutDirection(Qt::RightToLeft);
    ButtonLogin->setDefault(true);
    ButtonLogin->setEnabled(false);
    connect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });

    ButtonCancel = new QPushButton(u"Отмена"_s, PanelDecision);
    ButtonCancel->setObjectName(u"ButtonCancel"_s);
    ButtonCancel->setGeometry(310, 13, 88, 28);
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &TfmClientLogin::reject);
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
    ButtonRefreshCertificateList->setEnabled(certificate);
    ComboBoxLoginByEDSCertificateID->setEnabled(certificate);

    {
        EditModeScope editing(FIsInEditMode);
        EditLoginByPasswordUserName->clear();
        EditLoginByPasswordUserPassword->clear();
        {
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
        enough = !FIsLoginInProcess && selectedContainer()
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

const signature::TContainerInfo *TfmClientLogin::selectedContainer() const
{
    const QVariant index = ComboBoxLoginByEDSCertificateID->currentData(kContainerIndexRole);
    if (!index.isValid())
        return nullptr;
    const int at = index.toInt();
    return at >= 0 && at < FCertificatesList.count() ? FCertificatesList.info(at) : nullptr;
}

void TfmClientLogin::RefreshCertificatesList()
{
    QComboBox *combo = ComboBoxLoginByEDSCertificateID;
    bool serviceSilent = false;
    try {
        EditModeScope editing(FIsInEditMode);
        {
            // The combo's items point into the list: both go together.
            const QSignalBlocker quiet(combo);
            combo->clear();
            FCertificatesList.clear();
        }
        EditLoginByEDSCertificatePassword->clear();
        letWindowPaint();
        combo->addItem(kWaitItem);
        combo->setCurrentIndex(0);
        letWindowPaint();
        combo->setEnabled(false);
        letWindowPaint();

        const auto signer = makeLoginSigner(m_signer);
        signer->GetContainerList(FCertificatesList, signature::TSimpleSignVerify::coListWithCert);
        serviceSilent = signer->cryptoServiceListError() == signature::cryptoServiceSilentText();

        const QSignalBlocker quiet(combo);
        combo->clear();
        for (int i = 0; i < FCertificatesList.count(); ++i) {
            if (const signature::TContainerInfo *info = FCertificatesList.info(i))
                combo->addItem(info->ContainerName(), i);
        }
    } catch (const std::exception &) {
        // What went wrong is the signer's business; the user is told that the search failed.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItem(kListFailedItem);
        combo->setCurrentIndex(0);
        ComboBoxLoginByEDSCertificateIDChange();
        return;
    }

    if (combo->count() > 0) {
        combo->setEnabled(true);
        {
            // Only a certificate without rivals is chosen for the user.
            const QSignalBlocker quiet(combo);
            combo->setCurrentIndex(combo->count() == 1 ? 0 : -1);
        }
        ComboBoxLoginByEDSCertificateIDChange();
    } else {
        {
            const QSignalBlocker quiet(combo);
            combo->addItem(kNoCertificateItem);
            combo->setCurrentIndex(0);
        }
        ComboBoxLoginByEDSCertificateIDChange();
        ButtonRefreshCertificateList->setFocus();
    }
    // Told once the list shows what was found, so that the other containers stay usable.
    if (serviceSilent)
        platform::createMessageBox(this, signature::cryptoServiceSilentText(), platform::MessageIcon::Warning)->exec();
}

void TfmClientLogin::ComboBoxLoginByEDSCertificateIDChange()
{
    const signature::TContainerInfo *container = selectedContainer();
    if (!container) {
        EditLoginByEDSCertificatePassword->setVisible(false);
        EditLoginByEDSCertificatePassword->setEnabled(false);
        LabelLoginByEDSCertificatePassword->setVisible(false);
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
    CheckIsEnoughDataToLogin();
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
