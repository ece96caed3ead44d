/*
 * Builds the delivery-period editor frame: a basis list and a period list bound to the server
 * datasets GetDelivMethod_CDS and term_CDS, two date editors in a group box, and save and cancel
 * buttons. loadFromMainGrid fills it from a lot row. A trader's choice in either list goes through
 * datesForBasis or datesForPeriod, which open, close and empty the date editors. "Сохранить" sets
 * iNoFormText and renders the phrase, and asks to close only when the phrase is not empty.
 * commitToRow renders the phrase again and writes the row only under that flag. Messages go to a
 * settable handler, or else to a message box.
 */
#include "bid_editing/delivery_period_frame.h"

#include "bid_editing/lot_row.h"
#include "bid_editing/uni_form_editors.h"
#include "bid_editing/workspace_context.h"
#include "platform/message_box.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {
// Lot-row columns the frame reads and writes.
constexpr QStringView ColPeriodText = u"stat_term";
constexpr QStringView ColPeriodId = u"stat_code_49";
constexpr QStringView ColBasisText = u"delivery_method";
constexpr QStringView ColBasisId = u"stat_code_50";
constexpr QStringView ColDateBegin = u"DELIVERY_DATE_BEGIN";
constexpr QStringView ColDateEnd = u"DELIVERY_DATE_END";
constexpr QStringView ColPhrase = u"delivery_period";

// Fills a choose-only list from a dataset's records, item i standing for record i, and
// leaves nothing chosen.
void fillCombo(QComboBox *combo, const server::DataSet &list, QStringView idField, QStringView textField)
{
    // Signals are blocked because adding the first item makes it current, and bindToList would
    // then move the dataset's record to 0.
    const QSignalBlocker blocker(combo);
    combo->clear();
    const int id = list.requireField(idField);
    const int text = list.requireField(textField);
    for (qsizetype r = 0; r < list.recordCount(); ++r)
        combo->addItem(list.valueText(r, text), list.value(r, id));
    // addItem on an empty list makes item 0 current; -1 undoes that, so nothing is chosen.
    combo->setCurrentIndex(-1);
}

// Items are found by their text ignoring letter case.
void selectByText(QComboBox *combo, const QString &text)
{
    // Without Qt::MatchCaseSensitive, MatchFixedString compares ignoring case. A text not in the
    // list gives -1, so nothing is chosen.
    combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text, Qt::MatchFixedString));
}

// The selection moves the list's current record, as the list's other readers expect.
void bindToList(QComboBox *combo, server::DataSet &list)
{
    // currentIndexChanged also fires for selections made from code, such as selectByText and
    // selectFirstPeriod, so the record follows those as well. Index -1 leaves the record where it
    // was. The list is captured by reference and must outlive the combo.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [&list](int index) {
        if (index >= 0)
            list.setRecNo(index);
    });
}

// Row cells hold dates as "dd.mm.yyyy"; a cell that is no date is shown as it is, and the
// editor marks it wrong.
QString dateForEditor(const LotRow &row, QStringView column)
{
    // A null cell gives an empty editor, which DeliveryDateInput::fromText reads as not set.
    if (row.isNull(column))
        return {};
    const QString text = row.text(column).trimmed();
    const QDate date = QDate::fromString(text, DeliveryDateFormat.toString());
    // A valid date is rewritten in the editor's format. Any other text is kept trimmed, so the
    // trader sees what the row held.
    return date.isValid() ? date.toString(DeliveryDateFormat) : text;
}

// An unset or impossible date stores null, so a text that is no date never reaches the row.
void writeDate(LotRow &row, QStringView column, const DeliveryDateInput &input)
{
    if (input.isValid())
        row.setText(column, input.date.toString(DeliveryDateFormat));
    else
        row.setNull(column);
}

// The code comes from the item's data, which fillCombo took from the list's id field. With nothing
// chosen the text is empty, and both cells become null.
void writeTextAndCode(LotRow &row, QStringView textColumn, QStringView codeColumn, const QComboBox *combo)
{
    const QString text = combo->currentText();
    if (text.isEmpty()) {
        row.setNull(textColumn);
        row.setNull(codeColumn);
        return;
    }
    row.setText(textColumn, text);
    row.setText(codeColumn, combo->currentData().toString());
}

// The Today button is looked up by object name; if the editor has none, nothing is hidden.
DateEditor *makeDateEditor(const QString &name, QWidget *parent)
{
    auto *editor = new DateEditor(parent);
    editor->setObjectName(name);
    // Only the Clear button belongs to these editors.
    if (auto *today = editor->findChild<QToolButton *>(u"dateToday"_s))
        today->hide();
    return editor;
}
} // namespace

DeliveryListCombo::DeliveryListCombo(QWidget *parent) : QComboBox(parent)
{
    // NoInsert keeps typed text from becoming a new item of the list.
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(28);
}

void DeliveryListCombo::showPopup()
{
    // The signal is emitted before the list opens, so its handler can refill the list that is
    // about to show.
    emit initPopup();
    QComboBox::showPopup();
}

TdeliveryPeriod::TdeliveryPeriod(server::Tdata_Mod &data, const WorkspaceContext &context, QWidget *parent)
    : QFrame(parent), begin_period_Combo(new DeliveryListCombo(this)), delivery_period_Combo(new DeliveryListCombo(this)),
      start_date_Edit(makeDateEditor(u"start_date_Edit"_s, this)), end_date_Edit(makeDateEditor(u"end_date_Edit"_s, this)),
      Button1(new QPushButton(u"Сохранить"_s, this)), Button2(new QPushButton(u"Отменить"_s, this)),
      m_data(data), m_context(context), m_startLabel(new QLabel(u"Начала"_s, this)),
      m_endLabel(new QLabel(u"Окончания"_s, this))
{
    setObjectName(u"TdeliveryPeriod"_s);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    begin_period_Combo->setObjectName(u"begin_period_Combo"_s);
    delivery_period_Combo->setObjectName(u"delivery_period_Combo"_s);
    Button1->setObjectName(u"Button1"_s);
    Button2->setObjectName(u"Button2"_s);
    m_startLabel->setObjectName(u"start_date_Label"_s);
    m_endLabel->setObjectName(u"end_date_Label"_s);

    auto *basisLabel = new QLabel(u"Начало  поставки"_s, this);
    auto *periodLabel = new QLabel(u"Срок поставки"_s, this);
    auto *dates = new QGroupBox(u"Даты поставки"_s, this);
    dates->setObjectName(u"dates_Group"_s);
    m_startLabel->setParent(dates);
    m_endLabel->setParent(dates);
    start_date_Edit->setParent(dates);
    end_date_Edit->setParent(dates);
    auto *datesLayout = new QGridLayout(dates);
    datesLayout->addWidget(m_startLabel, 0, 0);
    datesLayout->addWidget(start_date_Edit, 0, 1);
    datesLayout->addWidget(m_endLabel, 1, 0);
    datesLayout->addWidget(end_date_Edit, 1, 1);

    auto *grid = new QGridLayout;
    grid->addWidget(basisLabel, 0, 0);
    grid->addWidget(begin_period_Combo, 0, 1);
    grid->addWidget(periodLabel, 1, 0);
    grid->addWidget(delivery_period_Combo, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(dates);
    layout->addLayout(buttons);

    // Each list's current record follows the list's selection from here on, the initial load
    // included.
    bindToList(begin_period_Combo, m_data.GetDelivMethod_CDS);
    bindToList(delivery_period_Combo, m_data.term_CDS);
    // A choice made by the trader, from the list or by keys; setting the selection from
    // code does not count as one.
    connect(begin_period_Combo, &QComboBox::activated, this, [this] { guarded([this] { begin_period_ComboPropertiesCloseUp(); }); });
    connect(delivery_period_Combo, &QComboBox::activated, this, [this] { guarded([this] { delivery_period_ComboPropertiesCloseUp(); }); });
    connect(delivery_period_Combo, &DeliveryListCombo::initPopup, this,
            [this] { guarded([this] { delivery_period_ComboPropertiesInitPopup(); }); });
    connect(Button1, &QPushButton::clicked, this, &TdeliveryPeriod::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TdeliveryPeriod::Button2Click);

    // The frame starts with both date editors disabled and empty.
    SetDateInputs(false, false);
}

// Only a closed editor is emptied. Opening one keeps whatever text it holds, and each label
// follows its editor.
void TdeliveryPeriod::SetDateInputs(bool startOn, bool endOn)
{
    if (!startOn)
        start_date_Edit->setText({});
    if (!endOn)
        end_date_Edit->setText({});
    m_startLabel->setEnabled(startOn);
    start_date_Edit->setEnabled(startOn);
    m_endLabel->setEnabled(endOn);
    end_date_Edit->setEnabled(endOn);
}

void TdeliveryPeriod::loadBases()
{
    // The basis dataset is fetched again before filling, so any earlier selection in the list is
    // lost.
    m_data.GetDelivMethodData();
    fillCombo(begin_period_Combo, m_data.GetDelivMethod_CDS, u"id_deliv_method", u"name_deliv_method");
}

void TdeliveryPeriod::loadPeriods()
{
    // Before any basis is chosen the list shows the periods of the first basis.
    int basisId = chosenBasisId();
    // Nothing chosen makes chosenBasisId return 0, so the first item's id is used instead. If the
    // list is empty, 0 is passed.
    if (begin_period_Combo->currentIndex() < 0 && begin_period_Combo->count() > 0)
        basisId = begin_period_Combo->itemData(0).toInt();
    m_data.GetTermData(basisId);
    fillCombo(delivery_period_Combo, m_data.term_CDS, u"id_term", u"term");
}

void TdeliveryPeriod::selectFirstPeriod()
{
    delivery_period_Combo->setCurrentIndex(delivery_period_Combo->count() > 0 ? 0 : -1);
}

int TdeliveryPeriod::chosenBasisId() const
{
    return begin_period_Combo->currentIndex() < 0 ? 0 : begin_period_Combo->currentData().toInt();
}

int TdeliveryPeriod::chosenPeriodId() const
{
    return delivery_period_Combo->currentIndex() < 0 ? 0 : delivery_period_Combo->currentData().toInt();
}

void TdeliveryPeriod::loadFromMainGrid(const LotRow &row)
{
    // The old selections and dates are cleared before the lists are refilled, so nothing from the
    // previous row survives.
    begin_period_Combo->setCurrentIndex(-1);
    delivery_period_Combo->setCurrentIndex(-1);
    start_date_Edit->setText({});
    end_date_Edit->setText({});
    loadBases();
    loadPeriods();

    selectByText(begin_period_Combo, row.text(ColBasisText));
    // Periods belong to a basis. They are reloaded after the row's basis is selected, so the row's
    // period is looked up in that basis's list.
    loadPeriods();
    selectByText(delivery_period_Combo, row.text(ColPeriodText));

    // The dates are filled after both lists, from the row's cells as they are.
    start_date_Edit->setText(dateForEditor(row, ColDateBegin));
    end_date_Edit->setText(dateForEditor(row, ColDateEnd));

    const QString basis = begin_period_Combo->currentText();
    // The editors are disabled without SetDateInputs, which would empty them and lose the row's
    // dates.
    m_startLabel->setEnabled(false);
    start_date_Edit->setEnabled(false);
    m_endLabel->setEnabled(false);
    end_date_Edit->setEnabled(false);
    // For an end-date-only basis, the first period of the list replaces the row's period. This is
    // set from code, so datesForPeriod is not applied.
    if (basisTakesEndDateOnly(basis))
        selectFirstPeriod();
    // Only a returned state reshapes the editors, and it empties any editor it closes.
    if (const auto inputs = datesOnLoad(basis, delivery_period_Combo->currentText(), chosenPeriodId()))
        SetDateInputs(inputs->startOn, inputs->endOn);
}

DeliveryPeriodState TdeliveryPeriod::state() const
{
    DeliveryPeriodState s;
    s.periodText = delivery_period_Combo->currentText();
    s.basisText = begin_period_Combo->currentText();
    s.start = DeliveryDateInput::fromText(start_date_Edit->text());
    s.end = DeliveryDateInput::fromText(end_date_Edit->text());
    // sessionStart comes from the workspace context; the rules read a null date as unknown.
    s.sessionStart = sessionStartDate(m_context);
    return s;
}

QString TdeliveryPeriod::textPrepare()
{
    const DeliveryPhrase result = bid_editing::textPrepare(state());
    // On a refusal the message is shown here, and the returned text is empty.
    if (result.isRefused())
        showMessage(deliveryRefusalMessage(result.refusal));
    return result.text;
}

void TdeliveryPeriod::saveToMainGrid(LotRow &row)
{
    // Writing does not depend on the phrase. The period and basis texts come from the lists'
    // current text, and the dates come from state(), so impossible dates are stored as null.
    writeTextAndCode(row, ColPeriodText, ColPeriodId, delivery_period_Combo);
    writeTextAndCode(row, ColBasisText, ColBasisId, begin_period_Combo);
    const DeliveryPeriodState s = state();
    writeDate(row, ColDateBegin, s.start);
    writeDate(row, ColDateEnd, s.end);
}

bool TdeliveryPeriod::commitToRow(LotRow &row)
{
    // The row is written only if "Сохранить" was pressed during this drop-down; otherwise it is
    // left unchanged.
    if (iNoFormText != 1)
        return false;
    // The trader saw the refusal when pressing "Сохранить"; closing repeats no message.
    const DeliveryPhrase result = bid_editing::textPrepare(state());
    // The phrase is rendered again from the current state, so edits made after a refused save
    // count here. An empty phrase leaves the row unchanged, whether it was refused or the basis
    // gives nothing to render.
    if (result.text.isEmpty())
        return false;
    saveToMainGrid(row);
    // The phrase goes into the cell after the codes and dates are written.
    row.setText(ColPhrase, result.text);
    return true;
}

void TdeliveryPeriod::Button1Click()
{
    // The flag is set even when the phrase is refused. commitToRow then saves whatever state the
    // frame holds when it closes.
    iNoFormText = 1;
    // A refused phrase does not request closing, so the frame stays open for a correction.
    if (!textPrepare().isEmpty())
        emit closeRequested();
}

void TdeliveryPeriod::Button2Click()
{
    // A phrase that became valid after a refused "Сохранить" must not be saved by "Отменить".
    iNoFormText = 0;
    // Closing is requested whatever the frame holds; with the flag at 0, commitToRow writes
    // nothing.
    emit closeRequested();
}

void TdeliveryPeriod::begin_period_ComboPropertiesCloseUp()
{
    // The period of the old basis is dropped, because periods belong to a basis.
    delivery_period_Combo->setCurrentIndex(-1);
    const QString basis = begin_period_Combo->currentText();
    const DateInputs inputs = datesForBasis(chosenBasisId(), basis);
    // A new basis drops the end date of the old one.
    SetDateInputs(inputs.startOn, false);
    SetDateInputs(inputs.startOn, inputs.endOn);
    // The list follows the basis at once, so that a period chosen by keys is one of its own.
    loadPeriods();
    // Selecting from code does not fire activated, so datesForPeriod is not run for this period.
    if (basisTakesEndDateOnly(basis))
        selectFirstPeriod();
}

void TdeliveryPeriod::delivery_period_ComboPropertiesInitPopup()
{
    // The list is reloaded for the current basis just before it opens. The chosen text is selected
    // again if the new list has it, and otherwise nothing is chosen.
    const QString chosen = delivery_period_Combo->currentText();
    loadPeriods();
    selectByText(delivery_period_Combo, chosen);
}

void TdeliveryPeriod::delivery_period_ComboPropertiesCloseUp()
{
    // The states are applied in order, each one possibly emptying what it closes. An empty list,
    // given for an empty period text, leaves the editors as they are.
    for (const DateInputs &inputs : datesForPeriod(chosenBasisId(), chosenPeriodId(), delivery_period_Combo->currentText()))
        SetDateInputs(inputs.startOn, inputs.endOn);
}

void TdeliveryPeriod::showMessage(const QString &text)
{
    // A set handler takes every message, and no message box is shown.
    if (m_messageHandler) {
        m_messageHandler(text);
        return;
    }
    platform::showMessageBox(window(), text);
}

void TdeliveryPeriod::guarded(const std::function<void()> &step)
{
    // The step runs under platform::reportFailures, whose report texts are routed through
    // showMessage and so reach a set handler too.
    platform::reportFailures(step, [this](const QString &text) { showMessage(text); });
}

} // namespace bid_editing
