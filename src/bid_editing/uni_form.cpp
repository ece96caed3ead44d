/*
 * Builds and drives a bid's lot grid: a tree view over the bid editor's model, with fixed-width
 * bands from the bid template, a frozen first column and word-wrapped rows. Cached row heights are
 * dropped whenever data, rows or band widths change. View events such as focus, editing, collapse,
 * expand and check boxes first set the editor's focus cell, then call the editor inside guarded,
 * so any failure becomes a message. Two shared drop-down frames edit payment terms and delivery
 * period; openCellFrame opens one, and the close-up handlers write back its result and end the
 * cell's edit. Model changes are merged into one lotsEdited signal per event-loop turn.
 */
#include "bid_editing/uni_form.h"

#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/frame_drop_down.h"
#include "bid_editing/lot_tree_view.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form_editors.h"
#include "platform/message_box.h"
#include "platform/user_error.h"
#include "platform/wait_cursor.h"
#include "server/data_Unit.h"

#include <QApplication>
#include <QHeaderView>
#include <QStringListModel>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

// Height of the band header, leaving room for wrapped captions. IndicatorWidth serves as the
// tree's indentation.
constexpr int BandLineHeight = 60;
constexpr int IndicatorWidth = 20;

// Band captions centred both ways and wrapped over the band line's height.
class BandHeader : public QHeaderView
{
public:
    explicit BandHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) { setFixedHeight(BandLineHeight); }

protected:
    // Draws the section background with the caption blanked, then draws the caption centred and
    // wrapped inside an inset of 3 px on each side and 2 px at top and bottom.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        option.text.clear();
        // The style leaves the painter in a state that hides what is drawn after it.
        painter->save();
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        painter->restore();
        const QString caption = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(font());
        painter->drawText(rect.adjusted(3, 2, -3, -2), Qt::AlignCenter | Qt::TextWordWrap, caption);
        painter->restore();
    }
};

} // namespace

namespace {
// Loads the template for this bid and market type into the data module's cdsUniTemplate, then
// builds the columns from it. The load has to come first because BuildColumns reads that dataset.
BidColumns templateColumns(server::Tdata_Mod &data, int bidType, int typeMarket)
{
    data.GetBidTemplateParams(bidType, typeMarket);
    return BuildColumns(data.cdsUniTemplate, bidType);
}
} // namespace

// Hands over to the constructor that takes columns; the last int parameter is ignored.
TUniForm::TUniForm(server::Tdata_Mod &data, const WorkspaceContext &context, int bid_type, int type_market, int,
                   QWidget *parent)
    : TUniForm(data, context, bid_type, type_market, templateColumns(data, bid_type, type_market), parent)
{
}

TUniForm::TUniForm(server::Tdata_Mod &data, const WorkspaceContext &context, int bid_type, int type_market,
                   BidColumns columns, QWidget *parent)
    : QWidget(parent), bid_type(bid_type), type_market(type_market), m_data(data)
{
    setObjectName(u"UniForm"_s);
    // The warnings are copied before columns is moved into the editor. They are posted further
    // down so that they show only after construction has finished.
    const QStringList warnings = columns.warnings;
    m_editor = std::make_unique<BidEditor>(std::move(columns), bid_type, context, m_data.loader());
    m_editor->setMessageSink([this](const QString &text) { showMessage(text); });
    m_editor->setPriceRecalculation([this](const QModelIndex &row) { RecalcRow(row); });
    m_lotCapture = std::make_unique<LotCapture>(*m_editor, m_data.usl_opl_db_CDS);

    auto *tree = new LotTreeView(this);
    m_tree.reset(tree);
    cxTreeList1 = tree;
    const int numLot = m_editor->columns().indexOf(u"num_lot");
    // A lot counts as submitted when its num_lot cell is not null.
    tree->setSubmittedTest([this, numLot](const QModelIndex &lot) { return !model().isNull(lot, numLot); });
    // The lot count is checked each time the indicator is painted, so lotCountChanged fires only
    // when the count differs from the last value reported.
    connect(tree, &LotTreeView::indicatorPainting, this, [this] {
        if (model().lotCount() != m_shownLotCount) {
            m_shownLotCount = model().lotCount();
            emit lotCountChanged(m_shownLotCount);
        }
    });
    cxTreeList1->setHeader(new BandHeader(cxTreeList1));
    cxTreeList1->setObjectName(u"cxTreeList1"_s);
    cxTreeList1->setAccessibleName(u"Лоты заявки"_s);
    // Row heights follow the cells' texts; the cached heights of the rows that changed go
    // before the views look again. Rows about to go are forgotten before their nodes are
    // freed, so that a new row at the same address cannot take an old row's height.
    auto *delegate = new UniFormDelegate(*this);
    // A second delegate, for the frozen first-column view, with a height cache of its own. It is
    // cleared by the same signals as the main delegate.
    auto *frozenDelegate = new UniFormDelegate(*this);
    for (UniFormDelegate *d : {delegate, frozenDelegate}) {
        connect(&model(), &QAbstractItemModel::dataChanged, d,
                [d](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    d->forgetRowHeights(topLeft.parent(), topLeft.row(), bottomRight.row());
                });
        connect(&model(), &QAbstractItemModel::rowsAboutToBeRemoved, d,
                [d](const QModelIndex &parent, int first, int last) { d->forgetRowHeights(parent, first, last); });
        connect(&model(), &QAbstractItemModel::modelReset, d, [d] { d->forgetRowHeights(); });
    }
    cxTreeList1->setModel(&m_editor->model());
    cxTreeList1->setItemDelegate(delegate);
    cxTreeList1->setUniformRowHeights(false);
    cxTreeList1->setWordWrap(true);
    cxTreeList1->setTextElideMode(Qt::ElideRight);
    cxTreeList1->setTabKeyNavigation(true);
    cxTreeList1->setExpandsOnDoubleClick(false);
    cxTreeList1->setAnimated(false);
    cxTreeList1->setIndentation(IndicatorWidth);
    cxTreeList1->setSelectionBehavior(QAbstractItemView::SelectItems);
    cxTreeList1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxTreeList1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    cxTreeList1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxTreeList1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QHeaderView *bands = cxTreeList1->header();
    bands->setObjectName(u"cxTreeList1Bands"_s);
    bands->setSectionsMovable(false);
    bands->setStretchLastSection(false);
    // The trader does not resize the editor's bands; the widths the workspace's layout
    // memory keeps are those the program gave them.
    bands->setSectionResizeMode(QHeaderView::Fixed);
    // Hidden columns stay in the model. A column with no width in its spec gets DefaultBandWidth.
    const QList<ColumnSpec> &specs = m_editor->columns().columns;
    for (int i = 0; i < specs.size(); ++i) {
        cxTreeList1->setColumnHidden(i, !specs.at(i).visible);
        cxTreeList1->setColumnWidth(i, specs.at(i).width.value_or(DefaultBandWidth));
    }

    // Wrapped texts take another number of lines in a band of another width.
    for (UniFormDelegate *d : {delegate, frozenDelegate})
        connect(bands, &QHeaderView::sectionResized, d, [d] { d->forgetRowHeights(); });

    tree->freezeFirstColumn(new BandHeader(tree), frozenDelegate);
    tree->frozenView()->header()->setObjectName(u"cxTreeList1FixedBand"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cxTreeList1);

    connect(cxTreeList1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TUniForm::cxTreeList1FocusedChanged);
    connect(cxTreeList1, &QTreeView::collapsed, this, &TUniForm::cxTreeList1Collapsed);
    connect(cxTreeList1, &QTreeView::expanded, this, &TUniForm::cxTreeList1Expanded);

    // One frame of each kind serves every row; each drops down in a window of its own.
    uslOpl = new TUslOplIntrnlNew(m_data, context);
    uslOpl->setObjectName(u"uslOpl"_s);
    uslOpl->iBidType = 6;
    uslOpl->setMessageHandler([this](const QString &text) { showMessage(text); });
    m_uslOplDropDown = new FrameDropDown(uslOpl, this);
    connect(uslOpl, &TUslOplIntrnl::closeRequested, m_uslOplDropDown, &QWidget::hide);
    connect(m_uslOplDropDown, &FrameDropDown::closedUp, this, &TUniForm::PaymentTermsCloseUp);
    uslPost = new TdeliveryPeriod(m_data, context);
    uslPost->setObjectName(u"uslPost"_s);
    uslPost->setMessageHandler([this](const QString &text) { showMessage(text); });
    m_uslPostDropDown = new FrameDropDown(uslPost, this);
    connect(uslPost, &TdeliveryPeriod::closeRequested, m_uslPostDropDown, &QWidget::hide);
    connect(m_uslPostDropDown, &FrameDropDown::closedUp, this, &TUniForm::DeliveryPeriodCloseUp);
    // The editor adds, deletes, locates and copies each lot's payment-terms record through these
    // hooks, so the frame's records follow the grid's rows.
    m_editor->setLotRecordHooks({[this](int id) { uslOpl->addRecord(id); }, [this](int id) { uslOpl->delRecord(id); },
                                 [this](int id) { uslOpl->locateContent(id); },
                                 [this](int serverId, int id, int fromOff) {
                                     uslOpl->CopyTermsFromServer(serverId, id, fromOff);
                                 }});

    // Posted with zero delay, so the messages appear once the event loop runs and not inside the
    // constructor.
    for (const QString &warning : warnings)
        QTimer::singleShot(0, this, [this, warning] { showMessage(warning); });

    // Every change reaches the lots through the model; one step (a chosen list item filling
    // its code and dependent cells) makes many, and is reported once.
    connect(&model(), &QAbstractItemModel::dataChanged, this, &TUniForm::noteLotsEdited);
    connect(&model(), &QAbstractItemModel::rowsInserted, this, &TUniForm::noteLotsEdited);
    connect(&model(), &QAbstractItemModel::rowsRemoved, this, &TUniForm::noteLotsEdited);
}

TUniForm::~TUniForm()
{
    // Column widths are saved only if rememberColumnWidths was called earlier.
    if (m_layoutMemory)
        m_layoutMemory->saveColumns(m_layoutKey, *cxTreeList1->header());
}

void TUniForm::rememberColumnWidths(const platform::LayoutMemory &memory, const QString &key)
{
    m_layoutMemory = memory;
    m_layoutKey = key;
    // Widths saved under key are applied to the bands at once.
    m_layoutMemory->restoreColumns(key, *cxTreeList1->header());
}

QIcon TUniForm::lotWithSubLotsIcon() const
{
    // A lot and its sub-lots: one wide bar over two indented ones.
    static const QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QColor(0, 64, 128));
        painter.setBrush(QColor(120, 170, 220));
        painter.drawRect(1, 1, 13, 4);
        painter.drawRect(5, 6, 9, 3);
        painter.drawRect(5, 11, 9, 3);
        return QIcon(pixmap);
    }();
    return icon;
}

void TUniForm::showMessage(const QString &text)
{
    // Without a handler, a message box parented to this form is shown instead.
    if (m_messageHandler)
        m_messageHandler(text);
    else
        platform::showMessageBox(this, text);
}

void TUniForm::guarded(const std::function<void()> &step)
{
    platform::reportFailures(step, [this](const QString &text) { showMessage(text); });
}

CurrencyConverter TUniForm::currencyConverter() const
{
    // The converter captures this form and therefore its data module, so it must not outlive them.
    // The data module writes the converted amount into result, which stays 0 if nothing is
    // written.
    return [this](int from, int to, const QString &number) {
        double result = 0;
        m_data.GetConvertCurrencyData(from, to, result, number);
        return result;
    };
}

QModelIndex TUniForm::addNode()
{
    const QModelIndex current = cxTreeList1->currentIndex();
    // The editor adds rows relative to its focus cell; column 0 is used when the view has no
    // current index.
    m_editor->setFocus(current, current.isValid() ? current.column() : 0);
    QModelIndex row;
    guarded([&] { row = m_editor->addRow(); });
    // An invalid row means the editor added none or its step failed, and then the view is left as
    // it was.
    if (!row.isValid())
        return row;
    // A new sub-lot is made visible by expanding its lot.
    if (!model().isLot(row))
        cxTreeList1->expand(model().lotOf(row));
    cxTreeList1->setCurrentIndex(row.siblingAtColumn(current.isValid() ? current.column() : 0));
    return row;
}

void TUniForm::cxTreeList1FocusedChanged(const QModelIndex &current, const QModelIndex &previous)
{
    m_editor->setFocus(current, current.column());
    // A change of row and a change of column are reported separately. Moving to a cell in a
    // different row and column triggers both, the row first.
    if (current.siblingAtColumn(0) != previous.siblingAtColumn(0))
        guarded([this] { m_editor->cxTreeList1FocusedNodeChanged(); });
    if (current.column() != previous.column())
        guarded([this] { m_editor->cxTreeList1FocusedColumnChanged(); });
}

bool TUniForm::cxTreeList1Editing(const QModelIndex &index)
{
    m_editor->setFocus(index, index.column());
    const ColumnSpec &spec = m_editor->columns().columns.at(index.column());
    // The list is fetched every time editing is asked for, also when it is refused.
    if (spec.editor == EditorKind::DropDown) {
        platform::WaitCursor wait;
        guarded([&] { m_comboItems = m_editor->LoadCombo(index.column()); });
    }
    // Whether editing may go ahead is decided by the editor, after the list has been fetched.
    return m_editor->cxTreeList1Editing(index.column());
}

void TUniForm::ComboInitPopup(QComboBox *combo)
{
    guarded([&] {
        platform::WaitCursor wait;
        // items is empty when the editor has nothing to offer, and then the combo is left alone.
        // Otherwise the list is replaced and the typed text is selected again, or index -1 if that
        // text is gone. Signals are blocked so the swap does not look like a user edit.
        if (const auto items = m_editor->ComboInitPopup()) {
            const QString text = combo->currentText();
            QSignalBlocker block(combo);
            if (auto *list = qobject_cast<QStringListModel *>(combo->model()))
                list->setStringList(*items);
            else
                combo->addItems(*items);
            combo->setCurrentIndex(combo->findText(text));
        }
    });
}

void TUniForm::ComboCloseUp(int k, const QString &text)
{
    guarded([&] { m_editor->ComboCloseUp(k, text); });
}

void TUniForm::ComboEditValueChanged(int column, const QString &text)
{
    // A combo that has been emptied keeps its dependent cells.
    if (text.isEmpty())
        return;
    guarded([&] { m_editor->ClearDependents(column); });
}

void TUniForm::cxTreeList1Edited(const QModelIndex &index)
{
    m_editor->setFocus(index, index.column());
    // The cell's value is handled by the editor, with the edited cell set as its focus.
    guarded([this] { m_editor->cxTreeList1Edited(); });
}

void TUniForm::CheckBoxChanged(const QModelIndex &index)
{
    LotTreeModel &m = model();
    if (!m.isLot(index)) {
        // A sub-lot cannot start sub-lots of its own.
        m.setText(index, index.column(), u"False"_s);
        return;
    }
    // Only a lot that has no sub-lots yet and whose cell has just become True starts sub-lots.
    // Unchecking it, or checking a lot that already has sub-lots, does nothing.
    if (m.hasSubLots(index) || m.text(index, index.column()) != u"True"_s)
        return;
    // Adds the first sub-lot, shows it, and has the editor fill in its values.
    m.addSubLot(index);
    cxTreeList1->expand(index.siblingAtColumn(0));
    m_editor->setFocus(index, index.column());
    guarded([&] { m_editor->SetNodeValues(index); });
}

void TUniForm::DelNode()
{
    const QModelIndex current = cxTreeList1->currentIndex();
    if (!current.isValid())
        return;
    // Any open cell editor is committed before the editor deletes rows.
    endEditing();
    m_editor->setFocus(current, current.column());
    guarded([this] { m_editor->DelNode(); });
}

// Commits the open cell editor, as leaving the cell would.
void TUniForm::endEditing()
{
    const QModelIndex current = cxTreeList1->currentIndex();
    // The first column is edited in the view that keeps it at the left edge.
    for (QTreeView *view : {cxTreeList1, m_tree->frozenView()}) {
        QWidget *editor = view ? view->indexWidget(current) : nullptr;
        if (!editor)
            continue;
        QAbstractItemDelegate *delegate = view->itemDelegate();
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TUniForm::cxTreeList1Collapsed(const QModelIndex &index)
{
    // Expanding done while restore runs counts neither as an edit nor as a roll-up.
    if (m_syncingView)
        return;
    noteLotsEdited();
    endEditing();
    // Collapsing has the editor roll the sub-lots up into the lot row. The open edit was committed
    // just before, so it is part of the totals.
    guarded([&] { m_editor->rollUp().cxTreeList1Collapsed(index); });
    // Totals and the goods-group caption may wrap to another line count.
    m_tree->relayoutSoon();
}

void TUniForm::cxTreeList1Expanded(const QModelIndex &index)
{
    if (m_syncingView)
        return;
    noteLotsEdited();
    guarded([&] { m_editor->rollUp().cxTreeList1Expanded(index); });
    m_tree->relayoutSoon();
}

bool TUniForm::SendBid()
{
    QSet<QModelIndex> selectedRows;
    for (const QModelIndex &cell : cxTreeList1->selectionModel()->selectedIndexes())
        selectedRows.insert(cell.siblingAtColumn(0));
    // Counts selected rows, not cells; with nothing selected the question still says 1. Only the
    // focused row's lot is actually sent.
    const qsizetype m = std::max<qsizetype>(selectedRows.size(), 1);
    const QString question = u"Выбрано заявок: "_s + QString::number(m) + u". "_s
        + u"Вы действительно хотите подать эту заявку в торговую сессию?"_s;
    const bool yes = m_questionHandler
        ? m_questionHandler(u"Подать заявки"_s, question)
        : platform::askYesNo(this, u"Подать заявки"_s, question);
    if (!yes)
        return false;
    const QModelIndex focused = cxTreeList1->currentIndex();
    if (!focused.isValid()) {
        showMessage(u"Не выбран лот для передачи в торговую систему!"_s);
        return false;
    }
    endEditing();
    // Kept as a persistent index so it keeps pointing at the lot while the view is expanded and
    // the terms are looked up below.
    const QPersistentModelIndex lot = model().lotOf(focused).siblingAtColumn(0);
    // A collapsed lot shows totals; its own values come back before they are sent.
    if (model().hasSubLots(lot) && !cxTreeList1->isExpanded(lot))
        cxTreeList1->expand(lot);
    QStringList terms;
    guarded([&] {
        // The terms of this lot, whichever row had the focus before.
        uslOpl->locateContent(model().text(lot, model().columnIndex(u"id_good")).toInt());
        uslOpl->createWStrArray(terms);
    });
    // PrepareBid returns the message to show. Only BidSentMessage means the bid went out, and only
    // then is lotAccepted emitted.
    const QString answer = m_editor->PrepareBid(lot, terms);
    showMessage(answer);
    if (answer != BidEditor::BidSentMessage)
        return false;
    emit lotAccepted(model().text(lot, model().columnIndex(u"id_good")).toInt());
    return true;
}

void TUniForm::GetDBEditLot(const QString &sIdGood, const QString &sAddGood, const QString &sIsMyLot,
                            const QString &sFromOff)
{
    // Fills cdsGetDBEditLot first. The editor then loads that dataset as a lot, and is told
    // whether sFromOff equals OFF.
    m_data.GetDBEditLot(sIdGood, sAddGood, sIsMyLot, sFromOff);
    QModelIndex lot;
    guarded([&] { lot = m_editor->loadSubmittedLot(m_data.cdsGetDBEditLot, sIdGood.toInt(), sFromOff == u"OFF"); });
    if (lot.isValid())
        cxTreeList1->expand(lot);
}

void TUniForm::openCellFrame(EditorKind kind, const QPersistentModelIndex &index, QWidget *cell)
{
    m_editor->setFocus(index, index.column());
    // Remembers the cell and its editor widget, so the close-up handlers know where to write and
    // which editor to close.
    m_frameCell = index;
    m_frameEditor = cell;
    bool opened = false;
    if (kind == EditorKind::PaymentTerms) {
        const int idGood = model().text(index, model().columnIndex(u"id_good")).toInt();
        const QString terms = model().text(index, model().columnIndex(u"usl_opl"));
        guarded([&] {
            uslOpl->initPopup(idGood, terms);
            m_uslOplDropDown->openBelow(cell);
            opened = true;
        });
    } else {
        guarded([&] {
            const LotTreeRow row(model(), index);
            uslPost->loadFromMainGrid(row);
            uslPost->iNoFormText = 0;
            m_uslPostDropDown->openBelow(cell);
            opened = true;
        });
    }
    // If initPopup, loading or opening failed, the frame stays closed and the cell's edit is ended
    // at once.
    if (!opened)
        finishCellFrame();
}

void TUniForm::PaymentTermsCloseUp()
{
    if (m_frameCell.isValid()) {
        if (const auto text = uslOpl->takeEditedText()) {
            // takeEditedText is empty when the terms were not saved, and then the cell keeps its
            // text.
            model().setText(m_frameCell, model().columnIndex(u"usl_opl"), text->trimmed());
            // The record may have changed under an unchanged sentence.
            noteLotsEdited();
        }
    }
    finishCellFrame();
}

void TUniForm::DeliveryPeriodCloseUp()
{
    if (m_frameCell.isValid()) {
        guarded([this] {
            LotTreeRow row(model(), m_frameCell);
            uslPost->commitToRow(row);
        });
    }
    finishCellFrame();
}

// Ends the cell's editing once its frame has closed.
void TUniForm::finishCellFrame()
{
    // m_frameCell is cleared before cxTreeList1Edited runs, so a second close-up finds no cell to
    // write to.
    const QPersistentModelIndex cell = m_frameCell;
    m_frameCell = QPersistentModelIndex();
    if (m_frameEditor) {
        // The editor lies in its view's viewport.
        if (auto *view = qobject_cast<QAbstractItemView *>(m_frameEditor->parentWidget()->parentWidget()))
            emit view->itemDelegate()->closeEditor(m_frameEditor, QAbstractItemDelegate::NoHint);
        m_frameEditor = nullptr;
    }
    if (cell.isValid())
        cxTreeList1Edited(cell);
}

void TUniForm::RecalcRow(const QModelIndex &index)
{
    // Recalculates the row's prices, converting currencies through the data module.
    LotTreeRow row(model(), index);
    RecalcPrices(row, currencyConverter());
}

bool TUniForm::ask(const QString &caption, const QString &text)
{
    return m_questionHandler ? m_questionHandler(caption, text) : platform::askYesNo(this, caption, text);
}

void TUniForm::noteLotsEdited()
{
    // Many changes in one turn set the flag once and post only one emission.
    if (m_lotsEditedDue)
        return;
    m_lotsEditedDue = true;
    QTimer::singleShot(0, this, [this] {
        if (!m_lotsEditedDue)
            return; // already emitted by flushLotsEdited
        m_lotsEditedDue = false;
        emit lotsEdited();
    });
}

void TUniForm::flushLotsEdited()
{
    // Any open editor is committed first, so a change it makes can set the flag before the signal
    // is emitted here.
    endEditing();
    if (!m_lotsEditedDue)
        return;
    m_lotsEditedDue = false;
    emit lotsEdited();
}

drafts::DraftSnapshot TUniForm::snapshot() const
{
    return m_lotCapture->capture();
}

RestoreReport TUniForm::restore(const drafts::DraftSnapshot &snapshot)
{
    endEditing();
    const int first = model().lotCount();
    // first holds the lot count from before the restore, so the loop below visits only the lots
    // just restored.
    const RestoreReport report = restoreLots(*m_editor, m_data.usl_opl_db_CDS, snapshot);
    // The tree shows new rows collapsed; the roll-up has already run for the lots saved so.
    m_syncingView = true;
    for (int l = first; l < model().lotCount(); ++l) {
        const QModelIndex lot = model().index(l, 0);
        if (model().hasSubLots(lot) && model().isExpanded(lot))
            cxTreeList1->expand(lot);
    }
    m_syncingView = false;
    noteLotsEdited();
    return report;
}

} // namespace bid_editing
