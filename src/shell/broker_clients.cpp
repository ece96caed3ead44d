/*
 * Drives the broker-client row of the main window's info grid. It installs list delegates for the
 * client, agreement and branch cells, and fills their lists from the data module's datasets. It
 * keeps the hidden columns and the grid's fixed width in step with what is shown. Choosing a
 * client fills the name and number and asks for its agreements, then either fixes the agreement
 * type or unlocks its list, and then asks for branches. State changes emit contextChanged so the
 * editor can reread the getters.
 */
#include "shell/broker_clients.h"

#include "bid_editing/uni_form_editors.h"
#include "platform/message_box.h"
#include "server/data_Unit.h"
#include "shell/safe_command.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

// "id_docum_inventory" of a commission agreement; every other kind is an agency agreement.
constexpr int CommissionAgreement = 20;
// A client's number is its firm's id followed by three digits.
constexpr int MinClientNumberLength = 7;
// The firm id is the client number minus its last three digits: "12345001" gives 12345.
constexpr int ClientNumberSuffixLength = 3;
// Pixels kept at the right of an editable list cell for the arrow; the text is clipped before
// them.
constexpr int DropDownArrowWidth = 14;

const QString AgencyText = u"Поручения"_s;
const QString CommissionText = u"Комиссии"_s;

// A cell of the info grid whose value is picked from a list. The list's choice is written
// into the grid by the handlers, not by the delegate, so closing the editor stores nothing.
class ListCellDelegate : public QStyledItemDelegate
{
public:
    // items is called each time an editor is created, so the list reflects the current clients or
    // branches. opened runs when the popup is set up, and closedUp receives the chosen index and
    // text.
    struct Behaviour
    {
        QString editorName;
        std::function<QStringList()> items;
        std::function<void(const QString &text)> opened; // may be empty
        std::function<void(int index, const QString &text)> closedUp;
    };

    ListCellDelegate(Behaviour behaviour, QWidget *messageParent, QObject *parent)
        : QStyledItemDelegate(parent), m_behaviour(std::move(behaviour)), m_messageParent(messageParent)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The agreement cell is plain text unless the client has both kinds of agreement.
        if (!(index.flags() & Qt::ItemIsEditable))
            return nullptr;
        auto *box = new bid_editing::DropDownEditor(parent);
        box->setObjectName(m_behaviour.editorName);
        box->addItems(m_behaviour.items());
        if (m_behaviour.opened) {
            connect(box, &bid_editing::DropDownEditor::initPopup, box, [this, box] {
                runSafely(m_messageParent, [this, box] { m_behaviour.opened(box->currentText()); });
            });
        }
        connect(box, &bid_editing::DropDownEditor::closedUp, box, [this, box](int chosen, const QString &text) {
            // The handler may lead to the box being destroyed. The QPointer turns null then, so
            // closeEditor is emitted only for a live editor.
            QPointer<QWidget> editor(box);
            // Capturing `text` by reference holds, since runSafely is given the lambda within this
            // call.
            runSafely(m_messageParent, [this, chosen, &text] { m_behaviour.closedUp(chosen, text); });
            if (editor)
                emit const_cast<ListCellDelegate *>(this)->closeEditor(editor);
        });
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *box = static_cast<QComboBox *>(editor);
        // Preselects the item matching the cell. findText gives -1 when the text is not listed,
        // which leaves no current item.
        box->setCurrentIndex(box->findText(index.data().toString()));
    }

    // Left empty, because the Behaviour handlers write the cell.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    // A list cell shows a drop-down arrow, so that the trader sees where to choose.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!(index.flags() & Qt::ItemIsEditable)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem textOption(option);
        textOption.rect.setRight(option.rect.right() - DropDownArrowWidth);
        QStyledItemDelegate::paint(painter, textOption, index);

        QStyleOption arrow;
        arrow.initFrom(option.widget);
        arrow.rect = QRect(option.rect.right() - DropDownArrowWidth + 1, option.rect.top(), DropDownArrowWidth,
                           option.rect.height());
        arrow.palette = option.palette;
        // Falls back to the application style when the option carries no widget.
        QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, option.widget);
    }

private:
    Behaviour m_behaviour;
    QWidget *m_messageParent;
};

} // namespace

BrokerClients::BrokerClients(server::Tdata_Mod &data, QTableView *grid, QStandardItemModel *model,
                             QAction *brokerClientsCommand, const Columns &columns, QWidget *messageParent,
                             QObject *parent)
    : QObject(parent), m_data(data), m_grid(grid), m_model(model), m_command(brokerClientsCommand), m_columns(columns),
      m_messageParent(messageParent)
{
    setObjectName(u"brokerClients"_s);

    // Delegates are owned by this object, not by the grid.
    const auto install = [this](int column, ListCellDelegate::Behaviour behaviour) {
        m_grid->setItemDelegateForColumn(column, new ListCellDelegate(std::move(behaviour), m_messageParent, this));
    };
    // Items come from m_clients in order, so the closedUp index maps straight onto m_clients.
    install(m_columns.clientName,
            {u"ClientComboBox"_s, [this] { return clientNames(); }, {},
             [this](int index, const QString &) { ClientComboBoxPropertiesCloseUp(index); }});
    install(m_columns.agreementType,
            {u"ClAgreementsComboBox"_s, [] { return QStringList {AgencyText, CommissionText}; }, {},
             [this](int, const QString &text) { chooseAgreementType(text); }});
    // Opening the branch list also runs the close-up handler with the box's current text. That
    // resolves the branch id again and locks the agreement list.
    install(m_columns.firmBranch,
            {u"FirmBranchComboBox"_s, [this] { return branchNames(); },
             [this](const QString &text) { FirmBranchComboBoxPropertiesCloseUp(text); },
             [this](int, const QString &text) { FirmBranchComboBoxPropertiesCloseUp(text); }});

    // The grid takes no focus, so a click on a list cell is what opens its list box.
    connect(m_grid, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // Non-editable cells, such as the agreement cell with a single agreement, ignore the
        // click.
        if (index.flags() & Qt::ItemIsEditable)
            m_grid->edit(index);
    });
    // The client and branch cells are always editable; the agreement cell starts locked.
    for (int column : {m_columns.clientName, m_columns.firmBranch}) {
        if (QStandardItem *item = cell(column))
            item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    setAgreementListEditable(0);
}

BrokerClients::~BrokerClients() = default;

void BrokerClients::setMessageHandler(MessageHandler handler)
{
    m_messageHandler = std::move(handler);
}

QStandardItem *BrokerClients::cell(int column) const
{
    // Only row 0 is used; a column outside the model gives null.
    return m_model->item(0, column);
}

void BrokerClients::setCellText(int column, const QString &text)
{
    if (QStandardItem *item = cell(column))
        item->setText(text);
}

QString BrokerClients::clientName() const
{
    const QStandardItem *item = cell(m_columns.clientName);
    return item ? item->text() : QString();
}

std::optional<QString> BrokerClients::firmBranch() const
{
    if (m_vidFirmBranch.isNull())
        return std::nullopt;
    return m_vidFirmBranch.toString();
}

QStringList BrokerClients::clientNames() const
{
    QStringList names;
    for (const Client &client : m_clients)
        names.append(client.name);
    return names;
}

QStringList BrokerClients::branchNames() const
{
    // No branches gives an empty list. Branches "A" and "B" give {"", "A", "B"}.
    if (m_branches.isEmpty())
        return {};
    // The empty item lets the trader go back to no branch.
    QStringList names {QString()};
    for (const Branch &branch : m_branches)
        names.append(branch.name);
    return names;
}

bool BrokerClients::isShown(int column) const
{
    return !m_grid->isColumnHidden(column);
}

void BrokerClients::setAgreementListEditable(int value)
{
    // Only the value 1 unlocks the list; any other value locks it. iShowAgreementsComboBox reports
    // the value as stored.
    m_showAgreementsComboBox = value;
    if (QStandardItem *item = cell(m_columns.agreementType)) {
        const Qt::ItemFlags flags = item->flags();
        item->setFlags(value == 1 ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
        // A list left open would go on offering a choice the cell no longer takes.
        if (value != 1) {
            if (QWidget *editor = m_grid->indexWidget(item->index()))
                emit m_grid->itemDelegateForColumn(m_columns.agreementType)->closeEditor(editor);
        }
    }
}

void BrokerClients::updateGridWidth()
{
    // Client columns shown with the branch column give 945 + 264 = 1209. Everything hidden gives
    // 510.
    int width = isShown(m_columns.clientName) ? ClientGridWidth : NarrowGridWidth;
    // Worked out from what is shown, so that no sequence of choices can widen it twice.
    if (isShown(m_columns.firmBranch))
        width += BranchColumnWidth;
    m_grid->setFixedWidth(width);
}

void BrokerClients::showMessage(const QString &text)
{
    if (m_messageHandler) {
        m_messageHandler(text);
        return;
    }
    platform::showMessageBox(m_messageParent, text);
}

// Forgets the branches of the client chosen before, so that a lot of another client never
// carries one of them.
void BrokerClients::dropBranches()
{
    m_branches.clear();
    // Clearing the flag keeps ToggleClientColumns from showing the branch column again.
    m_lastRequestHadBranches = false;
    m_vidFirmBranch = QVariant();
    setCellText(m_columns.firmBranch, QString());
    m_grid->setColumnHidden(m_columns.firmBranch, true);
    updateGridWidth();
}

void BrokerClients::LoadBrokerClients(int id_trader, int id_firm)
{
    m_idTrader = id_trader;
    m_idFirm = id_firm;
    // A previous choice is cleared, with one contextChanged, only if a client had been chosen.
    if (!clientName().isEmpty()) {
        setCellText(m_columns.clientName, QString());
        setCellText(m_columns.clientRegNumber, QString());
        setCellText(m_columns.agreementType, QString());
        m_regNumberClient.clear();
        m_idFirmClient = 0;
        setAgreementListEditable(0);
        dropBranches();
        emit contextChanged();
    }
    m_clients.clear();

    m_data.GetGetClientPowerData(id_trader, id_firm);
    server::ClientDataSet &clients = m_data.client_power_CDS;
    for (clients.first(); !clients.eof(); clients.next()) {
        m_clients.append({clients.asString(u"CLIENT_NAME_SHORT"), clients.asString(u"CLIENT_REGNUM"),
                          int(clients.asInteger(u"ID_CLIENT"))});
    }
    // Without clients, the command keeps whatever visibility it had.
    if (m_clients.isEmpty())
        return;
    m_command->setVisible(true);
    m_command->setEnabled(true);
}

void BrokerClients::ToggleClientColumns()
{
    // The state is toggled from whether the name column is shown now.
    const bool show = !isShown(m_columns.clientName);
    m_grid->setColumnHidden(m_columns.clientName, !show);
    m_grid->setColumnHidden(m_columns.clientRegNumber, !show);
    m_grid->setColumnHidden(m_columns.agreementType, !show);
    if (show) {
        // The branch column comes back only if the last branch request returned branches. Hiding
        // it clears the chosen branch but keeps m_branches.
        if (m_lastRequestHadBranches)
            m_grid->setColumnHidden(m_columns.firmBranch, false);
    } else if (isShown(m_columns.firmBranch)) {
        m_grid->setColumnHidden(m_columns.firmBranch, true);
        setCellText(m_columns.firmBranch, QString());
        m_vidFirmBranch = QVariant();
    }
    m_command->setChecked(show);
    m_showClientCombo = show ? 1 : 0;
    updateGridWidth();
    emit contextChanged();
}

void BrokerClients::ClientComboBoxPropertiesCloseUp(int index)
{
    setAgreementListEditable(0);
    // -1 or an index outside the list changes nothing beyond locking the agreement list.
    if (index < 0 || index >= m_clients.size()) {
        emit contextChanged();
        return;
    }
    const Client client = m_clients.at(index);
    m_regNumberClient = client.regNumber;
    m_idFirmClient = client.id;
    {
        // Name and number land together: one repaint, one row-height adjustment.
        const QSignalBlocker blocker(m_model);
        setCellText(m_columns.clientName, client.name);
        setCellText(m_columns.clientRegNumber, client.regNumber);
        // The previous client's agreement type is not this one's.
        setCellText(m_columns.agreementType, QString());
    }
    emit m_model->dataChanged(m_model->index(0, 0), m_model->index(0, m_model->columnCount() - 1));

    server::ClientDataSet &agreements = m_data.cdsGetClientToBrokerAgreements;
    // Closing, setting both parameters and opening again queries by the client's number and the
    // own firm.
    agreements.close();
    agreements.paramByName(u"reg_number").value = m_regNumberClient;
    agreements.paramByName(u"id_firm").value = m_idFirm;
    agreements.open();

    const qsizetype count = agreements.recordCount();
    // With no agreement, the branches are dropped and the agreement cell stays empty; the message
    // comes after the signal.
    if (count == 0) {
        dropBranches();
        emit contextChanged();
        showMessage(u"У выбранного Вами клиента отсутствуют договор комиссии или договор поручения!"_s);
        return;
    }
    if (count == 1) {
        agreements.first();
        // A single agreement fixes the type: id_docum_inventory 20 gives "Комиссии", any other
        // gives "Поручения".
        setCellText(m_columns.agreementType, agreements.asInteger(u"id_docum_inventory") == CommissionAgreement
                                                 ? CommissionText
                                                 : AgencyText);
    } else {
        // With several agreements, the cell stays empty until the trader picks from the list.
        setAgreementListEditable(1);
    }
    emit contextChanged();
    GetFirmBranchData(m_idTrader, m_idFirm);
}

void BrokerClients::chooseAgreementType(const QString &text)
{
    // Closing the list with an empty text keeps the cell as it was.
    if (!text.isEmpty())
        setCellText(m_columns.agreementType, text);
}

int BrokerClients::clientFirmForBranches(int id_firm) const
{
    // While "Клиенты брокера" is hidden, the branches asked for are those of `id_firm` itself.
    if (!m_command->isVisible())
        return id_firm;
    const QStandardItem *number = cell(m_columns.clientRegNumber);
    const QString text = number ? number->text() : QString();
    // -1 when no client is chosen, the number is under 7 characters ("123456"), or the rest is not
    // a number.
    if (clientName().isEmpty() || text.size() < MinClientNumberLength)
        return -1;
    bool ok = false;
    const int firm = text.chopped(ClientNumberSuffixLength).toInt(&ok);
    return ok ? firm : -1;
}

void BrokerClients::GetFirmBranchData(int id_trader, int id_firm)
{
    const int clientFirm = clientFirmForBranches(id_firm);
    if (clientFirm == -1) {
        // No firm to ask about; the branches shown belong to some earlier client.
        dropBranches();
        emit contextChanged();
        return;
    }
    m_data.GetFirmBranchData(id_trader, id_firm, clientFirm);
    server::ClientDataSet &branches = m_data.firm_branch_CDS;
    // The list is replaced whole and the choice reset, so no branch of an earlier client stays
    // chosen.
    m_branches.clear();
    for (branches.first(); !branches.eof(); branches.next())
        m_branches.append({branches.asString(u"NAME_SHORT"), int(branches.asInteger(u"id_firm_branch"))});
    m_vidFirmBranch = QVariant();
    setCellText(m_columns.firmBranch, QString());
    m_lastRequestHadBranches = !m_branches.isEmpty();
    // The branch column is shown only when the request returned branches.
    m_grid->setColumnHidden(m_columns.firmBranch, !m_lastRequestHadBranches);
    updateGridWidth();
    emit contextChanged();
}

void BrokerClients::FirmBranchComboBoxPropertiesCloseUp(const QString &text)
{
    setAgreementListEditable(0);
    m_vidFirmBranch = QVariant();
    if (!text.isEmpty()) {
        // The first branch of that name gives its id. An empty or unknown text leaves the id null
        // and clears the cell.
        for (const Branch &branch : std::as_const(m_branches)) {
            if (branch.name == text) {
                m_vidFirmBranch = branch.id;
                break;
            }
        }
    }
    setCellText(m_columns.firmBranch, m_vidFirmBranch.isNull() ? QString() : text);
    emit contextChanged();
}

} // namespace shell
