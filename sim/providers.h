#pragma once

#include "server/dataset.h"
#include "server/packed_params.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace sim {

class Database;
class LotStore;

struct ParamDecl
{
    QString name;
    server::DataType type = server::DataType::Unknown;
    server::ParamType direction = server::ParamType::Input;
};

// The input parameters of one provider call. Construction checks the sent list against
// the declared one as a stored procedure would bind it (checkParamList).
class ProviderInput
{
public:
    ProviderInput(const QString &provider, const QList<ParamDecl> &declared, server::Params sent);

    int integer(QStringView name) const; // null gives 0
    QString text(QStringView name) const; // null gives ""

private:
    const server::Param &param(QStringView name) const;

    QString m_provider;
    server::Params m_sent;
};

struct ProviderOutput
{
    server::DataSet records;
    QHash<QString, QVariant> values; // output parameters by their declared names
};

// A named provider of the application server with the parameters it declares, in order.
struct Provider
{
    QString name;
    QList<ParamDecl> params;
    bool opensRecords = true; // false: it can only be executed
    std::function<ProviderOutput(const ProviderInput &)> run;

    // The declared output parameters with the values of a run; a cursor comes back null.
    server::Params outputs(const ProviderOutput &output) const;
};

// Every provider of the application server.
class ProviderCatalog
{
public:
    ProviderCatalog(Database &db, LotStore &lots);

    const Provider *find(QStringView name) const; // ignoring letter case
    QStringList names() const;

private:
    QList<Provider> m_providers;
};

// Amount converted between two currencies (numeric codes) at the exchange's rates,
// rounded to the target currency's precision, written with "," as decimal separator.
// Throws platform::UserError for an unknown currency or a text that is no number.
QString convertCurrency(Database &db, int from, int to, const QString &amount);

} // namespace sim
