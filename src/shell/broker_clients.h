#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QAction;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QWidget;

namespace server {
class Tdata_Mod;
}

namespace shell {

// The broker's client, agreement type and firm branch in the info grid of the main window:
// the drop-down editors of their cells, the client list, the agreement and branch requests,
// the grid's width as the columns come and go, and what the editor reads when it fills a lot.
// Requests run on the caller's thread; their failures reach the caller as exceptions, except
// those of a choice made in a cell, which are shown over the message parent.
class BrokerClients : public QObject
{
    Q_OBJECT

public:
    // Model columns of the four cells in the grid's one record.
    struct Columns
    {
        int clientName = 0;
        int clientRegNumber = 0;
        int agreementType = 0;
        int firmBranch = 0;
    };

    static constexpr int NarrowGridWidth = 510;  // client columns hidden
    static constexpr int ClientGridWidth = 945;  // client columns shown
    static constexpr int BranchColumnWidth = 264; // added while the branch column shows

    using MessageHandler = std::function<void(const QString &text)>;

    // `grid` shows `model`, whose row 0 holds the cells and exists already; `brokerClientsCommand`
    // is the checkable "Клиенты брокера" command, hidden until the firm turns out to have
    // clients. Its handler calls ToggleClientColumns; this class does not connect to it.
    BrokerClients(server::Tdata_Mod &data, QTableView *grid, QStandardItemModel *model, QAction *brokerClientsCommand,
                  const Columns &columns, QWidget *messageParent, QObject *parent = nullptr);
    ~BrokerClients() override;

    // Replaces the message box (OK, empty caption) in which user messages are shown;
    // an empty handler restores the box.
    void setMessageHandler(MessageHandler handler);

    // On every session choice of a broker firm: the client list anew, dropping the client
    // chosen before. Shows and enables "Клиенты брокера" when there is a client.
    void LoadBrokerClients(int id_trader, int id_firm);
    // "Клиенты брокера": shows or hides the client columns.
    void ToggleClientColumns();
    // A client chosen in the client cell: `index` into clientNames(), -1 when the list
    // closed without one.
    void ClientComboBoxPropertiesCloseUp(int index);
    // The branches of the client firm (of the own firm when "Клиенты брокера" is hidden).
    void GetFirmBranchData(int id_trader, int id_firm);
    // The branch cell's list opened or closed with `text` in its box.
    void FirmBranchComboBoxPropertiesCloseUp(const QString &text);

    // What the editor reads when it fills a lot.
    int show_client_combo() const { return m_showClientCombo; }
    const QString &reg_number_client() const { return m_regNumberClient; }
    QString clientName() const; // the client cell's text
    int id_firm_client() const { return m_idFirmClient; }
    QVariant vid_firm_branch() const { return m_vidFirmBranch; } // null or the branch id
    std::optional<QString> firmBranch() const;                   // the branch id as text
    int iShowAgreementsComboBox() const { return m_showAgreementsComboBox; }

    // The items of the client and branch lists.
    QStringList clientNames() const;
    QStringList branchNames() const;

signals:
    // The client, its agreement type, the branch or the shown columns changed.
    void contextChanged();

private:
    struct Client
    {
        QString name;
        QString regNumber;
        int id = 0;
    };
    struct Branch
    {
        QString name;
        int id = 0;
    };

    QStandardItem *cell(int column) const;
    void setCellText(int column, const QString &text);
    bool isShown(int column) const;
    void setAgreementListEditable(int value);
    void dropBranches();
    void updateGridWidth();
    void showMessage(const QString &text);
    int clientFirmForBranches(int id_firm) const;
    void chooseAgreementType(const QString &text);

    server::Tdata_Mod &m_data;
    QTableView *m_grid;
    QStandardItemModel *m_model;
    QAction *m_command;
    Columns m_columns;
    QWidget *m_messageParent;
    MessageHandler m_messageHandler;

    int m_idTrader = 0;
    int m_idFirm = 0;
    QList<Client> m_clients;
    QList<Branch> m_branches; // empty, or the branches after the leading empty item
    bool m_lastRequestHadBranches = false;

    int m_showClientCombo = 0;
    QString m_regNumberClient;
    int m_idFirmClient = 0;
    QVariant m_vidFirmBranch;
    int m_showAgreementsComboBox = 0;
};

} // namespace shell
