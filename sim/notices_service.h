#pragma once

#include "sim/soap_endpoint.h"

namespace sim {

class Database;

// The notices service IZELMInfo: the notices of a client application, one per line.
class NoticesService : public SoapService
{
public:
    explicit NoticesService(Database &db) : m_db(db) { }

    static inline const QString Namespace = QStringLiteral("urn:ZELMInfoIntf-IZELMInfo");

    QString interfaceName() const override { return QStringLiteral("IZELMInfo"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace; }
    SoapAnswer invoke(const SoapCall &call) override;

private:
    SoapAnswer getNotices(const SoapCall &call);

    Database &m_db;
};

} // namespace sim
