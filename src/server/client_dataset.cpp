/*
 * Binds a dataset to one provider: open replaces its records with the packet fetched for the
 * current parameters, execute only sends them, and close empties the records.
 */
#include "server/client_dataset.h"

#include "server/datapacket_reader.h"
#include "server/soap_connection.h"

namespace server {

ClientDataSet::ClientDataSet(SoapConnection &connection, QString providerName)
    : m_connection(connection), m_providerName(std::move(providerName))
{
}

void ClientDataSet::open()
{
    close();
    const QByteArray packet = m_connection.getRecords(m_providerName, m_params);
    // An empty reply leaves the dataset cleared.
    if (!packet.isEmpty())
        static_cast<DataSet &>(*this) = readDataPacket(packet);
    first();
    m_active = true;
}

void ClientDataSet::execute()
{
    m_connection.execute(m_providerName, m_params);
}

void ClientDataSet::close()
{
    clear();
    m_active = false;
}

} // namespace server
