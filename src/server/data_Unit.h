#pragma once

#include "server/client_dataset.h"
#include "server/dataset.h"
#include "server/marl_LoaderIntf.h"
#include "server/soap_connection.h"
#include "soap/soap_client.h"

#include <QObject>

#include <memory>

namespace server {

// The data module: owns both clients of the application server — the remote-dataset
// connection and the bid-loader client — one client dataset per provider request, and
// the in-memory payment-terms dataset. Requests run synchronously on the caller's thread.
class Tdata_Mod : public QObject
{
    Q_OBJECT

public:
    explicit Tdata_Mod(QObject *parent = nullptr);
    ~Tdata_Mod() override;

    // Points both clients at the application server: base path + "/soap/Imarl_Loader".
    void setApplicationServer(const QString &basePath);
    // The proxy in force for both clients ("host:port"; empty: the desktop's for the server's
    // address, as for the services).
    void setProxy(const QString &proxy, const QString &userName, const QString &password);

    // A new interface reference on HTTPRIO1, as each caller of the bid loader takes one.
    std::unique_ptr<Imarl_Loader> loader() { return std::make_unique<Imarl_Loader>(HTTPRIO1); }

    void GetSessionsData(const QString &sFromOff);
    void GetArchSessionsData(const QString &sFromOff);
    void GetGetClientPowerData(int iIdTrader, int iSession);
    void GetBidTemplateParams(int iIdBidType, int iIdTypeMarket);
    void GetFirmBranchData(int id_trader, int id_firm, int id_firm_client);
    void GetUslOplMoment(int viIdZajav, const QString &vsPercent, int viIdPrep, const QString &vsVolume);
    void GetUslOplDelayMoment(int viIdZajav, const QString &vsPercent, int viIdPrep, const QString &vsVolume);
    void GetUslOplFromDB(int viIdGood, int vFromOFF);
    void GetTermData(int viIdDelivMethod);
    void GetDelivMethodData();
    void GetNameOkrb(int iIdGood, const QString &sFromOff);
    void CreateGetConvertCurrencyParams();
    // Throws platform::UserError when the server's result is not a number.
    void GetConvertCurrencyData(int vCurrencyFrom, int vCurrencyTo, double &vnResult, const QString &vsNumber);

    // Requests the views and the editor make with parameter lists of their own.
    void GetVgDataTemplate(int idGood, int idSession, const QString &fromOff);
    void GetVgFirmData(int idGood, int idSession, const QString &fromOff);
    void GetDBEditLot(const QString &idGood, const QString &addGood, const QString &isMyLot, const QString &fromOff);
    // Deletes a submitted lot; returns "VNRET" and leaves "VsRetStr" in `message`.
    int DelLot(int idGood, int idGroup, int idSel, const QString &idu, const QString &sessionKey, QString &message);
    // The dataset a bids view pages through ("odpViewN"), and one page of it.
    std::unique_ptr<ClientDataSet> createViewDataSet();
    static void OpenViewPage(ClientDataSet &view, const QString &vsParams, const QString &vsFromOff, int first, int last);

    SoapConnection SoapConnection1;
    soap::SoapClient HTTPRIO1;

    ClientDataSet sessions_CDS {SoapConnection1, QStringLiteral("sessions_OP")};
    ClientDataSet arch_sess_CDS {SoapConnection1, QStringLiteral("sessions_OP")};
    ClientDataSet firm_name_CDS {SoapConnection1, QStringLiteral("firm_name_OP")};
    ClientDataSet client_power_CDS {SoapConnection1, QStringLiteral("client_power_OP")};
    ClientDataSet firm_branch_CDS {SoapConnection1, QStringLiteral("firm_branch_OP")};
    ClientDataSet cdsGetClientToBrokerAgreements {SoapConnection1, QStringLiteral("opGetClientToBrokerAgreements")};
    ClientDataSet cdsUniTemplate {SoapConnection1, QStringLiteral("odpUniTemplate")};
    ClientDataSet cdsUniViewTemplate {SoapConnection1, QStringLiteral("odpUniViewTemplate")};
    ClientDataSet cdsGetVgDataTemplate {SoapConnection1, QStringLiteral("opGetVgDataTemplate")};
    ClientDataSet cdsGetVgFirmData {SoapConnection1, QStringLiteral("odpGetVgFirmData")};
    ClientDataSet cdsGetNameOkrb {SoapConnection1, QStringLiteral("opGetNameOkrb")};
    ClientDataSet cdsDelLot {SoapConnection1, QStringLiteral("odpDelLot")};
    ClientDataSet cdsGetDBEditLot {SoapConnection1, QStringLiteral("odpGetDBEditLot")};
    ClientDataSet usl_opl_moment_CDS {SoapConnection1, QStringLiteral("usl_opl_moment_OP")};
    ClientDataSet usl_opl_delay_moment_CDS {SoapConnection1, QStringLiteral("usl_opl_moment_OP")};
    ClientDataSet usl_opl_volms_CDS {SoapConnection1, QStringLiteral("usl_opl_volms_OP")};
    ClientDataSet get_usl_opl_db_CDS {SoapConnection1, QStringLiteral("get_usl_opl_db_OP")};
    ClientDataSet GetDelivMethod_CDS {SoapConnection1, QStringLiteral("opGetDelivMethod")};
    ClientDataSet term_CDS {SoapConnection1, QStringLiteral("term_OP")};
    ClientDataSet cdsConvertCurrency {SoapConnection1, QStringLiteral("opConvertCurrency")};

    // One record per lot row of the editor, keyed by "id_good"; never sent anywhere as a dataset.
    DataSet usl_opl_db_CDS;
};

} // namespace server
