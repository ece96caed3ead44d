/*
 * Shows a session's deposit records in a read-only dialog grid. TdepositForm owns a ClientDataSet
 * and a DepositModel: GetDepositInfoData empties the model, fills the request's parameters and
 * opens the dataset, then hands it to the model, which keeps the rows whose deposit_type is 1 and
 * formats each column as columnSpecs describes. A wrapping header and a row delegate size captions
 * and rows to their text, and two model columns stay hidden in the grid. A change of focused row
 * and a close by the user go out as signals.
 */
#include "views/deposit_form.h"

#include "bid_editing/lot_values.h"
#include "server/data_Unit.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <climits>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {

// The dialog's size on opening, also used to centre it on the primary screen.
constexpr int ClientWidth = 745;
constexpr int ClientHeight = 170;
constexpr int MaxRowTextLines = 5;
// Inset on each side of a header caption; the row delegate also adds it twice to its row height
// cap.
constexpr int HeaderTextMargin = 3;
constexpr int IndicatorWidth = 12;
// A precision the record does not give counts as two decimals, as it does for lots.
constexpr int DefaultPrecision = 2;

// How an amount column shows an empty value; non-empty amounts of both kinds are formatted in the
// row's precision.
enum class Display {
    Text,
    AmountA, // empty shows "-"
    AmountB, // empty stays empty
};

// One column's layout: the name given through ColumnNameRole, the dataset field read, how it is
// shown, and its starting width in pixels.
struct ColumnSpec
{
    QString name;
    QString caption;
    QString field;
    Display display;
    bool centred;
    bool wrapped;
    int width;
};

// Indexed by DepositModel::Column, so the entries must stay in the enum's order.
const std::array<ColumnSpec, DepositModel::ColumnCount> &columnSpecs()
{
    static const std::array<ColumnSpec, DepositModel::ColumnCount> specs {{
        {u"numColumn"_s, u"№ п/п"_s, u"num"_s, Display::Text, false, false, 48},
        {u"firmNameColumn"_s, u"Наименование участника/клиента брокера"_s, u"name_sh"_s, Display::Text, false, false, 180},
        {u"regNumColumn"_s, u"Рег. № участника/клиента брокер"_s, u"name_client"_s, Display::Text, false, true, 110},
        {u"minDepositColumn"_s, u"Минимальная сумма задатка"_s, u"min_deposit"_s, Display::AmountA, true, true, 110},
        {u"requiredDepositColumn"_s, u"Расчетная сумма задатка"_s, u"requiredDeposit"_s, Display::AmountA, true, true, 110},
        {u"freeDepositColumn"_s, u"Свободный задаток"_s, u"free_deposit"_s, Display::AmountB, true, true, 100},
        {u"lockedDepositColumn"_s, u"Заблокированный задаток"_s, u"lock_deposit"_s, Display::AmountB, true, true, 100},
        {u"currencyColumn"_s, u"Валюта"_s, u"name_eng"_s, Display::Text, true, false, 60},
        {u"precisionColumn"_s, QString(), u"precision"_s, Display::Text, false, false, 0},
    }};
    return specs;
}

// Both columns stay in the model; only the grid hides them, and displayText reads the precision
// field directly.
bool isHiddenColumn(int column)
{
    return column == DepositModel::lockedDepositColumn || column == DepositModel::precisionColumn;
}

// Captions wrapped within their section; the header is as tall as its tallest caption.
class WrappingHeader : public QHeaderView
{
public:
    // A wrapped caption's height depends on its section's width, so each resize signals
    // geometriesChanged and the view asks for sizeHint again.
    explicit WrappingHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
    {
        // A narrower column may need more caption lines.
        connect(this, &QHeaderView::sectionResized, this, [this] { emit geometriesChanged(); });
    }

    QSize sizeHint() const override
    {
        QSize size = QHeaderView::sizeHint();
        size.setHeight(qMax(size.height(), captionsHeight()));
        return size;
    }

protected:
    // CE_HeaderSection draws the section's frame and background; the caption is then drawn over
    // it, wrapped and centred within the margins, each step in its own save/restore so pen and
    // font do not leak.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        painter->save();
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        painter->restore();
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->setFont(font());
        painter->drawText(textRect(rect), Qt::AlignCenter | Qt::TextWordWrap, caption(logicalIndex));
        painter->restore();
    }

private:
    static QRect textRect(const QRect &section)
    {
        return section.adjusted(HeaderTextMargin, HeaderTextMargin, -HeaderTextMargin, -HeaderTextMargin);
    }

    QString caption(int logicalIndex) const
    {
        return model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    }

    // Measures each visible caption at its section's width with room to wrap freely; e.g. a
    // caption of three 15 px lines needs 45 + 6 = 51 px.
    int captionsHeight() const
    {
        int height = 0;
        for (int i = 0; i < count(); ++i) {
            if (isSectionHidden(i))
                continue;
            const QRect room = textRect(QRect(0, 0, sectionSize(i), INT_MAX / 2));
            const QRect needed = fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, caption(i));
            height = qMax(height, needed.height() + 2 * HeaderTextMargin);
        }
        return height;
    }
};

// Wraps only the label columns, and lets a row grow to no more than five lines of text.
class DepositDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // E.g. with a line spacing of 16 px a row asks for at most 86 px; longer text is cut, and the
    // user can drag the row taller.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int cap = option.fontMetrics.lineSpacing() * MaxRowTextLines + 2 * HeaderTextMargin;
        size.setHeight(qMin(size.height(), cap));
        return size;
    }

protected:
    // The view passes WrapText to every cell while its word wrap is on, so it is set or cleared
    // per column here.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (columnSpecs().at(size_t(index.column())).wrapped)
            option->features |= QStyleOptionViewItem::WrapText;
        else
            option->features &= ~QStyleOptionViewItem::WrapText;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------

DepositModel::DepositModel(QObject *parent) : QAbstractTableModel(parent) { }

QString DepositModel::columnName(int column)
{
    return columnSpecs().at(size_t(column)).name;
}

// The new row list is built before beginResetModel, so a throw from requireField leaves the model
// showing its old rows. A null or empty dataset gives no rows; a deposit_type that is not the
// number 1 leaves the record out.
void DepositModel::setDataSet(const server::DataSet *data)
{
    QList<qsizetype> records;
    if (data && data->recordCount() > 0) {
        // The only deposit this window is about; the server adds lines of other kinds.
        const int type = data->requireField(u"deposit_type");
        for (qsizetype r = 0; r < data->recordCount(); ++r) {
            bool ok = false;
            const int value = data->value(r, type).toInt(&ok);
            if (ok && value == 1)
                records.append(r);
        }
    }
    beginResetModel();
    m_data = data;
    m_records = std::move(records);
    endResetModel();
}

// `row` is a model row mapped through m_records to a dataset record; an out-of-range row, such as
// -1 from an invalid index, gives empty text.
QString DepositModel::fieldText(int row, QStringView field) const
{
    if (!m_data || row < 0 || row >= m_records.size())
        return {};
    const int index = m_data->fieldIndex(field);
    if (index < 0)
        return {};
    const QVariant value = m_data->value(m_records.at(row), index);
    if (value.isNull())
        return {};
    // Amounts are shown from their text with the locale's decimal separator.
    if (value.typeId() == QMetaType::Double)
        return bid_editing::formatGeneralNumber(value.toDouble());
    return m_data->valueText(m_records.at(row), index);
}

// E.g. an empty free deposit stays empty while an empty minimum shows "-", and a record whose
// precision field is not an integer is shown with two decimals.
QString DepositModel::displayText(int row, int column) const
{
    const ColumnSpec &spec = columnSpecs().at(size_t(column));
    const QString text = fieldText(row, spec.field);
    if (spec.display == Display::Text)
        return text;
    if (spec.display == Display::AmountA && text.isEmpty())
        return u"-"_s;
    bool ok = false;
    int precision = fieldText(row, u"precision").toInt(&ok);
    if (!ok)
        precision = DefaultPrecision;
    return bid_editing::PrecisionDisplayText(text, precision);
}

int DepositModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int DepositModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DepositModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return columnSpecs().at(size_t(index.column())).centred ? int(Qt::AlignCenter)
                                                                : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DepositModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get empty text, so the narrow row indicator shows no numbers.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    if (section < 0 || section >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return columnSpecs().at(size_t(section)).caption;
    case ColumnNameRole:
        return columnSpecs().at(size_t(section)).name;
    default:
        return {};
    }
}

Qt::ItemFlags DepositModel::flags(const QModelIndex &index) const
{
    // Cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------------------------

TdepositForm::TdepositForm(server::Tdata_Mod &data, QWidget *parent)
    : QDialog(parent), m_dataSet(data.SoapConnection1, u"opGetDepositInfo"_s)
{
    setObjectName(u"depositForm"_s);
    setWindowTitle(u"Задаток"_s);
    // The system menu and its close box only: no minimising, maximising or help.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    m_grid = new QTableView(this);
    m_grid->setObjectName(u"depositGrid"_s);
    m_grid->setHorizontalHeader(new WrappingHeader(m_grid));
    m_grid->setItemDelegate(new DepositDelegate(m_grid));
    m_grid->setModel(&m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSortingEnabled(false);
    m_grid->setWordWrap(true);
    m_grid->setTextElideMode(Qt::ElideRight);

    QHeaderView *header = m_grid->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    // The last visible section stretches, which with the precision column hidden is the currency
    // column.
    header->setStretchLastSection(true);
    // Hidden columns get no width; the visible ones start at their columnSpecs width.
    for (int column = 0; column < DepositModel::ColumnCount; ++column) {
        if (isHiddenColumn(column))
            m_grid->setColumnHidden(column, true);
        else
            m_grid->setColumnWidth(column, columnSpecs().at(size_t(column)).width);
    }
    // The row indicator: the trader drags a row's lower edge to see more of it.
    QHeaderView *rows = m_grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Interactive);
    rows->setFixedWidth(IndicatorWidth);

    // No margins: the grid fills the whole dialog.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);

    resize(ClientWidth, ClientHeight);
    // Without a primary screen the window keeps the position the system gives it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));

    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { emit currentRecordChanged(); });
    // Narrower columns wrap more lines.
    connect(header, &QHeaderView::sectionResized, m_grid, [this] { m_grid->resizeRowsToContents(); });
}

void TdepositForm::GetDepositInfoData(int id_trader, int id_firm, int id_session, const QString &vsIdnaprav)
{
    using server::DataType;
    using server::ParamType;

    // Nothing of an earlier load stays on screen, whatever this one gives.
    m_model.setDataSet(nullptr);
    // The model was detached just above, before close() discards the records it was reading.
    m_dataSet.close();
    server::Params &params = m_dataSet.params();
    // Parameters are rebuilt on each load; the last two are outputs filled by the request.
    params.clear();
    params.add(u"viIdSession"_s, DataType::Integer, ParamType::Input, id_session);
    params.add(u"viIdTrader"_s, DataType::Integer, ParamType::Input, id_trader);
    params.add(u"viIdFirm"_s, DataType::Integer, ParamType::Input, id_firm);
    params.add(u"vsIdNaprav"_s, DataType::String, ParamType::Input, vsIdnaprav);
    params.add(u"vsDepositSumMin"_s, DataType::String, ParamType::Output);
    params.add(u"vpCursor"_s, DataType::Cursor, ParamType::Output);
    // On failure the window stays empty, listeners are told no record is focused, and the
    // exception goes on to the caller.
    try {
        m_dataSet.open();
        m_model.setDataSet(&m_dataSet);
    } catch (...) {
        m_dataSet.close();
        m_model.setDataSet(nullptr);
        focusFirstRecord();
        throw;
    }
    focusFirstRecord();
    // Rows are fitted to their text once the new records are in the grid.
    m_grid->resizeRowsToContents();
}

// Focuses the first row's number column when there are rows; when nothing ends up current, the
// signal is sent directly so listeners still learn that no record is focused.
void TdepositForm::focusFirstRecord()
{
    if (m_model.rowCount() > 0)
        m_grid->setCurrentIndex(m_model.index(0, DepositModel::numColumn));
    if (!m_grid->currentIndex().isValid())
        emit currentRecordChanged();
}

bool TdepositForm::isOpen() const
{
    return m_dataSet.isActive();
}

int TdepositForm::recordCount() const
{
    return m_model.rowCount();
}

int TdepositForm::currentRecordNumber() const
{
    const QModelIndex current = m_grid->currentIndex();
    // E.g. the third row focused gives 3; nothing focused gives 0.
    return current.isValid() ? current.row() + 1 : 0;
}

QString TdepositForm::currentNameClient() const
{
    // With nothing focused the row is -1, which fieldText turns into empty text.
    return m_model.fieldText(m_grid->currentIndex().row(), u"name_client");
}

// QDialog::reject hides the window before closed is sent, so listeners see it already hidden.
void TdepositForm::reject()
{
    // Closing by the close box or Escape; the owner's toggle follows. Hiding by the owner
    // goes through hide() and says nothing.
    QDialog::reject();
    emit closed();
}

} // namespace views
