/*
 * Sits between the lot tree view and the form. For each cell it asks the form whether editing may
 * start, builds the widget for the column's EditorKind, loads the model's text into it and writes
 * the edited text back, then passes the index to cxTreeList1Edited. Currency text goes through
 * CurrencyEditValidate and CurrencyValChanged with the form's converter. Payment-terms and
 * delivery-period cells write nothing here; their frames do. Drawing adds grid lines, a sub-lot
 * icon and wrapped top-centred text, and row heights are measured across the visible columns once
 * per row node, cached until forgetRowHeights drops them.
 */
#include "bid_editing/uni_form_delegate.h"

#include "bid_editing/lot_tree_view.h"
#include "bid_editing/lot_values.h"
#include "bid_editing/uni_form.h"
#include "bid_editing/uni_form_editors.h"
#include "platform/user_error.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStringListModel>
#include <QTimer>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {
// Currency editors are plain QLineEdits like text editors; this object name is how setEditorData
// tells them apart.
const QString CurrencyEditName = u"CurrencyEdit"_s;
// Dynamic property holding the text shown when editing began, so setModelData can tell an amount
// the trader left untouched.
constexpr const char *StartTextProperty = "startText";

// The text a currency editor starts from and gives back: stored numbers use ",".
QValidator *amountValidator(int decimals, QObject *parent)
{
    auto *validator = new QDoubleValidator(parent);
    // With the Russian locale the validator takes the comma as decimal separator; the spaces
    // grouping may leave are stripped in setModelData before validating.
    validator->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setDecimals(decimals);
    return validator;
}
} // namespace

// Parented to the form, so the form deletes the delegate; m_form therefore never outlives its
// referent.
UniFormDelegate::UniFormDelegate(TUniForm &form) : QStyledItemDelegate(&form), m_form(form) { }

QWidget *UniFormDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // A refusal leaves the cell without an editor; the form has already shown why.
    if (!m_form.cxTreeList1Editing(index))
        return nullptr;
    // The spec is looked up by view column; at() throws for a column outside the template.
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
        // A line edit exists only for an editable list, so alignment and maximum length apply to
        // free-text lists alone.
        if (combo->lineEdit()) {
            combo->lineEdit()->setAlignment(Qt::AlignHCenter);
            if (spec.maxLength > 0)
                combo->lineEdit()->setMaxLength(spec.maxLength);
        }
        // The form is the connection context, so these calls stop once the form is gone; the
        // column is captured by value rather than through the index.
        connect(combo, &DropDownEditor::initPopup, &m_form, [this, combo] { m_form.ComboInitPopup(combo); });
        connect(combo, &DropDownEditor::valueChanged, &m_form,
                [this, column](const QString &text) { m_form.ComboEditValueChanged(column, text); });
        connect(combo, &DropDownEditor::closedUp, &m_form,
                [this](int k, const QString &text) { m_form.ComboCloseUp(k, text); });
        // The list drops down as soon as the cell is activated.
        QTimer::singleShot(0, combo, [combo] {
            // The zero timer runs after the view has placed and shown the editor; if the editor
            // was closed first it is deleted and the timer with it, or it is hidden and nothing
            // drops down.
            if (combo->isVisible())
                combo->showPopup();
        });
        return combo;
    }
    case EditorKind::Default:
    case EditorKind::Text:
    case EditorKind::MaskedText: {
        auto *edit = new QLineEdit(parent);
        // Only the name differs between the masked kind and plain text; setEditorData treats both
        // alike.
        edit->setObjectName(spec.editor == EditorKind::MaskedText ? u"MaskEdit"_s : u"TextEdit"_s);
        edit->setAlignment(Qt::AlignHCenter);
        edit->setReadOnly(spec.readOnly);
        if (spec.maxLength > 0)
            edit->setMaxLength(spec.maxLength);
        // A masked column with an empty pattern gets no validator and takes any text up to its
        // maximum length.
        if (spec.editor == EditorKind::MaskedText && !spec.mask.pattern().isEmpty())
            edit->setValidator(new QRegularExpressionValidator(spec.mask, edit));
        return edit;
    }
    case EditorKind::Memo: {
        auto *memo = new QPlainTextEdit(parent);
        memo->setObjectName(u"MemoEdit"_s);
        memo->setReadOnly(spec.readOnly);
        connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
            // Text past MemoMaxLength is cut back at once; the blocker keeps setPlainText from
            // running this slot again, and the cursor goes to the end because replacing the text
            // moves it.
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
        edit->setObjectName(CurrencyEditName);
        edit->setAlignment(Qt::AlignHCenter);
        edit->setReadOnly(spec.readOnly);
        // Decimals are chosen per row: with 2, a typed "1234,567" is refused by the validator at
        // its third decimal.
        edit->setValidator(amountValidator(currencyDecimals(index), edit));
        return edit;
    }
    case EditorKind::Date: {
        auto *date = new DateEditor(parent);
        date->setReadOnly(spec.readOnly);
        // Buttons and Enter commit from inside the editor; commitData comes before closeEditor so
        // the value is written before the editor goes, and the const_cast is needed because
        // signals cannot be emitted from this const method.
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
        // A read-only cell shows its text and drops no frame down.
        if (spec.readOnly)
            return cell;
        // The frame drops down as soon as the cell is activated.
        const QPersistentModelIndex at(index);
        // The kind is copied so the deferred call does not depend on the column spec.
        const EditorKind kind = spec.editor;
        // A persistent index turns invalid if the row is removed before the timer fires, and then
        // no frame opens.
        QTimer::singleShot(0, cell, [this, cell, at, kind] {
            if (cell->isVisible() && at.isValid())
                m_form.openCellFrame(kind, at, cell);
        });
        return cell;
    }
    case EditorKind::Label:
    case EditorKind::CheckBox:
        // Labels have nothing to edit; check boxes toggle through editorEvent instead.
        return nullptr;
    }
    // Reached only for an EditorKind value the switch does not list.
    return QStyledItemDelegate::createEditor(parent, option, index);
}

int UniFormDelegate::currencyDecimals(const QModelIndex &index) const
{
    const ColumnSpec &spec = m_form.editor().columns().columns.at(index.column());
    // Kind 8 always edits with four decimals; only kind 7 asks the row's editing properties, and
    // falls back to 2 when they give none.
    if (spec.editor != EditorKind::Currency2)
        return 4;
    LotTreeRow row(m_form.model(), index);
    const auto properties = GetEditingProperties(spec.name, row);
    return properties ? properties->decimals : 2;
}

void UniFormDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString value = m_form.model().text(index, index.column());
    if (auto *combo = qobject_cast<DropDownEditor *>(editor)) {
        // findText gives -1 for a stored text missing from the list, so no item is current; an
        // editable list still shows the stored text through setEditText.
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
        if (edit->objectName() == CurrencyEditName) {
            // Edited in the editor's format; a text left as it started leaves the stored
            // value, which may carry more decimals than the format shows, alone.
            const QString shown = CurrencyEditText(value, currencyDecimals(index));
            edit->setText(shown);
            edit->setProperty(StartTextProperty, shown);
        } else {
            edit->setText(value);
        }
    }
}

void UniFormDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    // The model argument goes unused: every write goes through the form's LotTreeModel.
    LotTreeModel &model = m_form.model();
    const int column = index.column();
    const auto store = [&](const QString &text) { model.setText(index, column, text); };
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
        const bool currency = spec.editor == EditorKind::Currency2 || spec.editor == EditorKind::Currency4;
        // The comparison uses the untrimmed text, so an edit that only adds spaces counts as a
        // change and is validated again.
        if (currency && edit->text() == edit->property(StartTextProperty).toString()) {
            // Left as it was shown: the stored value stays as it is.
        } else if (currency) {
            // Group separators, no-break or plain space, are removed so the validators see bare
            // digits.
            text.remove(QChar(0x00A0));
            text.remove(u' ');
            LotTreeRow row(model, index);
            const QList<TMyRecord> &records = m_form.editor().lRecord();
            // The next column's precision marker goes to CurrencyValChanged; for the last column
            // it is empty.
            const QString rightMarker = column + 1 < records.size() ? records.at(column + 1).sGetPrecision : QString();
            try {
                // The validated text is stored first; a value from CurrencyValChanged replaces it
                // only when non-empty and different.
                text = CurrencyEditValidate(spec.name, records.at(column).sGetPrecision, row, text);
                store(text);
                const CurrencyValueChange change =
                    CurrencyValChanged(spec.name, rightMarker, row, text, m_form.currencyConverter());
                if (!change.value.isEmpty() && change.value != text)
                    store(change.value);
            } catch (const platform::UserError &error) {
                // If validation throws, nothing was stored and the old value stays; if
                // CurrencyValChanged throws, the validated text stays.
                m_form.showMessage(error.message());
            }
        } else {
            store(text);
        }
    }
    // Runs for every editor except popup cells and refused dates, including after a currency error
    // was shown.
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
    // Every cell is top-centred and wrapped, which is why sizeHint must measure wrapped text at
    // the column's width.
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    option->features |= QStyleOptionViewItem::WrapText;
    // Only the first column of a row with sub-lots carries the icon.
    if (index.column() == 0 && m_form.model().hasSubLots(index)) {
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->icon = m_form.lotWithSubLotsIcon();
        option->decorationSize = QSize(16, 16);
    }
    // These kinds show cellText's formatted text instead of the stored value.
    if (spec.editor == EditorKind::Memo || spec.editor == EditorKind::Currency2
        || spec.editor == EditorKind::Currency4)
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
    // Each cell draws only its right and bottom edges; its neighbours supply the other two.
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
    // Every other editor falls to the base filter, which commits and closes it when it loses
    // focus.
    return QStyledItemDelegate::eventFilter(object, event);
}

QSize UniFormDelegate::cellSizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The tree asks without a cell width; wrapped text needs the column's to count its lines.
    QStyleOptionViewItem sized = option;
    int width = m_form.cxTreeList1->columnWidth(index.column());
    // Sub-lot rows are indented in the first column, so their text gets that much less width.
    if (index.column() == 0 && index.parent().isValid())
        width -= m_form.cxTreeList1->indentation();
    // A width of at least 1 keeps the rect valid for a column of zero width; the height is left
    // for the measuring to find.
    sized.rect = QRect(0, 0, std::max(width, 1), 1);
    // An empty row keeps room for a line of text and its editor.
    QSize size = QStyledItemDelegate::sizeHint(sized, index);
    // For a 15-pixel font line the minimum is 23 pixels.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

void UniFormDelegate::forgetRowHeights(const QModelIndex &parent, int first, int last)
{
    // Nothing cached means nothing to forget.
    if (m_rowHeights.isEmpty())
        return;
    const QAbstractItemModel *model = m_form.cxTreeList1 ? m_form.cxTreeList1->model() : nullptr;
    // Without a model the rows cannot be mapped to nodes, so every cached height is dropped.
    if (!model)
        return forgetRowHeights();
    for (int r = first; r <= last; ++r) {
        const QModelIndex row = model->index(r, 0, parent);
        if (!row.isValid())
            continue;
        // Keys are node ids, the same key sizeHint caches under.
        m_rowHeights.remove(row.internalId());
        // Only the rows directly below each removed row are dropped, one level down.
        for (int s = 0; s < model->rowCount(row); ++s)
            m_rowHeights.remove(model->index(s, 0, row).internalId());
    }
}

// Every cell of a row reports the row's height: the fixed first column is a view of its own
// and its rows must line up with the others whichever columns are scrolled into sight.
QSize UniFormDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_form.cxTreeList1)
        return cellSizeHint(option, index);
    // Views ask for every row at each layout; measuring wrapped text is what costs, so each
    // row is measured once until it changes.
    const quintptr row = index.internalId();
    auto cached = m_rowHeights.find(row);
    if (cached == m_rowHeights.end()) {
        const int columns = index.model()->columnCount(index.parent());
        RowSize measured;
        // Widths start at -1; hidden columns stay so and are measured the first time one is asked
        // for.
        measured.widths.fill(-1, columns);
        for (int column = 0; column < columns; ++column) {
            if (m_form.cxTreeList1->isColumnHidden(column))
                continue;
            const QSize cell = cellSizeHint(option, index.siblingAtColumn(column));
            measured.widths[column] = cell.width();
            // The row takes its tallest visible cell: cells of 23, 40 and 23 pixels give every
            // cell 40.
            measured.height = std::max(measured.height, cell.height());
        }
        cached = m_rowHeights.insert(row, measured);
    }
    // A column beyond the measured list is added as unmeasured before its width is read.
    if (index.column() >= cached->widths.size())
        cached->widths.resize(index.column() + 1, -1);
    int &width = cached->widths[index.column()];
    if (width < 0)
        width = cellSizeHint(option, index).width();
    QSize size(width, cached->height);
    // A row the trader resized keeps the height given.
    if (auto *tree = qobject_cast<LotTreeView *>(m_form.cxTreeList1)) {
        // A height the trader set overrides the measured one.
        if (const auto height = tree->rowHeight(index))
            size.setHeight(*height);
    }
    return size;
}

bool UniFormDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                  const QModelIndex &index)
{
    const ColumnSpec &spec = m_form.editor().columns().columns.at(index.column());
    // Only check-box columns get the extra handling below.
    if (spec.editor != EditorKind::CheckBox)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const bool toggling = event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress;
    // Only a mouse release or a key press can toggle; when the form refuses, the event is
    // swallowed so the base cannot toggle.
    if (toggling && !m_form.cxTreeList1Editing(index))
        return true;
    const QString before = m_form.model().text(index, index.column());
    const bool handled = QStyledItemDelegate::editorEvent(event, model, option, index);
    // CheckBoxChanged runs only when the stored text actually changed, not for every event the
    // base handled.
    if (m_form.model().text(index, index.column()) != before)
        m_form.CheckBoxChanged(index);
    return handled;
}

} // namespace bid_editing
