#pragma once

#include "server/dataset.h"
#include "server/packed_params.h"
#include "soap/soap_client.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Calls of the simulator's two interfaces as the client makes them, for the tests.
namespace simtest {

inline const QString AppServerNs = QStringLiteral("http://www.borland.com/namespaces/Types");
inline const QString AppServerAction = QStringLiteral("http://www.borland.com/namespaces/Types-IAppServerSOAP");
inline const QString LoaderNs = QStringLiteral("urn:marl_LoaderIntf-Imarl_Loader");
inline const QString TestSessionKey = QStringLiteral("test-session-key");
inline constexpr int DemoTrader = 17;

struct RecordsAnswer
{
    server::DataSet records;
    server::Params params;
    int recsOut = 0;
    QByteArray packet;
};

// A parameter list from (name, type, direction, value) rows.
struct P
{
    QString name;
    server::DataType type;
    server::ParamType direction;
    QVariant value;
};
server::Params params(const QList<P> &list);
P in(const QString &name, int value);
P in(const QString &name, const QString &value);
P cursor(const QString &name);
P outString(const QString &name);
P outInteger(const QString &name);

soap::SoapRequest getRecordsRequest(const QString &provider, const server::Params &params, int options = 1);
RecordsAnswer getRecords(soap::SoapClient &client, const QString &provider, const server::Params &params,
                         int options = 1);
server::Params execute(soap::SoapClient &client, const QString &provider, const server::Params &params);

soap::SoapRequest loaderRequest(const QString &method, QList<soap::SoapValue> parameters);

// The values of every field of a record, by upper-case field name.
QHash<QString, QString> recordTexts(const server::DataSet &records, qsizetype record);
// The same for every record, in order.
QList<QHash<QString, QString>> allRecords(const server::DataSet &records);

// A lot of bid type `bidType` as the editor sends it: the template's ids with the given
// values by field name (others empty), one row per map.
struct LotRows
{
    QStringList data;
    int columns = 0;
};
LotRows lotArray(soap::SoapClient &client, int bidType, const QList<QHash<QString, QString>> &rows);

// A lot of session 512 (bid type 28) by the demo trader that the exchange accepts.
QHash<QString, QString> validLot();
QHash<QString, QString> validSubLot();
QStringList validPaymentTerms();

struct WriteAnswer
{
    bool processed = false;
    QString message;
};
WriteAnswer writeLot(soap::SoapClient &client, int bidType, int market, const QStringList &data, int rows,
                     const QStringList &terms, const QString &key, int goodSize = -1);

int bidCount(soap::SoapClient &client, const QString &params, const QString &fromOff, QString *message = nullptr);

// A record inline, as the login client writes it: xsi:type "prefix:Type", the prefix bound on
// the element, the properties in the order given.
soap::SoapValue inlineRecord(const QString &name, const QString &prefix, const QString &type, const QString &ns,
                             const QList<soap::SoapValue> &properties);

} // namespace simtest
