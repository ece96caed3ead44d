#pragma once

#include "sim/soap_endpoint.h"

namespace sim {

class Database;
class LotStore;
class ReferenceLists;

// The bid-loader interface Imarl_Loader: reference lists for the editor, submission of a
// lot, and the number of bids behind a view.
class LoaderService : public SoapService
{
public:
    LoaderService(Database &db, LotStore &lots, ReferenceLists &lists) : m_db(db), m_lots(lots), m_lists(lists) { }

    static inline const QString Namespace = QStringLiteral("urn:marl_LoaderIntf-Imarl_Loader");

    QString interfaceName() const override { return QStringLiteral("Imarl_Loader"); }
    QString namespaceUri() const override { return Namespace; }
    QString soapAction() const override { return Namespace; }
    SoapAnswer invoke(const SoapCall &call) override;

private:
    SoapAnswer getNsiData(const SoapCall &call);
    SoapAnswer getNsiData1(const SoapCall &call);
    SoapAnswer getNsiData2(const SoapCall &call);
    SoapAnswer writeLot(const SoapCall &call);
    SoapAnswer getViewBidCount(const SoapCall &call, bool withArchiveFlag);

    Database &m_db;
    LotStore &m_lots;
    ReferenceLists &m_lists;
};

} // namespace sim
