#include "bid_editing/uni_form.h"

#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/frame_drop_down.h"
#include "bid_editing/lot_tree_view.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form_editors.h"
#include "platform/user_error.h"
#include "platform/wait_cursor.h"
#include "server/data_Unit.h"

#include <QApplication>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {

constexpr int BandLineHeight = 60;
constexpr int IndicatorWidth = 20;


// The text a currency editor starts from and gives back: stored numbers use ",".
QValidator *amountValidator(int decimals, QObject *parent)
{
    auto *validator = new QDoubleValidator(parent);
    validator->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setDecimals(decimals);
    return validator;
}

// Band captions centred both ways and wrapped over the band line's height.
class BandHeader : public QHeaderView
{
public:
    explicit BandHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) { setFixedHeight(BandLineHeight); }

protected:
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

UniFormDelegate::UniFormDelegate(TUniForm &form) : QStyledItemDelegate(&form), m_form(form) { }

QWidget *UniFormDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    if (!m_form.cxTreeList1Editing(index))
        return nullptr;
    const ColumnSpec &spec = m_form.editor().columns().columns.at(index.column());
    const int column = index.column();
    switch (spec.editor) {
    case EditorKind::DropDown: {
        auto *combo = new DropDownEditor(parent);
        // "readonly" 0 keeps the trader to the list; non-zero lets free text in.
        combo->setEditable(spec.readOnly);
        // Lists run to tens of thousands of items: one string model, rows of one height.
        combo->setModel(new QStringListModel(m_form.comboItems(), combo));
        if (auto *list = qobject_cast<QListView *>(combo->view()))
            list->setUniformItemSizes(true);
        if (combo->lineEdit()) {
            combo->lineEdit()->setAlignment(Qt::AlignHCenter);
            if (spec.maxLength > 0)
                combo->lineEdit()->setMaxLength(spec.maxLength);
        }
        connect(combo, &DropDownEditor::initPopup, &m_form, [this, combo] { m_form.ComboInitPopup(combo); });
        connect(combo, &DropDownEditor::valueChanged, &m_form,
                [this, column](const QString &text) { m_form.ComboEditValueChanged(column, text); });
        connect(combo, &DropDownEditor::closedUp, &m_form,
                [this](int k, const QString &text) { m_form.ComboCloseUp(k, text); });
        // The list drops down as soon as the cell is activated.
        QTimer::singleShot(0, combo, [combo] {
            if (combo->isVisible())
                combo->showPopup();
        });
        return combo;
    }
    case EditorKind::Default:
    case EditorKind::Text:
    case EditorKind::MaskedText: {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(spec.editor == EditorKind::MaskedText ? u"MaskEdit"_s : u"TextEdit"_s);
        edit->setAlignment(Qt::AlignHCenter);
        edit->setReadOnly(spec.readOnly);
        if (spec.maxLength > 0)
            edit->setMaxLength(spec.maxLength);
        if (spec.editor == EditorKind::MaskedText && !spec.mask.pattern().isEmpty())
            edit->setValidator(new QRegularExpressionValidator(spec.mask, edit));
        return edit;
    }
    case EditorKind::Memo: {
        auto *memo = new QPlainTextEdit(parent);
        memo->setObjectName(u"MemoEdit"_s);
        memo->setReadOnly(spec.readOnly);
        connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
            if (memo->toPlainText().size() > MemoMaxLength) {
                QSignalBlocker block(memo);
                memo->setPlainText(memo->toPlainText().left(MemoMaxLength));
                memo->moveCursor(QTextCursor::End);
            }
        });
        return memo;
    }
    case EditorKind::Currency2:
    case EditorKind::Currency4: {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(u"CurrencyEdit"_s);
        edit->setAlignment(Qt::AlignHCenter);
        edit->setReadOnly(spec.readOnly);
        int decimals = spec.editor == EditorKind::Currency2 ? 2 : 4;
        if (spec.editor == EditorKind::Currency2) {
            LotTreeRow row(m_form.model(), index);
            if (const auto properties = GetEditingProperties(spec.name, row))
                decimals = properties->decimals;
        }
        edit->setValidator(amountValidator(decimals, edit));
        return edit;
    }
    case EditorKind::Date: {
        auto *date = new DateEditor(parent);
        date->setReadOnly(spec.readOnly);
        connect(date, &DateEditor::committed, this, [this, date] {
            auto *self = const_cast<UniFormDelegate *>(this);
            emit self->commitData(date);
            emit self->closeEditor(date);
        });
        return date;
    }
    case EditorKind::DeliveryPeriod:
    case EditorKind::PaymentTerms: {
        auto *cell = new PopupCellEditor(parent);
        if (spec.maxLength > 0)
            cell->setMaxLength(spec.maxLength);
        // The frame drops down as soon as the cell is activated.
        const QPersistentModelIndex at(index);
        const EditorKind kind = spec.editor;
        QTimer::singleShot(0, cell, [this, cell, at, kind] {
            if (cell->isVisible() && at.isValid())
                m_form.openCellFrame(kind, at, cell);
        });
        return cell;
    }
    case EditorKind::Label:
    case EditorKind::CheckBox:
        return nullptr;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void UniFormDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = m_form.model().text(index, index.column());
    if (auto *combo = qobject_cast<DropDownEditor *>(editor)) {
        const int found = combo->findText(value);
        combo->setCurrentIndex(found);
        if (combo->isEditable())
            combo->setEditText(value);
    } else if (auto *date = qobject_cast<DateEditor *>(editor)) {
        date->setText(value);
    } else if (auto *cell = qobject_cast<PopupCellEditor *>(editor)) {
        cell->setText(value);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        memo->setPlainText(value);
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(value);
    }
}

void UniFormDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    LotTreeModel &model = m_form.model();
    const int column = index.column();
    const auto store = [&](const QString &text) {
        if (text.isEmpty())
            model.setNull(index, column);
        else
            model.setText(index, column, text);
    };
    const ColumnSpec &spec = m_form.editor().columns().columns.at(column);
    // What the frames give is written when they close.
    if (qobject_cast<PopupCellEditor *>(editor))
        return;
    if (auto *combo = qobject_cast<DropDownEditor *>(editor)) {
        store(combo->currentText());
    } else if (auto *date = qobject_cast<DateEditor *>(editor)) {
        if (!date->isAcceptable())
            return; // "Неправильная дата" stays shown; the old value stays
        store(date->text());
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        store(memo->toPlainText().left(MemoMaxLength));
    } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        QString text = edit->text().trimmed();
        if (spec.editor == EditorKind::Currency2 || spec.editor == EditorKind::Currency4) {
            text.remove(QChar(0x00A0));
            text.remove(u' ');
            LotTreeRow row(model, index);
            const QList<TMyRecord> &records = m_form.editor().lRecord();
            const QString rightMarker = column + 1 < records.size() ? records.at(column + 1).sGetPrecision : QString();
            try {
                text = CurrencyEditValidate(spec.name, records.at(column).sGetPrecision, row, text);
                store(text);
                const CurrencyValueChange change =
                    CurrencyValChanged(spec.name, rightMarker, row, text, m_form.currencyConverter());
                if (!change.value.isEmpty() && change.value != text)
                    store(change.value);
            } catch (const platform::UserError &error) {
                m_form.showMessage(error.message());
            }
        } else {
            store(text);
        }
    }
    m_form.cxTreeList1Edited(index);
}

void UniFormDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    QRect rect = option.rect;
    // The date editor needs room for its two buttons.
    if (qobject_cast<DateEditor *>(editor))
        rect.setWidth(std::max(rect.width(), editor->sizeHint().width()));
    if (qobject_cast<QPlainTextEdit *>(editor))
        rect.setHeight(std::max(rect.height(), 80));
    editor->setGeometry(rect);
    Q_UNUSED(index);
}

void UniFormDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const ColumnSpec &spec = m_form.editor().columns().columns.at(index.column());
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->features |= QStyleOptionViewItem::WrapText;
    if (index.column() == 0 && m_form.model().hasSubLots(index)) {
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = m_form.lotWithSubLotsIcon();
        option->decorationSize = QSize(16, 16);
    }
    if (spec.editor == EditorKind::Memo || spec.editor == EditorKind::Currency2)
        option->text = cellText(index);
}

QString UniFormDelegate::cellText(const QModelIndex &index) const
{
    return m_form.editor().displayText(index, index.column());
}

void UniFormDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // Grid lines both ways.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

bool UniFormDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The cell stays in editing while its frame, a window of its own, has the focus.
    if (event->type() == QEvent::FocusOut && qobject_cast<PopupCellEditor *>(object))
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

QSize UniFormDelegate::cellSizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The tree asks without a cell width; wrapped text needs the column's to count its lines.
    QStyleOptionViewItem sized = option;
    int width = m_form.cxTreeList1->columnWidth(index.column());
    if (index.column() == 0 && index.parent().isValid())
        width -= m_form.cxTreeList1->indentation();
    sized.rect = QRect(0, 0, std::max(width, 1), 1);
    // An empty row keeps room for a line of text and its editor.
    QSize size = QStyledItemDelegate::sizeHint(sized, index);
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

// Every cell of a row reports the row's height: the fixed first column is a view of its own
// and its rows must line up with the others whichever columns are scrolled into sight.
QSize UniFormDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = cellSizeHint(option, index);
    if (!m_form.cxTreeList1)
        return size;
    const quintptr row = index.internalId();
    auto cached = m_rowHeights.constFind(row);
    if (cached == m_rowHeights.cend()) {
        int height = 0;
        for (int column = 0; column < index.model()->columnCount(index.parent()); ++column) {
            if (!m_form.cxTreeList1->isColumnHidden(column))
                height = std::max(height, cellSizeHint(option, index.siblingAtColumn(column)).height());
        }
        cached = m_rowHeights.insert(row, height);
    }
    size.setHeight(*cached);
    return size;
}

bool UniFormDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const ColumnSpec &spec = m_form.editor().columns().columns.at(index.column());
    if (spec.editor != EditorKind::CheckBox)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const bool toggling = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress;
    if (toggling && !m_form.cxTreeList1Editing(index))
        return true;
    const QString before = m_form.model().text(index, index.column());
    const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
    if (m_form.model().text(index, index.column()) != before)
        m_form.CheckBoxChanged(index);
    return handled;
}

namespace {
BidColumns templateColumns(server::Tdata_Mod &data, int bidType, int typeMarket)
{
    data.GetBidTemplateParams(bidType, typeMarket);
    return BuildColumns(data.cdsUniTemplate, bidType);
}
} // namespace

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
    const QStringList warnings = columns.warnings;
    m_editor = std::make_unique<BidEditor>(std::move(columns), bid_type, context, m_data.loader());
    m_editor->setMessageSink([this](const QString &text) { showMessage(text); });
    m_editor->setPriceRecalculation([this](const QModelIndex &row) { RecalcRow(row); });

    auto *tree = new LotTreeView(this);
    m_tree.reset(tree);
    cxTreeList1 = tree;
    const int numLot = m_editor->columns().indexOf(u"num_lot");
    tree->setSubmittedTest([this, numLot](const QModelIndex &lot) { return !model().text(lot, numLot).isEmpty(); });
    connect(tree, &LotTreeView::indicatorPainting, this, [this] {
        if (model().lotCount() != m_shownLotCount) {
            m_shownLotCount = model().lotCount();
            emit lotCountChanged(m_shownLotCount);
        }
    });
    cxTreeList1->setHeader(new BandHeader(cxTreeList1));
    cxTreeList1->setObjectName(u"cxTreeList1"_s);
    // Row heights follow the cells' texts; the caches go before the views look again.
    auto *delegate = new UniFormDelegate(*this);
    auto *frozenDelegate = new UniFormDelegate(*this);
    for (UniFormDelegate *d : {delegate, frozenDelegate}) {
        const auto forgetHeights = [d] { d->forgetRowHeights(); };
        connect(&model(), &QAbstractItemModel::dataChanged, d, forgetHeights);
        connect(&model(), &QAbstractItemModel::rowsInserted, d, forgetHeights);
        connect(&model(), &QAbstractItemModel::rowsRemoved, d, forgetHeights);
        connect(&model(), &QAbstractItemModel::modelReset, d, forgetHeights);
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
    bands->setSectionResizeMode(QHeaderView::Fixed);
    const QList<ColumnSpec> &specs = m_editor->columns().columns;
    for (int i = 0; i < specs.size(); ++i) {
        cxTreeList1->setColumnHidden(i, !specs.at(i).visible);
        cxTreeList1->setColumnWidth(i, specs.at(i).width.value_or(DefaultBandWidth));
    }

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
    m_editor->setLotRecordHooks({[this](int id) { uslOpl->addRecord(id); }, [this](int id) { uslOpl->delRecord(id); },
                                 [this](int id) { uslOpl->locateContent(id); },
                                 [this](int serverId, int id, int fromOff) {
                                     uslOpl->CopyTermsFromServer(serverId, id, fromOff);
                                 }});

    for (const QString &warning : warnings)
        QTimer::singleShot(0, this, [this, warning] { showMessage(warning); });
}

TUniForm::~TUniForm() = default;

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
    if (m_messageHandler)
        m_messageHandler(text);
    else
        QMessageBox::information(this, QString(), text);
}

void TUniForm::guarded(const std::function<void()> &step)
{
    platform::reportFailures(step, [this](const QString &text) { showMessage(text); });
}

CurrencyConverter TUniForm::currencyConverter() const
{
    return [this](int from, int to, const QString &number) {
        double result = 0;
        m_data.GetConvertCurrencyData(from, to, result, number);
        return result;
    };
}

QModelIndex TUniForm::addNode()
{
    const QModelIndex current = cxTreeList1->currentIndex();
    m_editor->setFocus(current, current.isValid() ? current.column() : 0);
    QModelIndex row;
    guarded([&] { row = m_editor->addRow(); });
    if (!row.isValid())
        return row;
    if (!model().isLot(row))
        cxTreeList1->expand(model().lotOf(row));
    cxTreeList1->setCurrentIndex(row.siblingAtColumn(current.isValid() ? current.column() : 0));
    return row;
}

void TUniForm::cxTreeList1FocusedChanged(const QModelIndex &current, const QModelIndex &previous)
{
    m_editor->setFocus(current, current.column());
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
    return m_editor->cxTreeList1Editing(index.column());
}

void TUniForm::ComboInitPopup(QComboBox *combo)
{
    guarded([&] {
        platform::WaitCursor wait;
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
    if (text.isEmpty())
        return;
    guarded([&] { m_editor->ClearDependents(column); });
}

void TUniForm::cxTreeList1Edited(const QModelIndex &index)
{
    m_editor->setFocus(index, index.column());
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
    if (m.hasSubLots(index) || m.text(index, index.column()) != u"True"_s)
        return;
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
    endEditing();
    guarded([&] { m_editor->rollUp().cxTreeList1Collapsed(index); });
    // Totals and the goods-group caption may wrap to another line count.
    cxTreeList1->doItemsLayout();
}

void TUniForm::cxTreeList1Expanded(const QModelIndex &index)
{
    guarded([&] { m_editor->rollUp().cxTreeList1Expanded(index); });
    cxTreeList1->doItemsLayout();
}

void TUniForm::SendBid()
{
    QSet<QModelIndex> selectedRows;
    for (const QModelIndex &cell : cxTreeList1->selectionModel()->selectedIndexes())
        selectedRows.insert(cell.siblingAtColumn(0));
    const qsizetype m = std::max<qsizetype>(selectedRows.size(), 1);
    const QString question = u"Выбрано заявок: "_s + QString::number(m) + u". "_s
        + u"Вы действительно хотите подать эту заявку в торговую сессию?"_s;
    const bool yes = m_questionHandler
        ? m_questionHandler(u"Подать заявки"_s, question)
        : QMessageBox::question(this, u"Подать заявки"_s, question, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    if (!yes)
        return;
    const QModelIndex focused = cxTreeList1->currentIndex();
    if (!focused.isValid()) {
        showMessage(u"Не выбран лот для передачи в торговую систему!"_s);
        return;
    }
    endEditing();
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
    showMessage(m_editor->PrepareBid(lot, terms));
}

void TUniForm::GetDBEditLot(const QString &sIdGood, const QString &sAddGood, const QString &sIsMyLot,
                            const QString &sFromOff)
{
    m_data.GetDBEditLot(sIdGood, sAddGood, sIsMyLot, sFromOff);
    QModelIndex lot;
    guarded([&] { lot = m_editor->loadSubmittedLot(m_data.cdsGetDBEditLot, sIdGood.toInt(), sFromOff == u"OFF"); });
    if (lot.isValid())
        cxTreeList1->expand(lot);
}

void TUniForm::openCellFrame(EditorKind kind, const QPersistentModelIndex &index, QWidget *cell)
{
    m_editor->setFocus(index, index.column());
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
    if (!opened)
        finishCellFrame();
}

void TUniForm::PaymentTermsCloseUp()
{
    if (m_frameCell.isValid()) {
        if (const auto text = uslOpl->takeEditedText())
            model().setText(m_frameCell, model().columnIndex(u"usl_opl"), text->trimmed());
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
    LotTreeRow row(model(), index);
    RecalcPrices(row, currencyConverter());
}

} // namespace bid_editing
