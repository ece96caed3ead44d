/*
 * Keeps the simulator's state in one SQLite file, reached through a Qt SQL connection whose name
 * is unique to each Database object. The constructor creates the folder, deletes the old file on
 * reset, opens the file, turns on foreign keys and, when the file did not exist, runs the seed
 * scripts. If seeding throws, the file is deleted again. exec prepares and binds each statement
 * and turns any failure into platform::UserError; scalar, setDemoSessionKey and seed build on it.
 * Transaction pairs transaction() with commit() or rollback(), so leaving its scope early undoes
 * the work.
 */
#include "sim/database.h"

#include "platform/software_id.h"
#include "platform/user_error.h"
#include "sim/sql_script.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlError>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcSimDb, "quarrel.sim.db", QtWarningMsg)

namespace sim {

namespace {

const QString FileName = u"exchange-sim.sqlite"_s;

// The scripts run in this order; each may rely on the tables of the ones before.
const QStringList SeedScripts = {
    u":/seed/01_schema.sql"_s,   u":/seed/02_participants.sql"_s, u":/seed/03_goods.sql"_s,
    u":/seed/04_templates.sql"_s, u":/seed/05_terms.sql"_s,       u":/seed/06_lots.sql"_s,
    u":/seed/07_discovery.sql"_s, u":/seed/08_login.sql"_s,
    u":/seed/10_notices.sql"_s,
};

// QSqlDatabase keeps connections in a process-wide registry keyed by name, so two Database objects
// sharing a name would replace each other's connection. The atomic counter gives "exchange-sim-0",
// then "exchange-sim-1", and so on, even across threads.
QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"exchange-sim-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

// Logs the statement and the driver's error, then throws; [[noreturn]] lets exec treat the call as
// the end of the failing path.
[[noreturn]] void failQuery(const QSqlQuery &query, const QString &sql)
{
    qCWarning(lcSimDb) << "statement failed:" << sql << query.lastError().text();
    throw platform::UserError(u"Ошибка базы данных торговой системы: %1"_s.arg(query.lastError().text()));
}

} // namespace

Database::Database(const QString &dir, bool reset) : m_connectionName(nextConnectionName())
{
    if (!QDir().mkpath(dir))
        throw platform::UserError(u"Cannot create the data folder %1"_s.arg(dir));
    m_filePath = QDir(dir).absoluteFilePath(FileName);
    if (reset && QFile::exists(m_filePath) && !QFile::remove(m_filePath))
        throw platform::UserError(u"Cannot remove %1"_s.arg(m_filePath));
    // Checked after a possible reset has removed the file, so a reset always leads to seeding; an
    // existing file is taken as already seeded.
    const bool fresh = !QFile::exists(m_filePath);

    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open())
        throw platform::UserError(u"Cannot open %1: %2"_s.arg(m_filePath, db.lastError().text()));
    // SQLite keeps foreign-key checks off for each new connection, so this runs right after open
    // and before seeding, so the seed scripts are checked too.
    exec(u"PRAGMA foreign_keys = ON"_s);
    if (fresh) {
        try {
            seed();
        } catch (...) {
            // A half-seeded file would be taken for a good one at the next start.
            QSqlDatabase::database(m_connectionName, false).close();
            // The connection is closed first so SQLite no longer holds the file when it is
            // removed.
            QFile::remove(m_filePath);
            throw;
        }
    }
}

Database::~Database()
{
    {
        // The inner block ends this handle's life before removeDatabase, which expects no handle
        // to the connection to be alive.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values)
{
    // Passing false keeps database() from reopening a closed connection; forward-only spares the
    // driver from caching rows, so results can be walked only once with next().
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        failQuery(query, sql);
    // Values bind in list order to the "?" placeholders.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        failQuery(query, sql);
    return query;
}

QVariant Database::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = exec(sql, values);
    // Only the first row's first column is read; other rows are ignored.
    return query.next() ? query.value(0) : QVariant();
}

void Database::setDemoSessionKey(const QString &key)
{
    // Delete and insert share one transaction, so a failing insert leaves the earlier keys in
    // place; deleting rows that already hold key keeps a leftover copy of it from meeting the
    // insert.
    Transaction transaction(*this);
    // Only the earlier command-line key goes: keys the trader's logins opened stay valid.
    exec(u"DELETE FROM session_key WHERE (id_trader = ? AND from_login = 0) OR session_key = ?"_s, {DemoTraderId, key});
    exec(u"INSERT INTO session_key (session_key, id_trader) VALUES (?, ?)"_s, {key, DemoTraderId});
    transaction.commit();
}

bool Database::transaction()
{
    return QSqlDatabase::database(m_connectionName, false).transaction();
}

bool Database::commit()
{
    return QSqlDatabase::database(m_connectionName, false).commit();
}

void Database::rollback()
{
    QSqlDatabase::database(m_connectionName, false).rollback();
}

void Database::seed()
{
    // Every script runs in this one transaction: a failing statement throws, the Transaction
    // destructor rolls back, and the constructor then deletes the file.
    Transaction transaction(*this);
    for (const QString &path : SeedScripts) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw platform::UserError(u"Missing seed script %1"_s.arg(path));
        // Scripts are our own files, run as they are; they hold no values from outside. The
        // client's application identifier is the program's own constant, named in one place.
        const QString script =
            QString::fromUtf8(file.readAll()).replace(u"{SOFTWARE_ID}"_s, platform::SoftwareID);
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        // The script is cut into single statements because QSqlQuery::exec runs one statement at a
        // time.
        for (const QString &statement : splitSqlScript(script)) {
            QSqlQuery query(db);
            // The error names the script and at most 200 characters of the statement, to keep the
            // log line short.
            if (!query.exec(statement))
                failQuery(query, path + u": "_s + statement.left(200));
        }
    }
    transaction.commit();
    qCDebug(lcSimDb) << "seeded" << m_filePath;
}

Transaction::Transaction(Database &database) : m_database(database)
{
    // Throws at once, so no caller goes on to run statements it believes are inside a transaction.
    if (!m_database.transaction())
        throw platform::UserError(u"Ошибка базы данных торговой системы: не удалось начать транзакцию"_s);
}

Transaction::~Transaction()
{
    // m_done is set only after a successful commit, so a failed commit is also rolled back here.
    if (!m_done)
        m_database.rollback();
}

void Transaction::commit()
{
    if (!m_database.commit())
        throw platform::UserError(u"Ошибка базы данных торговой системы: не удалось сохранить изменения"_s);
    m_done = true;
}

} // namespace sim
