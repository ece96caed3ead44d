#pragma once

#include "server/client_dataset.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QString>

class QTableView;

namespace server {
class Tdata_Mod;
}

namespace views {

// The deposit records of a loaded dataset as grid rows: only those of "deposit_type" 1, with
// the amounts shown in the precision of their currency.
class DepositModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        numColumn,
        firmNameColumn,
        regNumColumn,
        minDepositColumn,
        requiredDepositColumn,
        freeDepositColumn,
        lockedDepositColumn,
        currencyColumn,
        precisionColumn,
        ColumnCount
    };
    // Header data of this role is the column's name ("numColumn", ...).
    static constexpr int ColumnNameRole = Qt::UserRole;

    explicit DepositModel(QObject *parent = nullptr);

    // Shows the records of `data` that pass the filter, or nothing for nullptr. The model
    // reads `data` until the next call; throws platform::UserError when records come
    // without a "deposit_type" field.
    void setDataSet(const server::DataSet *data);

    // The dataset record shown in `row`.
    qsizetype recordAt(int row) const { return m_records.at(row); }
    // The text of a field in `row`, empty when null or when the dataset has no such field.
    QString fieldText(int row, QStringView field) const;
    static QString columnName(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString displayText(int row, int column) const;

    const server::DataSet *m_data = nullptr;
    QList<qsizetype> m_records;
};

// The deposit the exchange requires of the firm (or of each client of a broker) for a session
// and how much of it is free. The bids view creates it once, shows and hides it with its
// toggle, and reloads it each time the toggle goes down.
class TdepositForm : public QDialog
{
    Q_OBJECT

public:
    explicit TdepositForm(server::Tdata_Mod &data, QWidget *parent = nullptr);

    // Reloads the deposits; throws (platform::UserError or the transport's exception) when
    // the request fails, leaving the window empty.
    void GetDepositInfoData(int id_trader, int id_firm, int id_session, const QString &vsIdnaprav);

    bool isOpen() const;
    int recordCount() const;
    // 1-based number of the focused record among those shown, 0 when none.
    int currentRecordNumber() const;
    QString currentNameClient() const;

    const DepositModel &model() const { return m_model; }

signals:
    // The window was closed by the user: the toggle that opened it is to be released.
    void closed();
    // The focused record changed: the bids view draws the rows of its client marked.
    void currentRecordChanged();

public slots:
    void reject() override;

private:
    void focusFirstRecord();

    server::ClientDataSet m_dataSet;
    DepositModel m_model;
    QTableView *m_grid = nullptr;
};

} // namespace views
