#pragma once

// Lots added straight into exchange-sim's database, for views that need more bids than the
// seed has, and a few look-ups of what the simulator stored.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace views_fixture {

// One connection to the simulator's SQLite file, closed with this object.
class SimDatabase
{
public:
    explicit SimDatabase(const QString &dataDir)
        : m_name(QStringLiteral("views-fixture-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(dataDir + QStringLiteral("/exchange-sim.sqlite"));
        if (!db.open())
            throw std::runtime_error("cannot open the simulator's database");
    }
    ~SimDatabase() { QSqlDatabase::removeDatabase(m_name); }
    SimDatabase(const SimDatabase &) = delete;
    SimDatabase &operator=(const SimDatabase &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }

    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query = exec(sql, values);
        return query.next() ? query.value(0) : QVariant();
    }

    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery query(db());
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw std::runtime_error(query.lastError().text().toStdString());
        return query;
    }

    // Copies lot `source` with its sub-lots and values `copies` times into its session, each
    // copy a lot of `trader` (the source's trader when 0). Returns the id of the first copy.
    qint64 copyLot(qint64 source, int copies, int trader = 0)
    {
        QSqlDatabase connection = db();
        connection.transaction();
        qint64 first = -1;
        for (int i = 0; i < copies; ++i) {
            const qint64 lot = copyRow(source, -1, trader);
            if (first < 0)
                first = lot;
            QSqlQuery subLots = exec(QStringLiteral("SELECT id_good FROM lot WHERE add_good = ? ORDER BY id_good"),
                                     {source});
            QList<qint64> ids;
            while (subLots.next())
                ids.append(subLots.value(0).toLongLong());
            for (qint64 sub : ids)
                copyRow(sub, lot, trader);
        }
        connection.commit();
        return first;
    }

private:
    qint64 copyRow(qint64 source, qint64 addGood, int trader)
    {
        QSqlQuery insert = exec(
            QStringLiteral("INSERT INTO lot (add_good, id_session, id_trader, id_firm, id_client_firm, id_firm_branch, "
                           "id_stat_group, id_type_market, num_lot, status, reason_rejection, submitted) "
                           "SELECT ?, id_session, CASE WHEN ? = 0 THEN id_trader ELSE ? END, "
                           "CASE WHEN ? = 0 THEN id_firm ELSE (SELECT id_firm FROM trader WHERE id_trader = ?) END, "
                           "id_client_firm, id_firm_branch, id_stat_group, id_type_market, num_lot || '-к', status, "
                           "reason_rejection, submitted FROM lot WHERE id_good = ?"),
            {addGood, trader, trader, trader, trader, source});
        const qint64 id = insert.lastInsertId().toLongLong();
        exec(QStringLiteral("INSERT INTO lot_value (id_good, field_number, name, value) "
                            "SELECT ?, field_number, name, value FROM lot_value WHERE id_good = ?"),
             {id, source});
        return id;
    }

    QString m_name;
};

} // namespace views_fixture
