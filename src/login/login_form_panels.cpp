// The login dialog's panels and controls as they are built, and the keyboard's way through them.
#include "login/zlmClientLoginFm.h"

#include "login/certificate_list.h"
#include "login/login_form_widgets.h"
#include "platform/dialog_form.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::Literals::StringLiterals;

namespace login {

using namespace form;

// Each build step places its widgets relative to its own panel. The constructor then stacks the
// panels, joins the mode radios and sets the Tab order, and setKeyboardOrder runs only after all
// four panels exist.
TfmClientLogin::TfmClientLogin(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fmClientLogin"_s);
    // Removes the title bar's context help button, which a QDialog shows on Windows.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The font is set before the panels are built, because the import button and the password
    // labels take their widths from fontMetrics() while they are built. Set later, those widths
    // would come from a different font.
    setFont(platform::formFont());

    buildCertificatePanel();
    buildIDCardPanel();
    buildPasswordPanel();
    buildDecisionPanel();

    // Stacked from the top, the decision bar at the bottom of the client area.
    PanelLoginByEDS->setGeometry(0, 0, kClientWidth, kCertificatePanelHeight);
    // QRect::bottom() is top + height − 1, so each panel starts on the row just after the one
    // above. The EDS panel covers rows 0–138, the ID card panel 139–264 and the password panel
    // 265–331.
    PanelLoginByIDCard->setGeometry(0, PanelLoginByEDS->geometry().bottom() + 1, kClientWidth, kIDCardPanelHeight);
    PanelLoginByPassword->setGeometry(0, PanelLoginByIDCard->geometry().bottom() + 1, kClientWidth,
                                      kPasswordPanelHeight);
    // The decision panel starts at 384 − 54 = 330, so it overlaps the password panel's last two
    // rows, 330 and 331.
    PanelDecision->setGeometry(0, kClientHeight - kDecisionPanelHeight, kClientWidth, kDecisionPanelHeight);
    // Raised so that, in those two overlapping rows, the decision panel is drawn over the password
    // panel.
    PanelDecision->raise();

    // The three radios sit in different panels, so auto-exclusivity, which works only among
    // siblings, would not stop more than one being checked. The group makes them exclusive, and
    // each button's id is its TLoginMode value.
    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->addButton(RadioButtonLoginByPassword, lmPassword);
    m_modeButtons->addButton(RadioButtonLoginByEDS, lmEDS);
    m_modeButtons->addButton(RadioButtonLoginByIDCard, lmIDCard);
    // idClicked comes only from clicks, so the programmatic setChecked below does not reach
    // RadioButtonClick.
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
    // The accessible names are copies of the label texts as they are now. A label renamed later
    // leaves its field's accessible name unchanged.
    ComboBoxLoginByEDSCertificateID->setAccessibleName(LabelLoginByEDSCertificateID->text());
    EditLoginByEDSCertificatePassword->setAccessibleName(LabelLoginByEDSCertificatePassword->text());
    EditLoginByPasswordUserName->setAccessibleName(LabelLoginByPasswordUserName->text());
    EditLoginByPasswordUserPassword->setAccessibleName(LabelLoginByPasswordUserPassword->text());
    // This button shows only an icon, so its tooltip serves as its name.
    ButtonRefreshCertificateList->setAccessibleName(ButtonRefreshCertificateList->toolTip());
    ButtonImportKey->setAccessibleName(ButtonImportKey->text());
    ButtonImportKey->setAccessibleDescription(ButtonImportKey->toolTip());

    QWidget *const order[] = {RadioButtonLoginByEDS,       ComboBoxLoginByEDSCertificateID,
                              ButtonRefreshCertificateList, ButtonImportKey,
                              EditLoginByEDSCertificatePassword,
                              RadioButtonLoginByIDCard,    RadioButtonLoginByPassword,
                              EditLoginByPasswordUserName, EditLoginByPasswordUserPassword,
                              ButtonLogin,                 ButtonCancel};
    // Starting at 1 links each widget to the one before it: 11 widgets, 10 setTabOrder calls.
    // Hidden or disabled widgets in the chain are skipped when Tab moves.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfmClientLogin::buildCertificatePanel()
{
    PanelLoginByEDS = makePanel(this, u"PanelLoginByEDS"_s, kPanelGreen);
    RadioButtonLoginByEDS = makeRadio(PanelLoginByEDS, u"RadioButtonLoginByEDS"_s,
                                      u"Вход с использованием средств ЭЦП (рекомендовано)"_s);
    // The import button stands above the refresh button, right-aligned with it; the label
    // takes the rest of the row.
    constexpr int rowRight = 384;
    // The import button is sized to its text, so it fits whatever font the desktop gives.
    ButtonImportKey = new QPushButton(u"Добавить ключ…"_s, PanelLoginByEDS);
    ButtonImportKey->setObjectName(u"ButtonImportKey"_s);
    ButtonImportKey->setToolTip(u"Добавить ключ из файла PKCS#12 (.pfx, .p12) в список ключей"_s);
    // With auto-default off, focusing this button does not make it the dialog's default, so Enter
    // still goes to ButtonLogin.
    ButtonImportKey->setAutoDefault(false);
    const int importWidth = ButtonImportKey->fontMetrics().horizontalAdvance(ButtonImportKey->text()) + 20;
    // The button's right edge is pinned to rowRight, which is also the refresh button's right edge
    // (358 + 26 = 384). If the text measures 100 px, the button is 120 px wide and starts at x
    // 264.
    ButtonImportKey->setGeometry(rowRight - importWidth, 27, importWidth, 22);
    connect(ButtonImportKey, &QPushButton::clicked, this, [this] { ButtonImportKeyClick(); });

    // The label runs from x 26 to 4 px before the import button. With the button at x 264, the
    // label is 264 − 30 = 234 px wide.
    LabelLoginByEDSCertificateID =
        makeLabel(PanelLoginByEDS, u"LabelLoginByEDSCertificateID"_s, u"Выберите сертификат из списка:"_s,
                  QRect(26, 30, ButtonImportKey->x() - 26 - 4, 16));
    makeBold(LabelLoginByEDSCertificateID);

    ComboBoxLoginByEDSCertificateID = new QComboBox(PanelLoginByEDS);
    ComboBoxLoginByEDSCertificateID->setObjectName(u"ComboBoxLoginByEDSCertificateID"_s);
    ComboBoxLoginByEDSCertificateID->setGeometry(26, 50, 326, 26);
    ComboBoxLoginByEDSCertificateID->setMaxVisibleItems(kDroppedDownItems);
    ComboBoxLoginByEDSCertificateID->setMinimumContentsLength(1);
    // A QListView with word wrap and non-uniform item sizes lets a long entry take several lines
    // in the open list.
    auto *view = new QListView(ComboBoxLoginByEDSCertificateID);
    view->setUniformItemSizes(false);
    view->setWordWrap(true);
    ComboBoxLoginByEDSCertificateID->setView(view);
    ComboBoxLoginByEDSCertificateID->setItemDelegate(new CertificateItemDelegate(ComboBoxLoginByEDSCertificateID));
    // The text of the closed combo is one line; the list shows it whole.
    ComboBoxLoginByEDSCertificateID->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Even a single entry in the open list gets at least kDesignItemHeight (40 px).
    view->setMinimumHeight(kDesignItemHeight);
    // currentIndexChanged also fires when the index changes from code, such as when the list is
    // refilled, so the handler runs then too.
    connect(ComboBoxLoginByEDSCertificateID, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxLoginByEDSCertificateIDChange(); });
    m_certificates = new CertificateList(ComboBoxLoginByEDSCertificateID);
    connect(m_certificates, &CertificateList::listed, this,
            [this](CertificateList::Outcome outcome, bool serviceSilent) { CertificatesListed(outcome, serviceSilent); });

    ButtonRefreshCertificateList = new QPushButton(PanelLoginByEDS);
    ButtonRefreshCertificateList->setObjectName(u"ButtonRefreshCertificateList"_s);
    // The refresh button stands 6 px right of the combo, which ends at 26 + 326 = 352.
    ButtonRefreshCertificateList->setGeometry(358, 50, 26, 26);
    ButtonRefreshCertificateList->setIcon(standardIcon(this, QStyle::SP_BrowserReload));
    ButtonRefreshCertificateList->setToolTip(u"Обновить список сертификатов"_s);
    ButtonRefreshCertificateList->setAutoDefault(false);
    connect(ButtonRefreshCertificateList, &QPushButton::clicked, this, [this] { RefreshCertificatesList(); });

    LabelLoginByEDSCertificatePassword = makeLabel(PanelLoginByEDS, u"LabelLoginByEDSCertificatePassword"_s,
                                                   u"Пароль доступа к личному ключу:"_s, QRect(26, 86, 200, 16));
    EditLoginByEDSCertificatePassword =
        makeEdit(PanelLoginByEDS, u"EditLoginByEDSCertificatePassword"_s, QRect(26, 104, 200, 22), true);
    // Both start hidden and disabled, so Tab passes over them even though they are in the Tab
    // order.
    for (QWidget *hidden : {static_cast<QWidget *>(LabelLoginByEDSCertificatePassword),
                            static_cast<QWidget *>(EditLoginByEDSCertificatePassword)}) {
        hidden->setVisible(false);
        hidden->setEnabled(false);
    }
    connect(EditLoginByEDSCertificatePassword, &QLineEdit::textChanged, this, [this] { CheckIsEnoughDataToLogin(); });

    // What a token says of its PIN, beside the field it is typed in.
    LabelLoginByEDSPinNotice = makeLabel(PanelLoginByEDS, u"LabelLoginByEDSPinNotice"_s, {},
                                         QRect(232, 84, rowRight - 232, kCertificatePanelHeight - 84 - 3));
    LabelLoginByEDSPinNotice->setWordWrap(true);
    LabelLoginByEDSPinNotice->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelLoginByEDSPinNotice->setVisible(false);
}

void TfmClientLogin::buildIDCardPanel()
{
    PanelLoginByIDCard = makePanel(this, u"PanelLoginByIDCard"_s, kPanelGreen);
    RadioButtonLoginByIDCard = makeRadio(PanelLoginByIDCard, u"RadioButtonLoginByIDCard"_s,
                                         u"Вход по ЭЦП ID-карты (рекомендовано)"_s);

    // Both pictures share this place and are drawn for the pixel ratio the dialog has now. Only
    // the grey one is visible at first.
    const QRect imagePlace(26, 36, kCardReaderSize, kCardReaderSize);
    ImageCardReader = makeLabel(PanelLoginByIDCard, u"ImageCardReader"_s, {}, imagePlace);
    ImageCardReader->setPixmap(cardReaderPicture(true, devicePixelRatioF()));
    ImageCardReaderDisabled = makeLabel(PanelLoginByIDCard, u"ImageCardReaderDisabled"_s, {}, imagePlace);
    ImageCardReaderDisabled->setPixmap(cardReaderPicture(false, devicePixelRatioF()));
    ImageCardReader->setVisible(false);

    // imagePlace.right() is 26 + 64 − 1 = 89, so the text column starts at 103 and is 408 − 103 −
    // 8 = 297 px wide.
    const int left = imagePlace.right() + 14;
    const int width = kClientWidth - left - 8;
    LabelLoginByIDCardHeader =
        makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardHeader"_s, u"Убедитесь, что:"_s, QRect(left, 30, width, 16));
    makeBold(LabelLoginByIDCardHeader);
    // The second item gets 28 px, room for two wrapped lines.
    LabelLoginByIDCardUL1 = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL1"_s,
                                      u"- считывающее устройство подключено;"_s, QRect(left, 48, width, 16));
    LabelLoginByIDCardUL2 = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL2"_s,
                                      u"- ID-карта вставлена или находится рядом со считывателем"_s,
                                      QRect(left, 64, width, 28));
    // Indented as the list item above, so that it reads as that item's continuation.
    LabelLoginByIDCardUL2Desc = makeLabel(PanelLoginByIDCard, u"LabelLoginByIDCardUL2Desc"_s,
                                          u"   (при поддержке бесконтактного способа обмена информацией)"_s,
                                          QRect(left, 92, width, 30));
    // Top alignment keeps a wrapped text starting at the top of its rectangle rather than centred
    // in it.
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
    // Moved 2 px above the place makeRadio gives, because this panel is the lowest one.
    RadioButtonLoginByPassword->move(8, 4);
    // These fields are made with an empty rectangle and get their size further down, once the
    // label widths are known.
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
    // The 2 px added to the measured text keeps the last character from being clipped.
    const auto textWidth = [](const QLabel *label) { return label->fontMetrics().horizontalAdvance(label->text()) + 2; };
    const int userLabel = textWidth(LabelLoginByPasswordUserName);
    const int passwordLabel = textWidth(LabelLoginByPasswordUserPassword);
    // With label widths of 110 and 50, each edit is (398 − 26 − 110 − 50 − 8 − 10) / 2 = 97 px,
    // and the row ends exactly at 398. An odd remainder leaves the row one pixel short.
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
    // An invalid colour leaves the panel unfilled, so the dialog's own background shows through.
    PanelDecision = makePanel(this, u"PanelDecision"_s, QColor());
    ButtonLogin = new QPushButton(u"Войти в торговую систему"_s, PanelDecision);
    ButtonLogin->setObjectName(u"ButtonLogin"_s);
    ButtonLogin->setGeometry(112, 13, 190, 28);
    ButtonLogin->setIcon(standardIcon(this, QStyle::SP_ArrowForward));
    // The picture stands after the text.
    ButtonLogin->setLayoutDirection(Qt::RightToLeft);
    // As the default button, it is what Enter presses. It starts disabled.
    ButtonLogin->setDefault(true);
    ButtonLogin->setEnabled(false);
    connect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(); });

    ButtonCancel = new QPushButton(u"Отмена"_s, PanelDecision);
    ButtonCancel->setObjectName(u"ButtonCancel"_s);
    // Cancel spans x 310–398, 8 px right of Login's end at 302, and rejects the dialog.
    ButtonCancel->setGeometry(310, 13, 88, 28);
    ButtonCancel->setAutoDefault(false);
    connect(ButtonCancel, &QPushButton::clicked, this, &TfmClientLogin::reject);
}

} // namespace login
