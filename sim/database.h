#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace sim {

// The trader whose fixed session key is given on the command line, so that the client can
// work without logging in.
inline constexpr int DemoTraderId = 17;

// The simulator's state: one SQLite file, created and seeded from the built-in scripts
// the first time (or again on reset). Every statement binds its values; nothing taken
// from a request is ever pasted into SQL.
class Database
{
public:
    // Opens DIR/exchange-sim.sqlite. Throws platform::UserError when it cannot.
    Database(const QString &dir, bool reset);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs one statement with "?" placeholders; throws platform::UserError on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // Makes key the demo trader's fixed session key. It replaces the trader's earlier keys,
    // those its logins opened before this start included.
    void setDemoSessionKey(const QString &key);

    bool transaction();
    bool commit();
    void rollback();

    QString filePath() const { return m_filePath; }

private:
    void seed();

    QString m_connectionName;
    QString m_filePath;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database &database);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_database;
    bool m_done = false;
};

} // namespace sim
