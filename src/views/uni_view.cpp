/*
 * Builds and drives the paged bids view. The parts are a header strip (direction, view, page
 * size), a banded tree of lots over a filter row, a right-hand detail panel and a page bar.
 * GetFirstPage stores the session and trader and asks the server for the bid count with a
 * parameter string built from the boxes and filter cells. LoadPage then opens one page into
 * cdsView and gives it to the tree model. The page bar, the labels and LoadPage share
 * iCurrentPage, iFirst and iLast, and iDontChangecxScrollBar1 keeps scroll-bar moves made by code
 * from loading pages. Band widths are kept as weights that alignFilterRow spreads over the grid's
 * width, setting the filter cells under them.
 */
#include "views/uni_view.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "server/view_params.h"
#include "views/deposit_form.h"
#include "views/view_band_header.h"
#include "views/view_details.h"
#include "views/view_paging.h"
#include "views/wrapped_text_delegate.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {

// The detail panel's fixed width; it also sizes the detail trees' columns before they are first
// shown.
constexpr int DetailPanelWidth = 300;
constexpr int ParticipantTreeHeight = 152;
// Rows in the bids grid and in the detail trees grow to at most this many wrapped lines.
constexpr int MaxCellLines = 10;
// The starting width and weight of a band whose template row gives no width.
constexpr int DefaultBandWidth = 100;
// Floor for every band in alignFilterRow, for the header's sections, and for the room left to the
// other bands in takeBandWeight.
constexpr int MinBandWidth = 20;
constexpr int HintOffset = 20;
constexpr int HintMaxWidth = 300;
// One interval both shows a hint for its length and refuses a new hint until it ends.
constexpr int HintTimerMs = 1000;
// TColor 15780518 ($00F0CAA6).
const QColor DepositMarkColor(0xA6, 0xCA, 0xF0);

// Only this view shows the REASON_REJECTION column; with "Мои заявки" it also opens the
// participant part of the details.
const QString RejectedView = u"Мои заявки, отклоненные отделом"_s;
// isDepositMarked checks that this text contains the chosen view's text.
const QString FirmBidsView = u"Заявки моей фирмы"_s;

// The grid of bids: its columns share the client width in the proportion of the template's
// widths, so there is never a horizontal scroll bar.
class BidsGrid : public QTreeView
{
public:
    using QTreeView::QTreeView;
    // Set by connectControls to realign the bands after each resize; the destructor clears it.
    std::function<void()> onLayoutChanged;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base runs first, so the viewport already has its new width when the bands are
        // spread.
        QTreeView::resizeEvent(event);
        if (onLayoutChanged)
            onLayoutChanged();
    }
};

// Draws the view's cell rules and lets rows grow with their wrapped texts up to ten lines.
class BidsDelegate : public WrappedTextDelegate
{
public:
    BidsDelegate(TUniView &view, QTreeView &grid)
        : WrappedTextDelegate(grid, Qt::AlignCenter, MaxCellLines, &view), m_bids(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ViewTreeModel &model = m_bids.model();
        const QString &name = model.columns().at(index.column()).name;
        const bool collapsedLot = model.hasSubLots(index) && model.isCollapsed(index);
        // A collapsed lot with sub-lots shows "-" on a base-coloured framed cell in place of its
        // start price.
        if (collapsedLot && name.compare(u"START_PRICE", Qt::CaseInsensitive) == 0) {
            drawFramedCell(painter, option, option.palette.color(QPalette::Base), u"-"_s);
            return;
        }
        // A deposit-marked row is coloured in every column except the goods name.
        if (name.compare(u"NAME_GOOD", Qt::CaseInsensitive) != 0 && m_bids.isDepositMarked(index)) {
            QStyleOptionViewItem cell = option;
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (!icon.isNull()) {
                // The icon sits 2 pixels in from the left and is centred vertically; the text
                // starts 2 pixels right of it.
                const QRect iconRect(cell.rect.topLeft() + QPoint(2, (cell.rect.height() - cell.decorationSize.height()) / 2),
                                     cell.decorationSize);
                // The filled frame goes first with no text, so the icon and text are drawn over
                // it.
                drawFramedCell(painter, cell, DepositMarkColor, QString());
                icon.paint(painter, iconRect);
                cell.rect.setLeft(iconRect.right() + 2);
                drawText(painter, cell.rect, model.cellText(index), cell.font, cell.palette.color(QPalette::Text));
                return;
            }
            drawFramedCell(painter, option, DepositMarkColor, model.cellText(index));
            return;
        }
        WrappedTextDelegate::paint(painter, option, index);
    }

private:
    void drawFramedCell(QPainter *painter, const QStyleOptionViewItem &option, const QColor &fill,
                        const QString &text) const
    {
        painter->save();
        painter->fillRect(option.rect, fill);
        painter->setPen(bandFrameColor());
        // Shrunk by one pixel so the right and bottom edges of the frame fall inside the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
        drawText(painter, option.rect, text, option.font, option.palette.color(QPalette::Text));
    }

    TUniView &m_bids;
};

// The filter row: free text for columns of edit type 4, a drop-down box taking typed text
// for the others (its list stays empty; the user types).
class FilterDelegate : public QStyledItemDelegate
{
public:
    FilterDelegate(const QList<TMyRecord> &records, QObject *parent) : QStyledItemDelegate(parent), m_records(records)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The records are indexed by grid column, so column c of the filter row uses template row
        // c.
        if (m_records.value(index.column()).EditType() == FreeTextFilter) {
            auto *edit = new QLineEdit(parent);
            edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            edit->setFrame(false);
            return edit;
        }
        auto *box = new QComboBox(parent);
        // Editable with NoInsert: the typed text is the filter, and it is never added to the box's
        // empty list.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->lineEdit()->setAlignment(Qt::AlignCenter);
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        // The editor type is told apart by cast, since createEditor makes one of the two.
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(text);
        else if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setEditText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            model->setData(index, edit->text());
        else if (auto *box = qobject_cast<QComboBox *>(editor))
            model->setData(index, box->currentText());
    }

private:
    // Refers to the view's lsumList, which openViewTemplate fills before the filter row builds
    // this delegate.
    const QList<TMyRecord> &m_records;
};

QComboBox *makeBox(const QString &objectName, const QStringList &items, bool editable, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setEditable(editable);
    if (editable)
        box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    return box;
}

QLabel *makeLabel(const QString &text, QWidget *parent, const QString &objectName = {})
{
    auto *label = new QLabel(text, parent);
    // Plain text, so captions and values appear exactly as given.
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

QTreeWidget *makeDetailTree(const QString &objectName, QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(objectName);
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setWordWrap(true);
    tree->setUniformRowHeights(false);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->header()->setStretchLastSection(false);
    // Fixed widths, so that row heights are known before the panel is first shown.
    const int captionWidth = DetailPanelWidth * 2 / 5;
    tree->setColumnWidth(0, captionWidth);
    tree->setColumnWidth(1, DetailPanelWidth - captionWidth - tree->verticalScrollBar()->sizeHint().width() - 4);
    tree->setItemDelegate(new WrappedTextDelegate(*tree, Qt::AlignLeft | Qt::AlignVCenter, MaxCellLines, tree));
    return tree;
}

void fillDetailTree(QTreeWidget &tree, const QList<DetailRow> &rows)
{
    // Each fill replaces all rows: one item per detail row, caption then value.
    tree.clear();
    for (const DetailRow &row : rows) {
        auto *item = new QTreeWidgetItem(&tree, {row.caption, row.value});
        item->setTextAlignment(1, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

} // namespace

TUniView::TUniView(server::Tdata_Mod &data, const ViewContext &context, int idClientGridNumber,
                   const UniViewSettings &settings, QWidget *parent)
    : QWidget(parent), m_data(data), m_context(context), m_settings(settings), idClientGridNumber(idClientGridNumber)
{
    setObjectName(u"TUniView"_s);
    // BuildView has to run first, because CloseVg hides the detail panel that BuildView creates.
    BuildView();
    CloseVg();
    iCurrentPage = 1;
}

TUniView::~TUniView()
{
    // The page dataset goes before the child widgets, which may still lay rows out while
    // they are hidden on their way out.
    disconnect(cxDBTreeList1->header(), nullptr, this, nullptr);
    // Saves the band weights, not the pixel widths, under the key given to rememberColumnWidths.
    if (m_layoutMemory)
        m_layoutMemory->saveColumnWidths(m_layoutKey, m_bandWeights);
    // Cleared so that a resize during teardown no longer calls alignFilterRow.
    static_cast<BidsGrid *>(cxDBTreeList1)->onLayoutChanged = nullptr;
    // Detaches the model from the page dataset before the children go.
    m_model->setPage(nullptr);
}

void TUniView::BuildView()
{
    // The template comes first: the grid and filter row need its columns, and the filter delegate
    // needs lsumList.
    const QList<ViewColumnSpec> columns = openViewTemplate();
    QWidget *strip = buildHeaderStrip();

    auto *gridArea = new QWidget(this);
    auto *gridLayout = new QVBoxLayout(gridArea);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    buildGrid(columns, gridArea);
    gridLayout->addWidget(buildFilterRow(columns, gridArea));
    gridLayout->addWidget(cxDBTreeList1, 1);

    buildDetailPanel();
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(u"splitterDetails"_s);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(gridArea);
    m_splitter->addWidget(pnlDetails);
    // Only the grid area grows with the window; the detail panel keeps its fixed width.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    QWidget *status = buildStatusBar();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(status);

    buildClassifierHint();
    // Runs after every widget it connects has been created.
    connectControls();
    // Tab goes as the eye does: the boxes, the filter row above the bids, the details at the
    // right, then the page bar.
    for (auto [from, to] : {std::pair<QWidget *, QWidget *>{depositBtn, cxTreeList1}, {cxTreeList1, btnFilter},
                            {btnFilter, cxDBTreeList1}, {cxDBTreeList1, cxTreeList2}, {cxTreeList2, cxTreeList3},
                            {cxTreeList3, cxScrollBar1}})
        setTabOrder(from, to);
    iCurrentPage = 1;
    // With no view chosen yet, this hides the rejection column in both the grid and the filter
    // row.
    setReasonRejectColumn();
}

// Reads the view template; one column record per template row, in order.
QList<ViewColumnSpec> TUniView::openViewTemplate()
{
    m_data.cdsUniViewTemplate.close();
    // The grid number given to the constructor selects which template rows describe the columns.
    m_data.cdsUniViewTemplate.paramByName(u"one").value = idClientGridNumber;
    m_data.cdsUniViewTemplate.open();
    QList<ViewColumnSpec> columns = viewColumnsFromTemplate(m_data.cdsUniViewTemplate);
    // The loader and the page dataset are obtained here, before any count or page request uses
    // them.
    IL = m_data.loader();
    cdsView = m_data.createViewDataSet();
    // lsumList holds one record per column in template order, which the filter row and its
    // delegate index by column.
    for (const ViewColumnSpec &column : std::as_const(columns))
        lsumList.append(column.record);
    return columns;
}

// Direction, view choice, page size and the two toggle buttons.
QWidget *TUniView::buildHeaderStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"pnlHeader"_s);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(4, 2, 4, 2);
    cbxNaprav = makeBox(u"cbxNaprav"_s, {u"покупка"_s, u"продажа"_s}, true, strip);
    cbxView = makeBox(u"cbxView"_s, {u"Все заявки"_s, u"Мои заявки"_s, RejectedView}, true, strip);
    cbxView->setMinimumContentsLength(24);
    for (QComboBox *box : {cbxNaprav, cbxView}) {
        // Direction and view start empty; GetFirstPage returns early until the user has filled
        // both.
        box->setCurrentIndex(-1);
        box->clearEditText();
    }
    cbxPageSize = makeBox(u"cbxPageSize"_s, {u"30"_s, u"40"_s, u"50"_s, u"60"_s}, false, strip);
    // The box is not editable, so this selects the matching item if the list has one.
    cbxPageSize->setCurrentText(QString::number(DefaultPageSize));
    btnInfo = new QToolButton(strip);
    btnInfo->setObjectName(u"btnInfo"_s);
    btnInfo->setText(u"Подробнее о заявке"_s);
    btnInfo->setCheckable(true);
    depositBtn = new QToolButton(strip);
    depositBtn->setObjectName(u"depositBtn"_s);
    depositBtn->setText(u"Расчет задатка на сессию"_s);
    depositBtn->setCheckable(true);
    // Stays disabled until probeDeposit enables it.
    depositBtn->setEnabled(false);
    // Each caption names its box, for screen readers and Alt keys alike.
    const auto captioned = [&](const QString &caption, QComboBox *box) {
        QLabel *label = makeLabel(caption, strip);
        label->setBuddy(box);
        box->setAccessibleName(caption);
        stripLayout->addWidget(label);
        stripLayout->addWidget(box);
    };
    captioned(u"Направление"_s, cbxNaprav);
    captioned(u"Просмотреть"_s, cbxView);
    captioned(u"Выводить по"_s, cbxPageSize);
    stripLayout->addWidget(btnInfo);
    stripLayout->addWidget(depositBtn);
    stripLayout->addStretch();
    return strip;
}

// The bids: a banded, read-only tree of lots and sub-lots, one column per template row.
void TUniView::buildGrid(const QList<ViewColumnSpec> &columns, QWidget *parent)
{
    m_model = new ViewTreeModel(columns, this);
    m_model->setLotIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    auto *grid = new BidsGrid(parent);
    cxDBTreeList1 = grid;
    cxDBTreeList1->setObjectName(u"cxDBTreeList1"_s);
    cxDBTreeList1->setAccessibleName(u"Заявки"_s);
    cxDBTreeList1->setHeader(new BandHeader(cxDBTreeList1));
    cxDBTreeList1->header()->setObjectName(u"cxDBTreeList1Bands"_s);
    cxDBTreeList1->header()->setStretchLastSection(false);
    // The bands fill the grid's width; a band the trader drags wider takes its room from the
    // others in proportion.
    cxDBTreeList1->header()->setSectionResizeMode(QHeaderView::Interactive);
    cxDBTreeList1->header()->setMinimumSectionSize(MinBandWidth);
    cxDBTreeList1->setModel(m_model);
    cxDBTreeList1->setItemDelegate(new BidsDelegate(*this, *cxDBTreeList1));
    // The grid is read-only; its rows change only when a page loads.
    cxDBTreeList1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxDBTreeList1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxDBTreeList1->setSelectionMode(QAbstractItemView::SingleSelection);
    cxDBTreeList1->setUniformRowHeights(false);
    cxDBTreeList1->setWordWrap(true);
    cxDBTreeList1->setAnimated(false);
    cxDBTreeList1->setExpandsOnDoubleClick(true);
    cxDBTreeList1->setIndentation(16);
    // The bands always fill the width exactly, so a horizontal bar is never needed.
    cxDBTreeList1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int c = 0; c < columns.size(); ++c) {
        // Weights start as the template widths; a resize by the trader changes only the weight,
        // and alignFilterRow derives pixel widths from it.
        m_bandWeights.append(columns.at(c).width.value_or(DefaultBandWidth));
        cxDBTreeList1->setColumnWidth(c, columns.at(c).width.value_or(DefaultBandWidth));
        cxDBTreeList1->setColumnHidden(c, !columns.at(c).visible);
    }
}

// One editable row, no header, no scroll bars, one cell per grid column, and the clear button
// at its end.
QWidget *TUniView::buildFilterRow(const QList<ViewColumnSpec> &columns, QWidget *parent)
{
    auto *filterStrip = new QWidget(parent);
    auto *filterLayout = new QHBoxLayout(filterStrip);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(0);
    // The single row holds one filter text per column; viewParams sends each visible column's
    // text.
    m_filterModel = new QStandardItemModel(1, int(columns.size()), this);
    for (int c = 0; c < columns.size(); ++c) {
        auto *item = new QStandardItem;
        item->setTextAlignment(lsumList.at(c).EditType() == FreeTextFilter ? Qt::AlignLeft | Qt::AlignVCenter
                                                                            : Qt::AlignCenter);
        m_filterModel->setItem(0, c, item);
    }
    cxTreeList1 = new QTreeView(filterStrip);
    cxTreeList1->setObjectName(u"cxTreeList1"_s);
    cxTreeList1->setAccessibleName(u"Фильтр заявок"_s);
    cxTreeList1->setModel(m_filterModel);
    cxTreeList1->setItemDelegate(new FilterDelegate(lsumList, cxTreeList1));
    cxTreeList1->setHeaderHidden(true);
    cxTreeList1->setRootIsDecorated(false);
    cxTreeList1->setIndentation(0);
    cxTreeList1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxTreeList1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click or typing opens the cell's editor at once.
    cxTreeList1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    cxTreeList1->header()->setStretchLastSection(false);
    // Row height is the font height plus 12; the clear button is a square of the same side.
    const int filterHeight = cxTreeList1->fontMetrics().height() + 12;
    cxTreeList1->setFixedHeight(filterHeight);
    // The filter cells are hidden like the grid columns, so alignFilterRow can pair the visible
    // ones in order.
    for (int c = 0; c < columns.size(); ++c)
        cxTreeList1->setColumnHidden(c, !columns.at(c).visible);
    btnFilter = new QToolButton(filterStrip);
    btnFilter->setObjectName(u"btnFilter"_s);
    btnFilter->setText(u"×"_s);
    btnFilter->setToolTip(u"Очистить фильтр"_s);
    btnFilter->setAccessibleName(btnFilter->toolTip());
    btnFilter->setFixedSize(filterHeight, filterHeight);
    filterLayout->addWidget(cxTreeList1, 1);
    filterLayout->addWidget(btnFilter);
    return filterStrip;
}

// The right-hand panel: the participant over the bid's own information.
void TUniView::buildDetailPanel()
{
    pnlDetails = new QWidget(this);
    pnlDetails->setObjectName(u"pnlDetails"_s);
    pnlDetails->setFixedWidth(DetailPanelWidth);
    auto *detailLayout = new QVBoxLayout(pnlDetails);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(2);
    pnlParticipant = new QWidget(pnlDetails);
    pnlParticipant->setObjectName(u"pnlParticipant"_s);
    // The participant part has a fixed height; the bid information below it takes the rest of the
    // panel.
    pnlParticipant->setFixedHeight(ParticipantTreeHeight);
    auto *participantLayout = new QVBoxLayout(pnlParticipant);
    participantLayout->setContentsMargins(0, 0, 0, 0);
    participantLayout->setSpacing(0);
    participantLayout->addWidget(new BandCaption(u"Информация об участнике"_s, pnlParticipant));
    cxTreeList2 = makeDetailTree(u"cxTreeList2"_s, pnlParticipant);
    cxTreeList2->setAccessibleName(u"Информация об участнике"_s);
    participantLayout->addWidget(cxTreeList2, 1);
    detailLayout->addWidget(pnlParticipant);
    detailLayout->addWidget(new BandCaption(u" Информация о заявке"_s, pnlDetails));
    cxTreeList3 = makeDetailTree(u"cxTreeList3"_s, pnlDetails);
    cxTreeList3->setAccessibleName(u"Информация о заявке"_s);
    // The filter shows the classifier hint when a row of the bid information is clicked.
    cxTreeList3->viewport()->installEventFilter(this);
    detailLayout->addWidget(cxTreeList3, 1);
}

// Page scroll bar, page number, range and total.
QWidget *TUniView::buildStatusBar()
{
    auto *status = new QWidget(this);
    status->setObjectName(u"pnlStatus"_s);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(4, 2, 4, 2);
    cxScrollBar1 = new QScrollBar(Qt::Horizontal, status);
    cxScrollBar1->setObjectName(u"cxScrollBar1"_s);
    cxScrollBar1->setPageStep(1);
    cxScrollBar1->setMinimumWidth(120);
    lblCurList = makeLabel(u"1"_s, status, u"lblCurList"_s);
    pnlViewAct = makeLabel(u"1-40"_s, status, u"pnlViewAct"_s);
    pnlAllLot = makeLabel(u"0"_s, status, u"pnlAllLot"_s);
    statusLayout->addWidget(cxScrollBar1);
    statusLayout->addWidget(lblCurList);
    statusLayout->addSpacing(12);
    statusLayout->addWidget(makeLabel(u"Заявки:"_s, status));
    statusLayout->addWidget(pnlViewAct);
    statusLayout->addSpacing(12);
    statusLayout->addWidget(makeLabel(u"Всего заявок"_s, status));
    statusLayout->addWidget(pnlAllLot);
    statusLayout->addStretch();

    // The flag is raised around setRange and setValue so that valueChanged from them does not load
    // a page.
    iDontChangecxScrollBar1 = 1;
    // The bar starts at page 1 with a total of 0.
    const PageScrollBar bar = pageScrollBar(1, 0, pageSize());
    cxScrollBar1->setRange(bar.minimum, bar.maximum);
    cxScrollBar1->setValue(bar.position);
    iDontChangecxScrollBar1 = 0;
    return status;
}

// The classifier hint and its timer, which runs from the start.
void TUniView::buildClassifierHint()
{
    // The ToolTip flag makes the label a top-level popup, so it is moved in global coordinates.
    hintOkrb = new QLabel(this, Qt::ToolTip);
    hintOkrb->setObjectName(u"hintOkrb"_s);
    hintOkrb->setTextFormat(Qt::PlainText);
    hintOkrb->setWordWrap(true);
    hintOkrb->setMaximumWidth(HintMaxWidth);
    hintOkrb->setMargin(3);
    hintOkrb->setFrameShape(QFrame::Box);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(HintTimerMs);
    connect(Timer1, &QTimer::timeout, this, &TUniView::Timer1Timer);
    // Started at once, so clicks before the first timeout show no hint; the timeout then hides the
    // label and stops the timer.
    Timer1->start();
}

void TUniView::connectControls()
{
    // After each grid resize the bands are spread again and the filter cells follow.
    static_cast<BidsGrid *>(cxDBTreeList1)->onLayoutChanged = [this] { alignFilterRow(); };
    connect(cxScrollBar1, &QScrollBar::valueChanged, this, [this](int position) {
        // Only a move by the user loads a page; a failure during the load is shown as a message.
        if (iDontChangecxScrollBar1 == 0)
            guarded([&] { cxScrollBar1Change(position); });
    });
    connect(btnFilter, &QToolButton::clicked, this, &TUniView::btnFilterClick);
    connect(btnInfo, &QToolButton::clicked, this, &TUniView::btnInfoClick);
    connect(depositBtn, &QToolButton::clicked, this, &TUniView::depositBtnClick);
    // Each change of the view text shows or hides the rejection column.
    connect(cbxView, &QComboBox::currentTextChanged, this, [this] { setReasonRejectColumn(); });
    connect(cxDBTreeList1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { cxDBTreeList1FocusedChanged(current); });
    connect(cxDBTreeList1, &QTreeView::collapsed, this, &TUniView::cxDBTreeList1Collapsed);
    connect(cxDBTreeList1, &QTreeView::expanded, this, &TUniView::cxDBTreeList1Expanded);
    connect(cxDBTreeList1->header(), &QHeaderView::geometriesChanged, this, &TUniView::alignFilterRow);
    connect(cxDBTreeList1->header(), &QHeaderView::sectionResized, this, [this](int column, int oldSize, int newSize) {
        // Hiding or showing a band is not a resize by the trader.
        if (m_aligning || oldSize == 0 || newSize == 0)
            return;
        // The new weight keeps the band at its dragged width; the realignment then fits the other
        // bands into what remains.
        takeBandWeight(column, newSize);
        alignFilterRow();
    });
}

// Gives a band the trader resized the weight that keeps it at `width` once the bands share
// the grid's width again; the others keep their proportions to each other.
void TUniView::takeBandWeight(int column, int width)
{
    // Example: viewport 816, indentation 16, so 800 available; bands weighted 100, 100 and 200,
    // and the trader drags the second band to 400.
    int available = cxDBTreeList1->viewport()->width() - cxDBTreeList1->indentation();
    int others = 0;
    bool first = true;
    for (int c = 0; c < m_bandWeights.size(); ++c) {
        if (cxDBTreeList1->isColumnHidden(c))
            continue;
        // alignFilterRow adds the indentation to the first visible band, so it is taken back off
        // here.
        if (first && c == column)
            width -= cxDBTreeList1->indentation();
        first = false;
        if (c != column)
            others += m_bandWeights.at(c);
    }
    // The others keep at least their smallest width between them.
    available = qMax(available - width, MinBandWidth);
    if (others <= 0 || width <= 0)
        return;
    // Example continued: others = 300, room left = 800 - 400 = 400, weight = 400 * 300 / 400 =
    // 300; alignFilterRow then gives 800 * 300 / 600 = 400. The 64-bit product guards against
    // overflow.
    m_bandWeights[column] = qMax(1, int(qint64(width) * others / available));
}

void TUniView::rememberColumnWidths(const platform::LayoutMemory &memory, const QString &key)
{
    m_layoutMemory = memory;
    m_layoutKey = key;
    // One saved value per band; zero or negative entries keep the template weight.
    const QList<int> saved = memory.columnWidths(key, int(m_bandWeights.size()));
    for (int c = 0; c < saved.size(); ++c) {
        if (saved.at(c) > 0)
            m_bandWeights[c] = saved.at(c);
    }
    // The loaded weights take effect at once.
    alignFilterRow();
}

int TUniView::pageSize() const
{
    return pageSizeFromText(cbxPageSize->currentText());
}

QString TUniView::fromOffText() const
{
    // "YES" only when the archive flag is 1; this string goes with each count, page and detail
    // request.
    return iGetFromArch == 1 ? u"YES"_s : QString();
}

bool TUniView::firmBidsAreOwn() const
{
    // Bids of the trader's own firm count as own only outside the archive, and only if the context
    // says so.
    return iGetFromArch == 0 && m_context.firmBidsAreOwn();
}

QString TUniView::filterText(int column) const
{
    return m_filterModel->index(0, column).data(Qt::EditRole).toString();
}

void TUniView::setFilterText(int column, const QString &text)
{
    m_filterModel->setData(m_filterModel->index(0, column), text);
}

QString TUniView::viewParams() const
{
    server::ViewQuery query;
    // The session and trader come from the last GetFirstPage, and the direction and view from the
    // boxes.
    query.session = id_session_view;
    query.direction = cbxNaprav->currentText();
    query.view = cbxView->currentText();
    query.traderId = id_trader_view;
    query.firmBidsAreOwn = firmBidsAreOwn();
    int position = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (cxDBTreeList1->isColumnHidden(c))
            continue;
        // Each visible column sends its name, its position among visible columns and its filter
        // text; with columns 0, 2 and 3 visible, the positions are 0, 1 and 2.
        query.visibleColumns.append({m_model->columns().at(c).name, position++, filterText(c)});
    }
    return server::viewParamString(query);
}

void TUniView::showMessage(const QString &text, platform::MessageIcon icon)
{
    // When a message handler is set, it receives every message in place of a message box.
    if (m_messageHandler)
        m_messageHandler(text, icon);
    else
        platform::showMessageBox(this, text, icon);
}

void TUniView::guarded(const std::function<void()> &step)
{
    // Each failure text that reportFailures passes back is shown through showMessage.
    platform::reportFailures(step, [this](const QString &text) { showMessage(text); });
}

void TUniView::GetFirstPage(int id_session, int id_trader)
{
    id_session_view = id_session;
    id_trader_view = id_trader;
    btnInfo->setChecked(false);
    // The reset runs even when a box is empty, so an empty choice leaves details closed and the
    // bar at page 1.
    CloseVg();
    iDontChangecxScrollBar1 = 1;
    cxScrollBar1->setValue(1);
    iDontChangecxScrollBar1 = 0;
    iShowVgPanel = 0;
    iBtnInfoPressed = 0;

    // The server is asked nothing until both direction and view are chosen.
    if (cbxView->currentText().isEmpty() || cbxNaprav->currentText().isEmpty())
        return;
    const QString view = cbxView->currentText().trimmed();
    // Participant details are shown only for the trader's own bids and their rejected ones.
    if (view == u"Мои заявки" || view == RejectedView)
        iShowVgPanel = 1;

    sParams = viewParams();
    int count = 0;
    QString message;
    // The server returns the bid count and, in message, the text shown when the count is 0.
    IL->GetViewBidCountN(sParams, fromOffText(), count, message);
    // A refresh always starts from page 1, also when the count comes back 0.
    iCurrentPage = 1;
    lblCurList->setText(u"1"_s);
    if (count == 0)
        showMessage(message);
    else
        pnlAllLot->setText(QString::number(count));

    // The page loads first; the bar then reads the total from the label, and the range labels
    // follow.
    LoadPage();
    setUpScrollBar(1);
    showPageRange();
    setReasonRejectColumn();
    alignFilterRow();
    cxDBTreeList1->viewport()->update();
    cxTreeList1->viewport()->update();
}

void TUniView::LoadPage()
{
    // Page 0 means no page, and nothing is loaded.
    if (iCurrentPage == 0)
        return;
    // An open filter editor commits its text first, so the text is in the parameters built next.
    endFilterEditing();
    sParams.clear();
    sParams = viewParams();
    const PageRange range = pageRange(iCurrentPage, pageSize());
    iFirst = range.first;
    iLast = range.last;

    // Painting stops and the model lets go of the page before cdsView closes, so the model never
    // reads a closed dataset.
    cxDBTreeList1->viewport()->setUpdatesEnabled(false);
    m_model->setPage(nullptr);
    // Reattaches the model only when the dataset opened. It runs on success and before a rethrow,
    // so painting always comes back on.
    const auto afterLoad = [this] {
        m_model->setPage(cdsView->isActive() ? cdsView.get() : nullptr);
        // With iFirstExpand at 0, the expand handler does not swap values while every lot is
        // expanded after the load.
        iFirstExpand = 0;
        cxDBTreeList1->expandAll();
        iFirstExpand = 1;
        cxDBTreeList1->viewport()->setUpdatesEnabled(true);
    };
    try {
        cdsView->close();
        server::Tdata_Mod::OpenViewPage(*cdsView, sParams, fromOffText(), iFirst, iLast);
    } catch (...) {
        afterLoad();
        throw;
    }
    afterLoad();
    // Open details follow the focus, which a new page puts on its first row.
    if (btnInfo->isChecked()) {
        if (m_model->rowCount() > 0) {
            // Moving the focus emits currentChanged, which refreshes the open details for the
            // first row.
            cxDBTreeList1->setCurrentIndex(m_model->index(0, 0));
        } else {
            // An empty page closes the details and releases the info button.
            CloseVg();
            btnInfo->setChecked(false);
            iBtnInfoPressed = 0;
        }
    }
}

void TUniView::setUpScrollBar(int page)
{
    // The total comes from the total label, so the bar matches the last count.
    const PageScrollBar bar = pageScrollBar(page, pnlAllLot->text().toInt(), pageSize());
    iDontChangecxScrollBar1 = 1;
    cxScrollBar1->setRange(bar.minimum, bar.maximum);
    cxScrollBar1->setValue(bar.position);
    iDontChangecxScrollBar1 = 0;
}

void TUniView::showPageRange()
{
    const PageRange range = pageRange(iCurrentPage, pageSize());
    iFirst = range.first;
    iLast = range.last;
    // iFirst and iLast are recomputed from the current page and size and then shown.
    pnlViewAct->setText(pageRangeText(range));
}

void TUniView::cxScrollBar1Change(int position)
{
    setUpdatesEnabled(false);
    // Painting comes back on at each return and on an exception from the load.
    const auto restore = qScopeGuard([this] { setUpdatesEnabled(true); });
    // With a total of "0", any move snaps back to page 1 without loading.
    if (pnlAllLot->text() == u"0") {
        iDontChangecxScrollBar1 = 1;
        cxScrollBar1->setValue(1);
        iDontChangecxScrollBar1 = 0;
        return;
    }
    setUpScrollBar(position);
    // The page is read back from the bar after setUpScrollBar has set its range and value.
    const int page = cxScrollBar1->value();
    lblCurList->setText(QString::number(page));
    iCurrentPage = page;
    LoadPage();
    showPageRange();
}

void TUniView::alignFilterRow()
{
    QList<int> gridColumns;
    QList<int> filterColumns;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!cxDBTreeList1->isColumnHidden(c))
            gridColumns.append(c);
        if (!cxTreeList1->isColumnHidden(c))
            filterColumns.append(c);
    }
    // The rows can disagree on which columns are hidden, as between the two setColumnHidden calls
    // in setReasonRejectColumn; the later call aligns again.
    if (gridColumns.size() != filterColumns.size() || gridColumns.isEmpty())
        return;

    // Bands share the client width in the proportion of their weights.
    int templateWidth = 0;
    for (int c : std::as_const(gridColumns))
        templateWidth += m_bandWeights.at(c);
    // The first band's share is for its text; the tree's indentation comes on top.
    const int available = cxDBTreeList1->viewport()->width() - cxDBTreeList1->indentation();
    // A grid not yet laid out, or with all weights 0, is left alone.
    if (available <= 0 || templateWidth <= 0)
        return;
    int used = 0;
    bool resized = false;
    for (qsizetype i = 0; i < gridColumns.size(); ++i) {
        const int c = gridColumns.at(i);
        // Example: 800 available, weights 100, 100 and 200, total 400: the widths are 200, 200,
        // and the last band gets 800 - 400 = 400.
        int width = m_bandWeights.at(c) * available / templateWidth;
        // The last band takes the remainder, so integer rounding never leaves a gap at the right.
        if (i == gridColumns.size() - 1)
            width = available - used;
        // The 20-pixel floor can push the sum past the available width.
        width = qMax(width, MinBandWidth);
        used += width;
        if (i == 0)
            width += cxDBTreeList1->indentation();
        if (cxDBTreeList1->columnWidth(c) != width) {
            // While m_aligning is true, the sectionResized handler ignores these changes, so
            // weights change only on drags by the trader.
            const QScopedValueRollback aligning(m_aligning, true);
            cxDBTreeList1->setColumnWidth(c, width);
            resized = true;
        }
    }
    // Wrapped texts need other row heights in other widths.
    if (resized)
        cxDBTreeList1->doItemsLayout();
    // The filter row lies over the grid's columns; its last cell leaves room for the button.
    for (qsizetype i = 0; i < gridColumns.size(); ++i) {
        int width = cxDBTreeList1->columnWidth(gridColumns.at(i));
        // The first filter cell grows by the grid's frame width, and the last one shrinks by the
        // clear button's width.
        if (i == 0)
            width += cxDBTreeList1->frameWidth();
        if (i == gridColumns.size() - 1)
            width -= btnFilter->width();
        cxTreeList1->setColumnWidth(filterColumns.at(i), qMax(width, MinBandWidth));
    }
    cxTreeList1->viewport()->update();
}

void TUniView::setReasonRejectColumn()
{
    const int column = m_model->columnOf(u"REASON_REJECTION");
    // A template without a REASON_REJECTION column leaves nothing to show or hide.
    if (column < 0)
        return;
    const bool shown = cbxView->currentText() == RejectedView;
    cxDBTreeList1->setColumnHidden(column, !shown);
    cxTreeList1->setColumnHidden(column, !shown);
    alignFilterRow();
}

void TUniView::endFilterEditing()
{
    // A widget at the current index is an open editor.
    if (QWidget *editor = cxTreeList1->indexWidget(cxTreeList1->currentIndex())) {
        // Commit comes before close, so the typed text reaches the filter model before the editor
        // goes.
        emit cxTreeList1->itemDelegate()->commitData(editor);
        emit cxTreeList1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TUniView::btnFilterClick()
{
    endFilterEditing();
    // Clears each cell; the grid is not reloaded here.
    for (int c = 0; c < m_filterModel->columnCount(); ++c)
        setFilterText(c, QString());
}

void TUniView::CloseVg()
{
    pnlDetails->hide();
}

QModelIndex TUniView::focusedRow() const
{
    const QModelIndex current = cxDBTreeList1->currentIndex();
    // Model lookups use the row's first column, whatever cell has the focus.
    return current.isValid() ? current.siblingAtColumn(0) : current;
}

bool TUniView::isCollapsedLot(const QModelIndex &index) const
{
    return index.isValid() && m_model->hasSubLots(index) && m_model->isCollapsed(index);
}

LotIdGoods TUniView::GetLotIdGoods() const
{
    return m_model->GetLotIdGoods(focusedRow());
}

qint64 TUniView::GetFocusBeforeDel() const
{
    return m_model->GetFocusBeforeDel(focusedRow());
}

void TUniView::SetFocusAfterDel(qint64 iIdGood)
{
    const QModelIndex row = m_model->indexOfIdGood(iIdGood);
    // When the good is not on the page, the focus stays where it was.
    if (row.isValid())
        cxDBTreeList1->setCurrentIndex(row);
}

bool TUniView::DelDBLot(int id_trader)
{
    const QModelIndex row = focusedRow();
    if (!row.isValid()) {
        showMessage(u"Не выбран лот для удаления!"_s);
        return false;
    }
    // Only the trader who submitted a bid may delete it.
    if (m_model->fieldValue(row, u"id_trader").toLongLong() != id_trader) {
        showMessage(u"Вы не можете удалить заявку поданную другим трейдером!"_s);
        return false;
    }
    const LotDeletion deletion = m_model->deletionOf(row);
    // Example: trader 5, good 100, factor 3 gives "315"; the sum is 64-bit before multiplying.
    const QString checkValue = QString::number((qint64(id_trader) + deletion.idGood) * m_settings.deletionCheckFactor);
    try {
        QString message;
        const int ret = m_data.DelLot(deletion.idGood, deletion.group, 1, checkValue, m_context.sessionKey(), message);
        // A negative result means the server refused the deletion.
        if (ret < 0) {
            showMessage(u"Невозможно удалить выбранный лот!"_s);
            return false;
        }
    } catch (const std::exception &) {
        showMessage(u"Ошибка при удалении лота!"_s);
        return false;
    }
    return true;
}

void TUniView::btnInfoClick()
{
    if (!btnInfo->isChecked()) {
        iBtnInfoPressed = 0;
        CloseVg();
        return;
    }
    const QModelIndex row = focusedRow();
    // With no focused row or a collapsed lot there is nothing to show, so the button springs back.
    if (!row.isValid() || isCollapsedLot(row)) {
        btnInfo->setChecked(false);
        return;
    }
    iBtnInfoPressed = 1;
    ShowDetails();
}

void TUniView::ShowDetails()
{
    const QModelIndex row = focusedRow();
    if (!row.isValid() || isCollapsedLot(row))
        return;
    try {
        const int idGood = int(m_model->idGood(row));
        const int precision = m_model->precisionOf(row);
        m_data.GetVgDataTemplate(idGood, id_session_view, fromOffText());
        fillDetailTree(*cxTreeList3, bidDetailRows(m_data.cdsGetVgDataTemplate, precision));

        m_data.GetNameOkrb(idGood, fromOffText());
        // An empty result leaves the hint text empty.
        gsNameOkrb = m_data.cdsGetNameOkrb.isEmpty() ? QString() : m_data.cdsGetNameOkrb.asString(u"name_okrb");

        // iShowVgPanel was set by GetFirstPage from the view choice.
        if (iShowVgPanel == 1) {
            m_data.GetVgFirmData(idGood, id_session_view, fromOffText());
            fillDetailTree(*cxTreeList2, participantDetailRows(m_data.cdsGetVgFirmData));
            pnlParticipant->show();
        } else {
            pnlParticipant->hide();
        }
        pnlDetails->show();
    } catch (const std::exception &) {
        // The panel is a help, not a command: a failure only closes it.
        pnlDetails->hide();
        pnlParticipant->hide();
        btnInfo->setChecked(false);
        iBtnInfoPressed = 0;
    }
}

void TUniView::cxDBTreeList1FocusedChanged(const QModelIndex &current)
{
    const QModelIndex row = current.isValid() ? current.siblingAtColumn(0) : current;
    // A collapsed lot has no details of its own, so focusing it closes the panel and the button.
    if (isCollapsedLot(row)) {
        CloseVg();
        btnInfo->setChecked(false);
        iBtnInfoPressed = 0;
        return;
    }
    if (btnInfo->isChecked() && row.isValid())
        ShowDetails();
}

void TUniView::cxDBTreeList1Collapsed(const QModelIndex &index)
{
    const QModelIndex lot = index.siblingAtColumn(0);
    m_model->setCollapsed(lot, true);
    // Collapsing swaps the lot's corresponding values, and a later expansion swaps them back.
    m_model->swapCorrespondingValues(lot);
    // Details of a lot that has just collapsed are closed.
    if (focusedRow() == lot) {
        CloseVg();
        btnInfo->setChecked(false);
        iBtnInfoPressed = 0;
    }
}

void TUniView::cxDBTreeList1Expanded(const QModelIndex &index)
{
    const QModelIndex lot = index.siblingAtColumn(0);
    m_model->setCollapsed(lot, false);
    // The full expansion after loading finds every lot unswapped already.
    if (iFirstExpand == 1 && m_model->hasSubLots(lot))
        m_model->swapCorrespondingValues(lot);
}

bool TUniView::eventFilter(QObject *watched, QEvent *event)
{
    // Only a mouse release on the bid information's viewport can show the hint.
    if (watched == cxTreeList3->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex row = cxTreeList3->indexAt(mouse->position().toPoint());
        if (row.isValid())
            showClassifierHint(mouse->globalPosition().toPoint(), row);
    }
    // The event always goes on, so clicks keep their normal effect.
    return QWidget::eventFilter(watched, event);
}

void TUniView::showClassifierHint(const QPoint &globalPos, const QModelIndex &row)
{
    // While the timer runs a hint is already showing, so further clicks are ignored until it
    // hides.
    if (Timer1->isActive())
        return;
    // The hint is only for rows whose caption contains "ОКРБ"; its text was loaded by ShowDetails.
    if (!row.siblingAtColumn(0).data().toString().contains(u"ОКРБ"))
        return;
    hintOkrb->setText(gsNameOkrb);
    hintOkrb->adjustSize();
    hintOkrb->move(globalPos + QPoint(0, HintOffset));
    hintOkrb->show();
    Timer1->start();
}

void TUniView::Timer1Timer()
{
    hintOkrb->hide();
    Timer1->stop();
}

bool TUniView::isDepositMarked(const QModelIndex &index) const
{
    const QString view = cbxView->currentText();
    // The empty check is needed, since contains would find an empty text in any string.
    if (view.isEmpty() || !FirmBidsView.contains(view))
        return false;
    // Marking needs the button down, an open form, and a record count other than 1.
    if (!depositBtn->isChecked() || !depositForm || !depositForm->isOpen() || depositForm->recordCount() == 1)
        return false;
    // The row is marked when its client name matches the form's current record.
    return m_model->fieldValue(index, u"NAME_CLIENT").toString() == depositForm->currentNameClient();
}

void TUniView::depositBtnClick()
{
    try {
        // The form and its connections are created once, on first use.
        if (!depositForm) {
            depositForm = new TdepositForm(m_data, this);
            depositForm->setObjectName(u"depositForm"_s);
            connect(depositForm, &TdepositForm::closed, this, [this] {
                depositBtn->setChecked(false);
                cxDBTreeList1->viewport()->update();
            });
            connect(depositForm, &TdepositForm::currentRecordChanged, this,
                    [this] { cxDBTreeList1->viewport()->update(); });
        }
        if (depositBtn->isChecked()) {
            // Session type 12 sends direction "1"; any other type sends "2".
            const QString direction = m_context.sessionTypeId() == 12 ? u"1"_s : u"2"_s;
            depositForm->GetDepositInfoData(m_context.traderId(), m_context.firmId(), m_context.sessionId(), direction);
            // Flag 1 marks a probe from probeDeposit. The form stays hidden, the button is
            // released and shown only if the form has a current record above 0, and the flag is
            // reset so later clicks open the form.
            if (iDepositBtnVFirst != 1) {
                depositForm->show();
            } else {
                depositBtn->setChecked(false);
                depositForm->hide();
                depositBtn->setVisible(depositForm->currentRecordNumber() > 0);
                iDepositBtnVFirst = 0;
            }
        } else {
            depositForm->hide();
        }
    } catch (const std::exception &) {
        // A failure hides the form and resets the flag; after a failed probe the button stays
        // hidden.
        if (depositForm)
            depositForm->hide();
        depositBtn->setChecked(false);
        iDepositBtnVFirst = 0;
    }
    // Repaints so the deposit marks follow the button and the form.
    cxDBTreeList1->viewport()->update();
}

void TUniView::probeDeposit()
{
    // Hidden until the probe finds a deposit, so that a failed probe leaves no button.
    depositBtn->setEnabled(true);
    depositBtn->hide();
    if (depositForm)
        depositForm->hide();
    // Setting the button checked emits no clicked, so the handler is called directly to run the
    // probe.
    iDepositBtnVFirst = 1;
    depositBtn->setChecked(true);
    depositBtnClick();
}

} // namespace views
