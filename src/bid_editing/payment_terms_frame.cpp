/*
 * Builds the payment-terms popup for a lot and ties its controls to the terms-text builders and
 * the PaymentTermsRecords wrapper. A host calls initPopup, which reloads the volumes, finds or
 * adds the lot's record and fills the controls from it; each moment list is reloaded from the data
 * module for the choices above it. Edits to the share, moments and volume enable, hide and reload
 * the dependent controls. Save builds the text from state(), stores savedTerms() into the record
 * and asks to close, and takeEditedText then hands the saved text over once. TUslOplIntrnlNew adds
 * fixed-date editors, the session-start check and dates in the submission array.
 */
#include "bid_editing/payment_terms_frame.h"

#include "bid_editing/payment_terms_widgets.h"
#include "bid_editing/workspace_context.h"
#include "platform/message_box.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

// 0 … 100: the plain "100 then up to two digits" pattern would also take "10099".
const QString ShareMask = u"100|\\d?\\d?"_s;
// Up to three digits, each optional, so empty text passes the validator and is refused later by
// the period check.
const QString PeriodMask = u"(\\d?\\d?\\d?)"_s;
const QString BankDaysItem = u"банковских дней"_s;

// The validator is a child of the edit and is deleted with it.
QLineEdit *maskedEdit(const QString &name, const QString &mask, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // QRegularExpressionValidator matches the whole text.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(mask), edit));
    return edit;
}

// Holds only the bank-days item and stays disabled, so the user cannot pick calendar days here;
// the text builders and dayKindOfText read its text.
QComboBox *dayKindSelector(const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->addItem(BankDaysItem);
    combo->setCurrentIndex(0);
    combo->setEnabled(false);
    return combo;
}

QLabel *label(const QString &text, const QString &name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

bool containsText(const QString &text, const QString &word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

} // namespace

// m_records wraps the data module's usl_opl_db_CDS, and the three lookup selectors read from the
// module's volume and moment datasets.
TUslOplIntrnl::TUslOplIntrnl(server::Tdata_Mod &data, QWidget *parent)
    : QFrame(parent), m_data(data), m_records(data.usl_opl_db_CDS)
{
    setObjectName(u"UslOplIntrnl"_s);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);

    cxLookupComboBox1 = new LookupComboBox(data.usl_opl_volms_CDS, u"id_volume"_s, u"volume_desc"_s, this);
    cxLookupComboBox1->setObjectName(u"cxLookupComboBox1"_s);

    m_prepaymentGroup = new QGroupBox(u"Предоплата"_s, this);
    m_prepaymentGroup->setObjectName(u"cxGroupBoxPrep"_s);
    cxMaskEditPrep = maskedEdit(u"cxMaskEditPrep"_s, ShareMask, m_prepaymentGroup);
    // Set before the textChanged connection below, so this default runs no share handler.
    cxMaskEditPrep->setText(u"100"_s);
    cxMaskEditPrepDay = maskedEdit(u"cxMaskEditPrepDay"_s, PeriodMask, m_prepaymentGroup);
    cxComboBox3 = dayKindSelector(u"cxComboBox3"_s, m_prepaymentGroup);
    cxLookupComboBox2 = new LookupComboBox(data.usl_opl_moment_CDS, u"id_moment"_s, u"moment"_s, m_prepaymentGroup);
    cxLookupComboBox2->setObjectName(u"cxLookupComboBox2"_s);
    m_prepaymentPeriodLabel = label(u"Срок"_s, u"cxLabelPrepDay"_s, m_prepaymentGroup);
    auto *prepLayout = new QGridLayout(m_prepaymentGroup);
    prepLayout->addWidget(label(u"Размер, %"_s, u"cxLabelPrep"_s, m_prepaymentGroup), 0, 0);
    prepLayout->addWidget(cxMaskEditPrep, 0, 1);
    prepLayout->addWidget(m_prepaymentPeriodLabel, 1, 0);
    prepLayout->addWidget(cxMaskEditPrepDay, 1, 1);
    prepLayout->addWidget(cxComboBox3, 1, 2);
    prepLayout->addWidget(label(u"Момент"_s, u"cxLabelPrepMoment"_s, m_prepaymentGroup), 2, 0);
    prepLayout->addWidget(cxLookupComboBox2, 2, 1, 1, 2);

    m_deferralGroup = new QGroupBox(u"Отсрочка"_s, this);
    m_deferralGroup->setObjectName(u"cxGroupBoxDelay"_s);
    cxMaskEditDelay = maskedEdit(u"cxMaskEditDelay"_s, ShareMask, m_deferralGroup);
    // The deferral share is derived from the prepayment share by prepaymentShareChanged and is
    // never typed, hence disabled.
    cxMaskEditDelay->setText(u"0"_s);
    cxMaskEditDelay->setEnabled(false);
    cxMaskEditDelayDay = maskedEdit(u"cxMaskEditDelayDay"_s, PeriodMask, m_deferralGroup);
    cxComboBox5 = dayKindSelector(u"cxComboBox5"_s, m_deferralGroup);
    cxLookupComboBox3 = new LookupComboBox(data.usl_opl_delay_moment_CDS, u"id_moment"_s, u"moment"_s, m_deferralGroup);
    cxLookupComboBox3->setObjectName(u"cxLookupComboBox3"_s);
    // Becomes enabled only when getPrepDelay finds at least two deferral moments.
    cxLookupComboBox3->setEnabled(false);
    m_deferralPeriodLabel = label(u"Срок"_s, u"cxLabelDelayDay"_s, m_deferralGroup);
    auto *delayLayout = new QGridLayout(m_deferralGroup);
    delayLayout->addWidget(label(u"Размер, %"_s, u"cxLabelDelay"_s, m_deferralGroup), 0, 0);
    delayLayout->addWidget(cxMaskEditDelay, 0, 1);
    delayLayout->addWidget(m_deferralPeriodLabel, 1, 0);
    delayLayout->addWidget(cxMaskEditDelayDay, 1, 1);
    delayLayout->addWidget(cxComboBox5, 1, 2);
    delayLayout->addWidget(label(u"Момент"_s, u"cxLabelDelayMoment"_s, m_deferralGroup), 2, 0);
    delayLayout->addWidget(cxLookupComboBox3, 2, 1, 1, 2);

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(u"cxMemo1"_s);
    cxMemo1->setReadOnly(true);
    cxMemo1->setMaximumHeight(70);
    cxButtonSave = new QPushButton(u"Сохранить"_s, this);
    cxButtonSave->setObjectName(u"cxButtonSave"_s);
    cxButtonCancel = new QPushButton(u"Отменить"_s, this);
    cxButtonCancel->setObjectName(u"cxButtonCancel"_s);

    auto *volumeRow = new QHBoxLayout;
    volumeRow->addWidget(label(u"Объем поставки"_s, u"cxLabelVolume"_s, this));
    volumeRow->addWidget(cxLookupComboBox1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cxButtonSave);
    buttons->addWidget(cxButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(volumeRow);
    layout->addWidget(m_prepaymentGroup);
    layout->addWidget(m_deferralGroup);
    layout->addWidget(cxMemo1);
    layout->addLayout(buttons);
    resize(460, 420);

    // Empty text is skipped while typing, and the focus-out filter puts "100" back instead. A
    // share that fails to parse reaches the user through guarded rather than escaping the slot.
    connect(cxMaskEditPrep, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty())
            guarded([&] { prepaymentShareChanged(prepaymentShareValue(text)); });
    });
    cxMaskEditPrep->installEventFilter(this);
    connect(cxLookupComboBox1, &LookupComboBox::chosen, this, [this] { guarded([this] { volumeChosen(); }); });
    // Text changes, including those caused by list reloads and locateKey, adjust day-kind and date
    // visibility.
    connect(cxLookupComboBox2, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { prepaymentMomentChanged(text); });
    // getPrepDelay reads the prepayment moment's key, so a user's choice here refreshes the
    // deferral list that depends on it.
    connect(cxLookupComboBox2, &LookupComboBox::chosen, this, [this] { guarded([this] { getPrepDelay(1); }); });
    connect(cxLookupComboBox3, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { deferralMomentChanged(text); });
    connect(cxButtonSave, &QPushButton::clicked, this, &TUslOplIntrnl::saveClicked);
    connect(cxButtonCancel, &QPushButton::clicked, this, &TUslOplIntrnl::cancelClicked);
}

TUslOplIntrnl::~TUslOplIntrnl() = default;

// Refilling the empty share on focus-out fires textChanged, so leaving the share empty behaves
// like typing 100.
bool TUslOplIntrnl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cxMaskEditPrep && event->type() == QEvent::FocusOut && cxMaskEditPrep->text().isEmpty())
        cxMaskEditPrep->setText(u"100"_s);
    return QFrame::eventFilter(watched, event);
}

// An installed message handler takes priority over the message box.
void TUslOplIntrnl::showMessage(const QString &text)
{
    if (m_messageHandler) {
        m_messageHandler(text);
        return;
    }
    platform::showMessageBox(this, text);
}

// Runs the step through platform::reportFailures with showMessage as the reporter, so a failure
// inside a slot reaches the user as a message.
void TUslOplIntrnl::guarded(const std::function<void()> &step)
{
    platform::reportFailures(step, [this](const QString &text) { showMessage(text); });
}

// Volumes are reloaded first so setContent can locate the stored volume, and the record is located
// or added before setContent reads it. bIsEdited is reset even when a step failed, so no earlier
// text is handed out.
void TUslOplIntrnl::initPopup(int idGood, const QString &focusedRowTerms)
{
    guarded([&] {
        openVolumes();
        setTypeApp(1);
        locateContent(idGood);
        setContent(focusedRowTerms);
    });
    cxMemo1->clear();
    bIsEdited = false;
}

// One-shot: after a save it returns the memo's trimmed text once, then nullopt until the next
// save.
std::optional<QString> TUslOplIntrnl::takeEditedText()
{
    if (!bIsEdited)
        return std::nullopt;
    bIsEdited = false;
    return cxMemo1->toPlainText().trimmed();
}

// Closing and reopening the volumes dataset refetches it before the combo is refilled; the first
// volume is preselected when any exists.
void TUslOplIntrnl::openVolumes()
{
    m_data.usl_opl_volms_CDS.close();
    m_data.usl_opl_volms_CDS.open();
    cxLookupComboBox1->reload();
    if (cxLookupComboBox1->count() > 0)
        cxLookupComboBox1->setCurrentIndex(0);
}

void TUslOplIntrnl::addRecord(int iIdGood)
{
    m_records.addRecord(iIdGood);
}

// A lot with no record yet gets an empty one, so setContent then reads a record of this lot rather
// than whichever record the cursor held.
void TUslOplIntrnl::locateContent(int id_good)
{
    if (!m_records.locateContent(id_good))
        m_records.addRecord(id_good);
}

void TUslOplIntrnl::delRecord(int iIdGood)
{
    m_records.delRecord(iIdGood);
}

// Each setText or locateKey below fires the same handlers as a user edit, so the order of these
// steps decides which value ends up shown.
void TUslOplIntrnl::setContent(const QString &focusedRowTerms)
{
    const auto text = [this](const QString &field) { return m_records.current(field).toString(); };
    const bool volumeShown = cxLookupComboBox1->isVisibleTo(this);
    // The volume is located before getPrepMoment, which asks for moments by the selected volume's
    // key.
    if (volumeShown)
        cxLookupComboBox1->locateKey(m_records.current(u"deliveries"_s));
    const QVariant share = m_records.current(u"prepayment"_s);
    // Setting the share fires prepaymentShareChanged, which may overwrite the deferral share and
    // clear both periods; the stored values written just after then win. A missing share shows as
    // 100, the editor's default.
    cxMaskEditPrep->setText(share.isNull() ? u"100"_s : share.toString());
    cxMaskEditPrepDay->setText(text(u"prepayment_term"_s));
    cxMaskEditDelay->setText(text(u"deferred_1"_s));
    cxMaskEditDelayDay->setText(text(u"deferred_term_1"_s));
    // Lists load in dependency order: prepayment moments for the share kind and volume, then the
    // stored prepayment moment, then deferral moments for that moment, then the stored deferral
    // moment.
    getPrepMoment(iTypeApp);
    if (volumeShown)
        cxLookupComboBox1->locateKey(m_records.current(u"deliveries"_s));
    cxLookupComboBox2->locateKey(m_records.current(u"prepayment_moment"_s));
    getPrepDelay(iTypeApp);
    // Each reload preselects the first entry, so without these locateKey calls the first entries
    // would replace the stored moments.
    cxLookupComboBox3->locateKey(m_records.current(u"deferred_moment"_s));
    cxMemo1->clear();
    if (!focusedRowTerms.trimmed().isEmpty())
        cxMemo1->setPlainText(focusedRowTerms);
    // Dates are filled last, after the moment handlers have set the date editors' visibility.
    loadDates();
}

// The base frame sends no fixed dates, so the last two entries are empty; always returns 1.
int TUslOplIntrnl::createWStrArray(QStringList &wStrArray)
{
    wStrArray = m_records.createWStrArray(false);
    return 1;
}

// Passes m_termsWait, so the frame's wait can be replaced by one that returns at once.
void TUslOplIntrnl::CopyTermsFromServer(int viIdGood, int newId, int vFromOFF)
{
    bid_editing::CopyTermsFromServer(m_data, viIdGood, newId, vFromOFF, m_termsWait);
}

// The argument is ignored, and nothing happens while iBidType is 0. The list depends on the share
// kind and the selected volume; a single entry is preselected and left disabled, while two or more
// let the user choose. Throws through PrepaymentKind when the share text is not a number from 0 to
// 100.
void TUslOplIntrnl::getPrepMoment(int)
{
    if (iBidType == 0)
        return;
    cxLookupComboBox2->clear();
    const QString kind = PrepaymentKind(cxMaskEditPrep->text());
    cxLookupComboBox1->setEnabled(true);
    m_data.GetUslOplMoment(iBidType, kind, 0, cxLookupComboBox1->keyValue().toString());
    cxLookupComboBox2->reload();
    if (cxLookupComboBox2->count() > 0)
        cxLookupComboBox2->setCurrentIndex(0);
    cxLookupComboBox2->setEnabled(cxLookupComboBox2->count() >= 2);
}

// Skipped until a bid type is set and the prepayment moments dataset is active. No chosen
// prepayment moment, or key 0, is sent as -1.
void TUslOplIntrnl::getPrepDelay(int)
{
    if (iBidType == 0 || !m_data.usl_opl_moment_CDS.isActive())
        return;
    int moment = -1;
    if (const QVariant chosen = cxLookupComboBox2->keyValue(); !chosen.isNull() && chosen.toInt() != 0)
        moment = chosen.toInt();
    cxLookupComboBox3->clear();
    m_data.GetUslOplDelayMoment(iBidType, PrepaymentKind(cxMaskEditPrep->text()), moment,
                                cxLookupComboBox1->keyValue().toString());
    cxLookupComboBox3->reload();
    if (cxLookupComboBox3->count() > 0)
        cxLookupComboBox3->setCurrentIndex(0);
    cxLookupComboBox3->setEnabled(cxLookupComboBox3->count() >= 2);
}

// Prepayment moments are reloaded first because the deferral request reads the prepayment moment
// chosen.
void TUslOplIntrnl::getDBNsiData(int iTypeApp)
{
    getPrepMoment(iTypeApp);
    getPrepDelay(iTypeApp);
}

// Shows the refusal itself and returns false; returns true when the period, or the fixed date, is
// given.
bool TUslOplIntrnl::checkPrepDay()
{
    const QString refusal = bid_editing::checkPrepDay(state());
    if (!refusal.isEmpty())
        showMessage(refusal);
    return refusal.isEmpty();
}

bool TUslOplIntrnl::checkDelayDay()
{
    const QString refusal = bid_editing::checkDelayDay(state());
    if (!refusal.isEmpty())
        showMessage(refusal);
    return refusal.isEmpty();
}

// The base frame leaves fixedDates false and sessionStart null, so the date rules never apply
// here. Visibility is judged relative to the frame, so it reflects prepaymentMomentChanged even
// while the popup is hidden.
PaymentTermsState TUslOplIntrnl::state() const
{
    PaymentTermsState s;
    s.volume = cxLookupComboBox1->currentText();
    s.prepaymentShare = cxMaskEditPrep->text();
    s.prepaymentPeriod = cxMaskEditPrepDay->text();
    s.prepaymentDayKind = cxComboBox3->currentText();
    s.prepaymentDayKindVisible = cxComboBox3->isVisibleTo(this);
    s.prepaymentMoment = cxLookupComboBox2->currentText();
    s.deferredShare = cxMaskEditDelay->text();
    s.deferralPeriod = cxMaskEditDelayDay->text();
    s.deferralDayKind = cxComboBox5->currentText();
    s.deferralMoment = cxLookupComboBox3->currentText();
    return s;
}

TermsText TUslOplIntrnl::FullPrepaymentText()
{
    return bid_editing::FullPrepaymentText(state());
}

TermsText TUslOplIntrnl::DeferredPaymentText()
{
    return bid_editing::DeferredPaymentText(state());
}

TermsText TUslOplIntrnl::MixedPaymentText()
{
    return bid_editing::MixedPaymentText(state());
}

// Dispatches on the share like bid_editing::BuildTermsText but through this frame's text builders;
// any refusal is shown and an empty string returned.
QString TUslOplIntrnl::BuildTermsText()
{
    TermsText result;
    try {
        const int share = prepaymentShareValue(cxMaskEditPrep->text());
        result = share == 0 ? DeferredPaymentText() : share == 100 ? FullPrepaymentText() : MixedPaymentText();
    } catch (const platform::UserError &error) {
        result = TermsText::refused(error.message());
    }
    if (!result.accepted())
        showMessage(result.refusal);
    return result.text;
}

// Enabled state is read relative to the frame, so disabling the whole popup does not null the
// saved periods.
SavedTerms TUslOplIntrnl::savedTerms() const
{
    SavedTerms t;
    t.volumeId = cxLookupComboBox1->keyValue();
    t.prepaymentShare = cxMaskEditPrep->text();
    t.prepaymentPeriod = cxMaskEditPrepDay->text();
    t.prepaymentPeriodEnabled = cxMaskEditPrepDay->isEnabledTo(this);
    t.prepaymentMomentId = cxLookupComboBox2->keyValue();
    t.prepaymentDayKind = cxComboBox3->currentText();
    t.deferredShare = cxMaskEditDelay->text();
    t.deferralPeriod = cxMaskEditDelayDay->text();
    t.deferralPeriodEnabled = cxMaskEditDelayDay->isEnabledTo(this);
    t.deferralMomentId = cxLookupComboBox3->keyValue();
    t.deferralDayKind = cxComboBox5->currentText();
    t.deferralMoment = cxLookupComboBox3->currentText();
    return t;
}

void TUslOplIntrnl::SaveRecord()
{
    m_records.SaveRecord(savedTerms());
}

// The memo shows the built text, which is empty on refusal. bIsEdited is set only after SaveRecord
// and afterSave return, so a failure in either keeps the popup open and the text undelivered.
void TUslOplIntrnl::saveClicked()
{
    const QString text = BuildTermsText();
    cxMemo1->setPlainText(text);
    // A refused text leaves the lot's terms and its cell as they were.
    if (text.isEmpty())
        return;
    guarded([this] {
        SaveRecord();
        afterSave();
        bIsEdited = true;
        emit closeRequested();
    });
}

// Nothing is written, and takeEditedText returns nullopt afterwards.
void TUslOplIntrnl::cancelClicked()
{
    bIsEdited = false;
    emit closeRequested();
}

// Keeps the two shares adding to 100 and enables the periods that apply. A share of 0 moves
// everything to deferral, and 100 clears the deferral period and moment. Any other share splits;
// e.g. 30 shows 70 as the deferral share. Only 0 and partial shares reload the moment lists here.
void TUslOplIntrnl::prepaymentShareChanged(int share)
{
    if (share == 0) {
        cxMaskEditDelay->setText(u"100"_s);
        cxMaskEditPrepDay->setEnabled(false);
        cxMaskEditPrepDay->clear();
        cxMaskEditDelayDay->setEnabled(true);
        getDBNsiData(iTypeApp);
    } else if (share == 100) {
        cxMaskEditDelay->setText(u"0"_s);
        cxMaskEditDelayDay->setEnabled(false);
        cxMaskEditDelayDay->clear();
        // Index -1 clears the deferral moment's selection.
        cxLookupComboBox3->setCurrentIndex(-1);
        cxMaskEditPrepDay->setEnabled(true);
    } else {
        cxMaskEditDelay->setText(QString::number(100 - share));
        cxMaskEditPrepDay->setEnabled(true);
        cxMaskEditDelayDay->setEnabled(true);
        getDBNsiData(iTypeApp);
    }
}

// Hiding cxComboBox3 makes state() report prepaymentDayKindVisible false, which switches the
// prepayment text to its day-of-month wording.
void TUslOplIntrnl::prepaymentMomentChanged(const QString &moment)
{
    // A day of the month is not counted in bank or calendar days.
    const bool dayOfMonth = containsText(moment, u"числа"_s);
    cxComboBox3->setVisible(!dayOfMonth);
    cxComboBox5->setVisible(!dayOfMonth);
}

// The volume narrows both moment lists, so they are reloaded first.
void TUslOplIntrnl::volumeChosen()
{
    getDBNsiData(iTypeApp);
    // Both day kinds come back, unless the moment now chosen counts no days.
    prepaymentMomentChanged(cxLookupComboBox2->currentText());
}

// ---- TUslOplIntrnlNew ----

namespace {

// The edit is moved into a titled group box; showDate relies on this, since it hides the edit's
// parent as well.
QGroupBox *dateGroup(OptionalDateEdit *edit, const QString &name, QWidget *parent)
{
    auto *group = new QGroupBox(u"Срок"_s, parent);
    group->setObjectName(name);
    auto *layout = new QHBoxLayout(group);
    edit->setParent(group);
    layout->addWidget(edit);
    return group;
}

// Hides or shows the date editor together with its group box.
void showDate(OptionalDateEdit *edit, bool shown)
{
    edit->setVisible(shown);
    edit->parentWidget()->setVisible(shown);
}

} // namespace

// Both date editors start hidden and appear only for a fixed-date moment, and the deferral date
// stays disabled until deferralMomentChanged enables it. The period labels are hidden in this
// frame.
TUslOplIntrnlNew::TUslOplIntrnlNew(server::Tdata_Mod &data, const WorkspaceContext &context, QWidget *parent)
    : TUslOplIntrnl(data, parent), m_context(context)
{
    setObjectName(u"UslOplIntrnlNew"_s);
    cxDateEditPrep = new OptionalDateEdit;
    cxDateEditPrep->setObjectName(u"cxDateEditPrep"_s);
    cxDateEditDelay = new OptionalDateEdit;
    cxDateEditDelay->setObjectName(u"cxDateEditDelay"_s);
    // Row 3, spanning all three columns, under each group's moment row.
    static_cast<QGridLayout *>(m_prepaymentGroup->layout())
        ->addWidget(dateGroup(cxDateEditPrep, u"cxGroupBoxPrepDate"_s, m_prepaymentGroup), 3, 0, 1, 3);
    static_cast<QGridLayout *>(m_deferralGroup->layout())
        ->addWidget(dateGroup(cxDateEditDelay, u"cxGroupBoxDelayDate"_s, m_deferralGroup), 3, 0, 1, 3);
    showDate(cxDateEditPrep, false);
    showDate(cxDateEditDelay, false);
    cxDateEditDelay->setEnabled(false);
    m_prepaymentPeriodLabel->hide();
    m_deferralPeriodLabel->hide();
}

QDate TUslOplIntrnlNew::SessionStartDate() const
{
    return sessionStartDate(m_context);
}

// fixedDates turns on the builders' date rules: a fixed-date moment needs its date, and that date
// must not precede the session start.
PaymentTermsState TUslOplIntrnlNew::state() const
{
    PaymentTermsState s = TUslOplIntrnl::state();
    s.fixedDates = true;
    s.prepaymentDate = cxDateEditPrep->dateText();
    s.deferredDate = cxDateEditDelay->dateText();
    s.sessionStart = SessionStartDate();
    return s;
}

// Sends all 13 entries, fixed dates included.
int TUslOplIntrnlNew::createWStrArray(QStringList &wStrArray)
{
    wStrArray = m_records.createWStrArray(true);
    return 1;
}

// The dates come from the editors; every other value, including the deferral moment's text, comes
// from savedTerms().
void TUslOplIntrnlNew::SaveDates()
{
    SavedTerms t = savedTerms();
    t.prepaymentDate = cxDateEditPrep->dateText();
    t.deferredDate = cxDateEditDelay->dateText();
    m_records.SaveDates(t);
}

void TUslOplIntrnlNew::loadDates()
{
    cxDateEditPrep->setDateText(m_records.current(u"prepayment_date"_s).toString());
    cxDateEditDelay->setDateText(m_records.current(u"deferred_date"_s).toString());
}

// For 100, the prepayment moment is enabled and the lists reloaded, but getPrepMoment then sets
// its enabled state by entry count again whenever a bid type is set. For 0 nothing is added to the
// base handler.
void TUslOplIntrnlNew::prepaymentShareChanged(int share)
{
    TUslOplIntrnl::prepaymentShareChanged(share);
    if (share == 100) {
        cxLookupComboBox2->setEnabled(true);
        getDBNsiData(iTypeApp);
    } else if (share != 0) {
        // Period or date, as the deferral moment now chosen asks.
        deferralMomentChanged(cxLookupComboBox3->currentText());
    }
}

// On top of the base rule, a fixed-date moment hides the day kind and swaps the period editor for
// the date editor; otherwise the selector keeps the visibility the base rule gave it.
void TUslOplIntrnlNew::prepaymentMomentChanged(const QString &moment)
{
    TUslOplIntrnl::prepaymentMomentChanged(moment);
    const bool fixedDate = isFixedDateMoment(moment);
    if (fixedDate)
        cxComboBox3->hide();
    cxMaskEditPrepDay->setVisible(!fixedDate);
    showDate(cxDateEditPrep, fixedDate);
}

// Outside a fixed date, the deferral day kind follows the prepayment moment and is hidden for a
// day-of-month moment, as in the base frame. The date editor is enabled only while it is shown.
void TUslOplIntrnlNew::deferralMomentChanged(const QString &moment)
{
    const bool fixedDate = isFixedDateMoment(moment);
    if (fixedDate)
        cxComboBox5->hide();
    else
        cxComboBox5->setVisible(!containsText(cxLookupComboBox2->currentText(), u"числа"_s));
    cxMaskEditDelayDay->setVisible(!fixedDate);
    showDate(cxDateEditDelay, fixedDate);
    cxDateEditDelay->setEnabled(fixedDate);
}

} // namespace bid_editing
