/*
 * Carries out the login interfaces' calls over a SOAP client: each method packs its arguments as
 * named parameters, sends them under its interface's namespace with the default action for that
 * namespace and operation, and copies the answer's parts back into the caller's out parameters.
 * The operations the interfaces share live once in the anonymous namespace and take the namespace
 * as an argument, so most ILogin, ILoginSRV and ILoginDS methods are one-line forwards. In/out
 * records are both sent and replaced by what comes back. A plain out value the answer leaves out
 * either becomes empty or keeps the caller's value, depending on the helper that reads it. The
 * file also converts the servers' day-number date-times to and from QDateTime.
 */
#include "login/LoginIntf.h"

#include "soap/soap_client.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace login {

namespace {

// The day the servers' day numbers count from; day 0.0 is its midnight.
const QDate DelphiEpoch(1899, 12, 30);
constexpr double MsecsPerDay = 86'400'000.0;
// Beyond year 9999 either way; a server never sends such a time.
constexpr double MaxDays = 2'958'466.0;

// Every operation goes through here, so its SOAP action is always the one derived from the
// namespace and operation name; parameters go out in the order given.
soap::SoapResponse call(soap::SoapClient &rio, const QString &ns, const QString &method,
                        QList<SoapValue> parameters = {})
{
    return rio.call({ns, method, soap::SoapRequest::defaultAction(ns, method), std::move(parameters)});
}

// An in/out record the server left out, or sent as nil, reads as an empty record.
const SoapValue &partOrEmpty(const soap::SoapResponse &response, QStringView name)
{
    // Static so the returned reference stays valid after the call returns; a record reader given
    // it finds no properties at all.
    static const SoapValue empty;
    const SoapValue *part = response.part(name);
    return part ? *part : empty;
}

// A text out parameter that the answer leaves out becomes empty rather than keeping the caller's
// text, unlike outReal and outInt below.
QString outText(const soap::SoapResponse &response, QStringView name)
{
    const SoapValue *part = response.part(name);
    return part ? part->toString() : QString();
}

// Here a missing or nil part keeps the value the caller passed in.
double outReal(const soap::SoapResponse &response, QStringView name, double current)
{
    const SoapValue *part = response.part(name);
    return part && !part->isNil() ? part->toDouble() : current;
}

int outInt(const soap::SoapResponse &response, QStringView name, int current)
{
    const SoapValue *part = response.part(name);
    return part && !part->isNil() ? part->toInt() : current;
}

SoapValue ansiText(const QString &name, const QByteArray &bytes)
{
    // 8-bit strings travel as text; their bytes are Windows-1251 on the server's side.
    return SoapValue::string(name, QString::fromLatin1(bytes));
}

// The operations the three interfaces share, by the interface's namespace.

double serverDateTime(soap::SoapClient &rio, const QString &ns)
{
    // The operation's return value, read as a day number; fromDelphiDateTime turns it into a date.
    return call(rio, ns, u"GetServerDateTime"_s).result().toDouble();
}

void loginByPassword(soap::SoapClient &rio, const QString &ns, const TAuthorisationData &request,
                     TAuthorizedUserData &answer)
{
    // The answer record is sent as well as received, as the operation takes it in/out. What comes
    // back replaces the caller's record whole, so an answer without it leaves the record's initial
    // values.
    const soap::SoapResponse response = call(
        rio, ns, u"LoginByPassword"_s, {request.toSoap(u"AuthorisationData"_s), answer.toSoap(u"AuthorizedUserData"_s)});
    answer = TAuthorizedUserData::fromSoap(partOrEmpty(response, u"AuthorizedUserData"));
}

void tempKey(soap::SoapClient &rio, const QString &ns, QString &key)
{
    const soap::SoapResponse response = call(rio, ns, u"GetTempKey"_s, {SoapValue::string(u"TempKey"_s, key)});
    // If the server leaves TempKey out, the caller's key becomes empty.
    key = outText(response, u"TempKey");
}

void serverUtcDateTime(soap::SoapClient &rio, const QString &ns, double &time)
{
    const soap::SoapResponse response =
        call(rio, ns, u"GetServerUTCDateTime"_s, {SoapValue::real(u"ServerDateTime"_s, time)});
    // The caller's time is kept when the answer has no usable ServerDateTime.
    time = outReal(response, u"ServerDateTime", time);
}

void loginBySignature(soap::SoapClient &rio, const QString &ns, const TAuthorisationDataEDS &request,
                      TAuthorizedUserData &answer, TSignerCertificateData &certificate)
{
    const soap::SoapResponse response =
        call(rio, ns, u"LoginByElectronicSignature"_s,
             {request.toSoap(u"AuthorisationData"_s), answer.toSoap(u"AuthorizedUserData"_s),
              certificate.toSoap(u"SignerCertificateData"_s)});
    // Read in this order: if the certificate record cannot be read, the answer record has already
    // been replaced.
    answer = TAuthorizedUserData::fromSoap(partOrEmpty(response, u"AuthorizedUserData"));
    certificate = TSignerCertificateData::fromSoap(partOrEmpty(response, u"SignerCertificateData"));
}

void tempCode(soap::SoapClient &rio, const QString &ns, const QString &login, const QString &passwordHash,
              int &trader)
{
    const soap::SoapResponse response =
        call(rio, ns, u"GetTempCode"_s,
             {SoapValue::string(u"ALogin"_s, login), SoapValue::string(u"APasswordHash"_s, passwordHash),
              SoapValue::integer(u"AIDTrader"_s, trader)});
    // AIDTrader keeps the caller's number when the answer leaves it out or sends nil.
    trader = outInt(response, u"AIDTrader", trader);
}

void loginBySmsCode(soap::SoapClient &rio, const QString &ns, const TAuthorisationDataPhone &request,
                    TAuthorizedUserData &answer)
{
    const soap::SoapResponse response = call(
        rio, ns, u"LogInBySMSCode"_s, {request.toSoap(u"AuthorisationData"_s), answer.toSoap(u"AuthorizedUserData"_s)});
    answer = TAuthorizedUserData::fromSoap(partOrEmpty(response, u"AuthorizedUserData"));
}

// Both signature logins of the older interface: the trader's data, and the certificate's
// when the operation sends one.
soap::SoapResponse traderLogin(soap::SoapClient &rio, const QString &method, const QByteArray &key,
                               const QByteArray &signature, TTraderData &trader, const TUserTraderData &user,
                               const TUserCertificateInfo *certificate)
{
    // Parameters in the order the operations take them: the key, its signature, the two records,
    // and then the certificate record, which only LogInByEDS passes.
    QList<SoapValue> parameters = {ansiText(u"TempKey"_s, key), ansiText(u"TempKeySignature"_s, signature),
                                   trader.toSoap(u"TraderData"_s), user.toSoap(u"UserTraderData"_s)};
    if (certificate)
        parameters.append(certificate->toSoap(u"UserCertificateInfo"_s));
    // Always the older interface's namespace, since only ILoginDS calls this.
    soap::SoapResponse response = call(rio, ILoginDS::Namespace, method, std::move(parameters));
    trader = TTraderData::fromSoap(partOrEmpty(response, u"TraderData"));
    // The whole response is returned so that LogInByEDS can read the certificate record from the
    // same answer.
    return response;
}

} // namespace

QString loginEndpoint(const QString &loginURL)
{
    // Blanks around the discovered URL are dropped before the path is appended; nothing else in
    // the URL is changed.
    return loginURL.trimmed() + LoginEndpointPath;
}

double toDelphiDateTime(const QDateTime &time)
{
    // An invalid time gives 0, the same number as the epoch's midnight.
    if (!time.isValid())
        return 0.0;
    const QDateTime local = time.toLocalTime();
    // The time is first turned into local time, because the servers count in theirs. Worked: noon
    // on 31 December 1899 gives 1 day plus 43,200,000 / 86,400,000, which is 1.5.
    return double(DelphiEpoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / MsecsPerDay;
}

QDateTime fromDelphiDateTime(double days)
{
    // Rejected before the casts below, where a non-finite or huge number could not be held as a
    // day count.
    if (!std::isfinite(days) || std::fabs(days) > MaxDays)
        return {};
    // The whole part counts days, the fraction's size is the time of day, also before 1899.
    const double whole = std::trunc(days);
    // Worked: -1.25 gives whole -1 and a fraction of 0.25 day, which is 21,600,000 ms, so 29
    // December 1899 at 06:00. A fraction that rounds up to a full day, such as 0.9999999999, is
    // held at 23:59:59.999 below.
    const qint64 msecs = std::llround(std::fabs(days - whole) * MsecsPerDay);
    const QDate date = DelphiEpoch.addDays(qint64(whole));
    // The wall-clock time of that day, also on a day the clocks are changed.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(std::min<qint64>(msecs, qint64(MsecsPerDay) - 1))));
}

// ---- ILogin ----

double ILogin::GetServerDateTime()
{
    // Each interface forwards to the shared helpers with its own Namespace, so the same operation
    // name reaches a different service.
    return serverDateTime(m_rio, Namespace);
}

void ILogin::LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData)
{
    loginByPassword(m_rio, Namespace, AuthorisationData, AuthorizedUserData);
}

void ILogin::GetTempKey(QString &TempKey)
{
    tempKey(m_rio, Namespace, TempKey);
}

void ILogin::GetServerUTCDateTime(double &ServerDateTime)
{
    serverUtcDateTime(m_rio, Namespace, ServerDateTime);
}

void ILogin::LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData,
                                        TAuthorizedUserData &AuthorizedUserData,
                                        TSignerCertificateData &SignerCertificateData)
{
    loginBySignature(m_rio, Namespace, AuthorisationData, AuthorizedUserData, SignerCertificateData);
}

void ILogin::GetTempCode(const QString &ALogin, const QString &APasswordHash, int &AIDTrader)
{
    tempCode(m_rio, Namespace, ALogin, APasswordHash, AIDTrader);
}

void ILogin::LogInBySMSCode(const TAuthorisationDataPhone &AuthorisationData, TAuthorizedUserData &AuthorizedUserData)
{
    loginBySmsCode(m_rio, Namespace, AuthorisationData, AuthorizedUserData);
}

// ---- ILoginSRV ----

double ILoginSRV::GetServerDateTime()
{
    return serverDateTime(m_rio, Namespace);
}

bool ILoginSRV::GetLoginTicket(const QString &Request, QString &Response)
{
    // Response is sent as well as returned. The operation's own return value is the boolean
    // result, and Response becomes empty if the answer leaves it out.
    const soap::SoapResponse response =
        call(m_rio, Namespace, u"GetLoginTicket"_s,
             {SoapValue::string(u"Request"_s, Request), SoapValue::string(u"Response"_s, Response)});
    Response = outText(response, u"Response");
    return response.result().toBool();
}

void ILoginSRV::LoginByPassword(const TAuthorisationData &AuthorisationData, TAuthorizedUserData &AuthorizedUserData)
{
    loginByPassword(m_rio, Namespace, AuthorisationData, AuthorizedUserData);
}

// ---- ILoginDS ----

void ILoginDS::GetTempKey(QString &TempKey)
{
    tempKey(m_rio, Namespace, TempKey);
}

void ILoginDS::GetServerUTCDateTime(double &ServerDateTime)
{
    serverUtcDateTime(m_rio, Namespace, ServerDateTime);
}

void ILoginDS::LogInTrader(const QByteArray &TempKey, const QByteArray &TempKeySignature, TTraderData &TraderData,
                           TUserTraderData &UserTraderData)
{
    // LogInTrader sends no certificate record and reads back only TraderData.
    traderLogin(m_rio, u"LogInTrader"_s, TempKey, TempKeySignature, TraderData, UserTraderData, nullptr);
}

void ILoginDS::LogInByEDS(const QByteArray &TempKey, const QByteArray &TempKeySignature, TTraderData &TraderData,
                          TUserTraderData &UserTraderData, TUserCertificateInfo &UserCertificateInfo)
{
    const soap::SoapResponse response = traderLogin(m_rio, u"LogInByEDS"_s, TempKey, TempKeySignature, TraderData,
                                                    UserTraderData, &UserCertificateInfo);
    // The certificate record the caller sent is replaced by the returned one, after TraderData has
    // been read.
    UserCertificateInfo = TUserCertificateInfo::fromSoap(partOrEmpty(response, u"UserCertificateInfo"));
}

void ILoginDS::LoginByElectronicSignature(const TAuthorisationDataEDS &AuthorisationData,
                                          TAuthorizedUserData &AuthorizedUserData,
                                          TSignerCertificateData &SignerCertificateData)
{
    loginBySignature(m_rio, Namespace, AuthorisationData, AuthorizedUserData, SignerCertificateData);
}

void ILoginDS::GetTempCode(const QString &ALogin, const QString &APasswordHash, int &AIDTrader)
{
    tempCode(m_rio, Namespace, ALogin, APasswordHash, AIDTrader);
}

void ILoginDS::LogInByTelephone(int AIDTrader, const QString &ASmsCode, TTraderData &ATraderData,
                                TUserTraderData &AUserTraderData)
{
    const soap::SoapResponse response =
        call(m_rio, Namespace, u"LogInByTelephone"_s,
             {SoapValue::integer(u"AIDTrader"_s, AIDTrader), SoapValue::string(u"ASmsCode"_s, ASmsCode),
              ATraderData.toSoap(u"ATraderData"_s), AUserTraderData.toSoap(u"AUserTraderData"_s)});
    // Only ATraderData is taken from the answer; AUserTraderData is sent as it is.
    ATraderData = TTraderData::fromSoap(partOrEmpty(response, u"ATraderData"));
}

void ILoginDS::LogInBySMSCode(const TAuthorisationDataPhone &AuthorisationData, TAuthorizedUserData &AuthorizedUserData)
{
    loginBySmsCode(m_rio, Namespace, AuthorisationData, AuthorizedUserData);
}

} // namespace login
