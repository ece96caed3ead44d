#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace soap {
class SoapClient;
}

namespace server {

// The bid-loader interface of the application server: reference lists for the editor,
// submission of a lot, and the count of bids behind a view. "var" parameters are sent
// and read back.
class Imarl_Loader
{
public:
    static inline const QString Namespace = QStringLiteral("urn:marl_LoaderIntf-Imarl_Loader");

    // Calls go through the given client (the data module's HTTPRIO1), which must outlive this.
    explicit Imarl_Loader(soap::SoapClient &rio) : m_rio(rio) { }

    QStringList GetNsiData(int iFuncType, int iStartId, const QString &sParam, int &iRezult);
    QStringList GetNsiData1(int iFuncType, int iIdTypeMarket, int iStartId, const QString &sParam, int &iRezult);
    QStringList GetNsiData2(int iBidType, int iFuncType, int iIdTypeMarket, int iStartId, const QString &sParam,
                            int iGoodSize, const QStringList &DataArr, QString &sRezult);
    bool WriteLot(int iBidType, int iIdTypeMarket, int iGoodSize, int iGoodsNumber, const QStringList &DataArr,
                  const QStringList &usl_post_arr, const QString &sSessionKey, QString &ErrorMes);
    void GetViewBidCount(const QString &sParams, int &iCount, QString &vsRetStr);
    void GetViewBidCountN(const QString &sParams, const QString &sFromOff, int &iCount, QString &vsRetStr);

private:
    soap::SoapClient &m_rio;
};

// A (display text, code) pair of the loader's flat lists.
struct TextCode
{
    QString text;
    QString code;
};

// The loader's lists come flat: texts at even positions, each followed by its code. A
// trailing text without a code gets an empty code.
QList<TextCode> toPairs(const QStringList &flat);

} // namespace server
