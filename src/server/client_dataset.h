#pragma once

#include "server/dataset.h"
#include "server/packed_params.h"

#include <QString>

namespace server {

class SoapConnection;

// A dataset filled from one provider of the application server: its parameter list is
// sent with each open or execute, and its records are those of the returned data packet.
class ClientDataSet : public DataSet
{
public:
    ClientDataSet(SoapConnection &connection, QString providerName);

    const QString &providerName() const { return m_providerName; }
    Params &params() { return m_params; }
    const Params &params() const { return m_params; }
    // Shorthand for a parameter by name; throws when absent.
    Param &paramByName(QStringView name) { return m_params.byName(name); }

    bool isActive() const { return m_active; }
    // Asks the provider for its records; the cursor stands on the first one.
    void open();
    // Runs the provider once; only the output parameters change.
    void execute();
    // Drops the records; the parameter list stays.
    void close();

private:
    SoapConnection &m_connection;
    QString m_providerName;
    Params m_params;
    bool m_active = false;
};

} // namespace server
