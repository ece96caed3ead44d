/*
 * Serves the ILogin calls. invoke checks each call against the operation table and dispatches it,
 * record validates the record parameters, and the handlers answer with server times, a temporary
 * key or a new session. Password login looks the trader up by login and compares the stored
 * digest. Signature login spends a key issued by getTempKey, verifies the key's signature against
 * the authority's certificate, and maps the signer's certificate fingerprint to a trader. Both
 * logins end in openSession, which stores a random session key. The database and the clock are the
 * only state, and a key must come from getTempKey before loginByElectronicSignature can use it.
 */
#include "sim/login_service.h"

#include "sim/certificate_authority.h"
#include "sim/database.h"
#include "sim/signed_temp_key.h"
#include "soap/soap_namespaces.h"

#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;
using soap::SoapValue;

namespace sim {

namespace {

// Prefixes bound to LoginClassesNamespace and CryptoClassesNamespace when answer records are
// built. oidArray also declares the NS3 prefix on the array element itself, so that its arrayType
// value can name an NS3 type.
const QString LoginClassesPrefix = u"NS2"_s;
const QString CryptoClassesPrefix = u"NS3"_s;

// Method names compared exactly against call.method() in invoke, and used as the keys of the
// operation table.
const QString GetServerDateTime = u"GetServerDateTime"_s;
const QString LoginByPassword = u"LoginByPassword"_s;
const QString GetTempKey = u"GetTempKey"_s;
const QString GetServerUTCDateTime = u"GetServerUTCDateTime"_s;
const QString LoginByElectronicSignature = u"LoginByElectronicSignature"_s;
const QString GetTempCode = u"GetTempCode"_s;
const QString LogInBySMSCode = u"LogInBySMSCode"_s;

// The operations with their parameters, in declared order.
const QList<std::pair<QString, QStringList>> Operations = {
    {GetServerDateTime, {}},
    {LoginByPassword, {u"AuthorisationData"_s, u"AuthorizedUserData"_s}},
    {GetTempKey, {u"TempKey"_s}},
    {GetServerUTCDateTime, {u"ServerDateTime"_s}},
    {LoginByElectronicSignature, {u"AuthorisationData"_s, u"AuthorizedUserData"_s, u"SignerCertificateData"_s}},
    {GetTempCode, {u"ALogin"_s, u"APasswordHash"_s, u"AIDTrader"_s}},
    {LogInBySMSCode, {u"AuthorisationData"_s, u"AuthorizedUserData"_s}},
};

// The record types the calls carry, with their properties in declared order.
struct RecordType
{
    // Compared with the type name of a parameter only when the parameter carries an xsi:type.
    QString name;
    // Child element names a record must carry, compared as an ordered list, so the right names in
    // another order are refused as well.
    QStringList properties;
};
// Password login data: Login is trimmed before lookup and Password is compared without letter
// case.
const RecordType TAuthorisationData {u"TAuthorisationData"_s,
                                     {u"Login"_s, u"Password"_s, u"IDApplication"_s, u"ApplicationVersion"_s}};
// Signature login data: TempKey is the text GetTempKey returned, and TempKeySignature is its
// signature.
const RecordType TAuthorisationDataEDS {
    u"TAuthorisationDataEDS"_s, {u"TempKey"_s, u"TempKeySignature"_s, u"IDApplication"_s, u"ApplicationVersion"_s}};
// SMS login data, checked only so that a malformed call gets its ClientFault before the refusal.
const RecordType TAuthorisationDataPhone {u"TAuthorisationDataPhone"_s,
                                          {u"IDTrader"_s, u"SMSCode"_s, u"IDApplication"_s}};
// Sent in, validated and then ignored. openSession builds the answered record with these
// properties in this same order.
const RecordType TAuthorizedUserData {u"TAuthorizedUserData"_s,
                                      {u"SessionKey"_s, u"IDTrader"_s, u"IDFirm"_s, u"IDRole"_s, u"ErrorCode"_s,
                                       u"WarningMessage"_s, u"IDLanguage"_s}};
// signerCertificateData writes its children in this same order.
const RecordType TSignerCertificateData {u"TSignerCertificateData"_s,
                                         {u"SerialNumber"_s, u"PublicKey"_s, u"ValidFrom"_s, u"ValidTo"_s,
                                          u"ProviderType"_s, u"SubjectInfo"_s, u"IssuerInfo"_s}};

// A nil In record is a ClientFault, while a nil InOut record is returned without further checks.
enum class Direction { In, InOut };

// A record parameter as the generated server code reads it: of its type when the type is
// named, with exactly its properties in declared order. An in/out record may come as nil.
const SoapValue &record(const SoapCall &call, const QString &parameter, const RecordType &type, Direction direction)
{
    // A nil InOut value returns before the type and property checks run. A non-nil value with no
    // xsi:type skips the type check but not the property check. For example, TAuthorisationData
    // sent with Login, Password and IDApplication but no ApplicationVersion is refused, and so is
    // one with two properties swapped; the message lists both the sent and the expected names.
    const SoapValue &value = call.required(parameter);
    if (value.isNil()) {
        if (direction == Direction::InOut)
            return value;
        throw ClientFault(u"Параметр %1 метода %2 не может быть пустым"_s.arg(parameter, call.method()));
    }
    if (!value.xsiType().isEmpty() && value.typeName() != type.name)
        throw ClientFault(u"Параметр %1 метода %2: тип «%3», ожидается «%4»"_s.arg(parameter, call.method(),
                                                                                  value.typeName(), type.name));
    QStringList sent;
    for (const SoapValue &property : value.children())
        sent.append(property.name());
    if (sent != type.properties)
        throw ClientFault(u"Свойства записи %1 (%2): получены «%3», ожидаются «%4»"_s.arg(
            parameter, type.name, sent.join(u", "_s), type.properties.join(u", "_s)));
    return value;
}

// A missing child reads as an empty string instead of failing.
QString property(const SoapValue &record, const QString &name)
{
    const SoapValue *value = record.child(name);
    return value ? value->toString() : QString();
}

// Fills the buffer 32 bits at a time from the system generator and renders it as uppercase hex.
// randomHex(16) fills four words and returns 32 hex digits.
QString randomHex(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), bytes / int(sizeof(quint32)));
    return QString::fromLatin1(random.toHex().toUpper());
}

// "OID=value" lines as (OID, value) records.
SoapValue oidArray(const QString &name, const QStringList &lines)
{
    // Builds a SOAP-encoded array whose arrayType states the item count, so two lines give
    // NS3:TCertificateOIDRec[2].
    SoapValue array(name);
    array.setXsiType(u"SOAP-ENC:Array"_s);
    array.addAttribute(QString(), u"xmlns:"_s + CryptoClassesPrefix, LoginService::CryptoClassesNamespace);
    array.addAttribute(soap::ns::Encoding, u"arrayType"_s,
                       u"%1:TCertificateOIDRec[%2]"_s.arg(CryptoClassesPrefix).arg(lines.size()));
    for (const QString &line : lines) {
        // Each line is split at its first '=', so A=B=C gives name A and value B=C. A line without
        // '=' becomes the whole name with an empty value, because left(-1) returns the full
        // string.
        const qsizetype equals = line.indexOf(u'=');
        SoapValue item = SoapValue::record(u"item"_s, u"TCertificateOIDRec"_s, LoginService::CryptoClassesNamespace,
                                           CryptoClassesPrefix);
        item.append(SoapValue::string(u"OIDName"_s, line.left(equals)));
        item.append(SoapValue::string(u"OIDValue"_s, equals < 0 ? QString() : line.mid(equals + 1)));
        array.append(item);
    }
    return array;
}

// The validity bounds are turned to local time before conversion, so they read on the same scale
// as GetServerDateTime.
SoapValue signerCertificateData(signature::TCertInfo signer, int providerType)
{
    SoapValue data = SoapValue::record(u"SignerCertificateData"_s, TSignerCertificateData.name,
                                       LoginService::CryptoClassesNamespace, CryptoClassesPrefix);
    data.append(SoapValue::string(u"SerialNumber"_s, signer.SerialNumber));
    data.append(SoapValue::string(u"PublicKey"_s, signer.PublicKey));
    data.append(SoapValue::real(u"ValidFrom"_s, delphiDateTime(signer.ValidFrom.toLocalTime())));
    data.append(SoapValue::real(u"ValidTo"_s, delphiDateTime(signer.ValidTo.toLocalTime())));
    data.append(SoapValue::integer(u"ProviderType"_s, providerType));
    data.append(oidArray(u"SubjectInfo"_s, signer.SubjectOIDLines()));
    data.append(oidArray(u"IssuerInfo"_s, signer.IssuerOIDLines()));
    return data;
}

// Every refusal in this file goes through here as a UserError, as distinct from the ClientFault
// that a malformed call gets.
[[noreturn]] void refuse(const QString &text)
{
    throw platform::UserError(text);
}

} // namespace

// Whole days from DayZero plus the elapsed share of the day. For example, 31 December 1899 at
// 18:00 gives 1 + 64 800 000 / 86 400 000 = 1.75. Only the date and time fields are read, so
// passing local or UTC time decides what the number means.
double delphiDateTime(const QDateTime &localTime)
{
    static const QDate DayZero(1899, 12, 30);
    return double(DayZero.daysTo(localTime.date())) + localTime.time().msecsSinceStartOfDay() / 86'400'000.0;
}

LoginService::LoginService(Database &db, const CertificateAuthority &authority, Clock now)
    : m_db(db), m_authority(authority), m_now(std::move(now))
{
}

SoapAnswer LoginService::invoke(const SoapCall &call)
{
    // The strict check runs first, given the interface name and the operation table. Only five
    // methods return from the branches below. GetTempCode and anything else reaching the end get
    // the SMS refusal; LogInBySMSCode first has its two records validated, so a malformed call
    // gets the ClientFault instead.
    checkStrictCall(call, u"ILogin"_s, Namespace, Operations);
    const QString &method = call.method();
    if (method == GetServerDateTime)
        return getServerDateTime();
    if (method == GetServerUTCDateTime)
        return getServerUtcDateTime();
    if (method == LoginByPassword)
        return loginByPassword(call);
    if (method == GetTempKey)
        return getTempKey();
    if (method == LoginByElectronicSignature)
        return loginByElectronicSignature(call);
    if (method == LogInBySMSCode) {
        record(call, u"AuthorisationData"_s, TAuthorisationDataPhone, Direction::In);
        record(call, u"AuthorizedUserData"_s, TAuthorizedUserData, Direction::InOut);
    }
    // GetTempCode asks for the code of the SMS login, which this exchange does not offer.
    refuse(u"Вход по SMS-коду не поддерживается"_s);
}

SoapAnswer LoginService::getServerDateTime()
{
    SoapAnswer answer;
    // Local time, answered under the element name return.
    answer.add(SoapValue::real(u"return"_s, delphiDateTime(m_now().toLocalTime())));
    return answer;
}

SoapAnswer LoginService::getServerUtcDateTime()
{
    SoapAnswer answer;
    // The UTC fields of the same clock, answered under ServerDateTime, the name of the call's own
    // parameter.
    answer.add(SoapValue::real(u"ServerDateTime"_s, delphiDateTime(m_now().toUTC())));
    return answer;
}

void LoginService::checkApplication(const QString &softwareId)
{
    // An application is known when at least one discovery_connection row has its software_id. Both
    // logins call this before reading any credential, so an unregistered application is refused
    // even with a correct password.
    const QVariant known =
        m_db.scalar(u"SELECT COUNT(*) FROM discovery_connection WHERE software_id = ?"_s, {softwareId});
    if (known.toInt() == 0)
        refuse(u"Приложение не зарегистрировано на сервере входа"_s);
}

// Each call inserts a new session_key row marked from_login, and leaves the trader's earlier keys
// in place. The answered record carries ErrorCode 0, an empty warning and language ru, with the
// firm and role the caller read.
SoapValue LoginService::openSession(int trader, int firm, int role)
{
    // 128 random bits: a key nobody can guess stands for the trader in every later request.
    const QString key = randomHex(16);
    m_db.exec(u"INSERT INTO session_key (session_key, id_trader, from_login) VALUES (?, ?, 1)"_s, {key, trader});

    SoapValue data =
        SoapValue::record(u"AuthorizedUserData"_s, TAuthorizedUserData.name, LoginClassesNamespace,
                          LoginClassesPrefix);
    data.append(SoapValue::string(u"SessionKey"_s, key));
    data.append(SoapValue::integer(u"IDTrader"_s, trader));
    data.append(SoapValue::integer(u"IDFirm"_s, firm));
    data.append(SoapValue::integer(u"IDRole"_s, role));
    data.append(SoapValue::integer(u"ErrorCode"_s, 0));
    data.append(SoapValue::string(u"WarningMessage"_s, u""_s));
    data.append(SoapValue::string(u"IDLanguage"_s, u"ru"_s));
    return data;
}

SoapAnswer LoginService::loginByPassword(const SoapCall &call)
{
    const SoapValue &data = record(call, u"AuthorisationData"_s, TAuthorisationData, Direction::In);
    // The in/out record is only validated; nothing of it is read.
    record(call, u"AuthorizedUserData"_s, TAuthorizedUserData, Direction::InOut);
    checkApplication(property(data, u"IDApplication"_s));

    // The stored password_md5 is compared with Password without letter case, so a hex digest sent
    // in upper or lower case matches. A trader with no stored digest can never log in this way.
    QSqlQuery trader = m_db.exec(u"SELECT id_trader, id_firm, id_role, password_md5 FROM trader WHERE login = ?"_s,
                                 {property(data, u"Login"_s).trimmed()});
    // An unknown user and a wrong password read the same, so that neither gives away the other.
    if (!trader.next() || trader.value(3).isNull()
        || trader.value(3).toString().compare(property(data, u"Password"_s), Qt::CaseInsensitive) != 0)
        refuse(u"Неверное имя пользователя или пароль"_s);

    SoapAnswer answer;
    // The three trader columns become IDTrader, IDFirm and IDRole of the new session.
    answer.addRecord(u"AuthorizedUserData"_s,
                     openSession(trader.value(0).toInt(), trader.value(1).toInt(), trader.value(2).toInt()));
    return answer;
}

SoapAnswer LoginService::getTempKey()
{
    // Issue times are stored and compared as whole seconds of the injected clock.
    const qint64 now = m_now().toSecsSinceEpoch();
    // Keys nobody came back with within a day are of no use to anyone.
    m_db.exec(u"DELETE FROM temp_key WHERE issued_at < ?"_s, {now - 24 * 60 * 60});
    // A fresh 32-digit key is stored with its issue time. consumeTempKey later looks it up by this
    // exact text.
    const QString key = randomHex(16);
    m_db.exec(u"INSERT INTO temp_key (temp_key, issued_at) VALUES (?, ?)"_s, {key, now});
    SoapAnswer answer;
    answer.add(SoapValue::string(u"TempKey"_s, key));
    return answer;
}

void LoginService::consumeTempKey(const QString &tempKey)
{
    QSqlQuery issued = m_db.exec(u"SELECT issued_at, used FROM temp_key WHERE temp_key = ?"_s, {tempKey});
    if (!issued.next())
        refuse(u"Временный ключ не выдавался сервером"_s);
    // The checks run in order: was the key issued, is it still unused, then mark it used, then
    // check its age.
    const qint64 issuedAt = issued.value(0).toLongLong();
    if (issued.value(1).toInt() != 0)
        refuse(u"Временный ключ уже использован"_s);
    // Spent by any attempt, good or bad, so that one key cannot be tried again and again.
    m_db.exec(u"UPDATE temp_key SET used = 1 WHERE temp_key = ?"_s, {tempKey});
    // The key is refused only when it is strictly older than the lifetime: a key issued at second
    // 1000 passes at 1300 and is refused at 1301. Because the mark comes before this check, an
    // expired key is also spent.
    if (m_now().toSecsSinceEpoch() - issuedAt > TempKeyLifetimeSecs)
        refuse(u"Срок действия временного ключа истёк"_s);
}

SoapAnswer LoginService::loginByElectronicSignature(const SoapCall &call)
{
    const SoapValue &data = record(call, u"AuthorisationData"_s, TAuthorisationDataEDS, Direction::In);
    // Both in/out records are only validated; their contents are not read.
    record(call, u"AuthorizedUserData"_s, TAuthorizedUserData, Direction::InOut);
    record(call, u"SignerCertificateData"_s, TSignerCertificateData, Direction::InOut);
    checkApplication(property(data, u"IDApplication"_s));

    const QString tempKey = property(data, u"TempKey"_s);
    // The key is spent before the signature is checked, so a replayed key is refused without any
    // signature work.
    consumeTempKey(tempKey);

    // The client signs the key's 8-bit (Windows-1251) bytes.
    const SignatureCheck check = checkTempKeySignature(property(data, u"TempKeySignature"_s),
                                                       signature::AnsiStringToMemoryStream(tempKey),
                                                       m_authority.certificate().x509(), m_now());
    // Malformed and wrong signatures get the same text. Any other verdict goes on to the database
    // lookup.
    if (check.verdict == SignatureVerdict::Malformed || check.verdict == SignatureVerdict::WrongSignature)
        refuse(u"Подпись временного ключа неверна"_s);
    if (check.verdict == SignatureVerdict::UntrustedSigner)
        refuse(u"Сертификат не зарегистрирован на бирже"_s);
    if (check.verdict == SignatureVerdict::OutsideLifetime)
        refuse(u"Срок действия сертификата истёк"_s);

    const signature::TCertInfo &signer = check.signer;
    // The signer is matched by the fingerprint of its DER encoding, and joined to trader for the
    // firm and role.
    QSqlQuery owner = m_db.exec(u"SELECT c.id_trader, t.id_firm, t.id_role, c.revoked FROM trader_certificate c "
                                "JOIN trader t ON t.id_trader = c.id_trader WHERE c.fingerprint = ?"_s,
                                {certificateFingerprint(check.signerDer)});
    if (!owner.next())
        refuse(u"Сертификат не зарегистрирован на бирже"_s);
    const QDateTime now = m_now();
    // Validity is checked again against the same clock. This check also refuses a certificate
    // whose bounds did not parse.
    if (!signer.ValidFrom.isValid() || !signer.ValidTo.isValid() || now < signer.ValidFrom || now > signer.ValidTo)
        refuse(u"Срок действия сертификата истёк"_s);
    // Revocation is checked only after registration and validity have passed.
    if (owner.value(3).toInt() != 0)
        refuse(u"Сертификат отозван"_s);

    SoapAnswer answer;
    answer.addRecord(u"AuthorizedUserData"_s,
                     openSession(owner.value(0).toInt(), owner.value(1).toInt(), owner.value(2).toInt()));
    // The answer carries both records, with the session first.
    answer.addRecord(u"SignerCertificateData"_s, signerCertificateData(signer, check.providerType));
    return answer;
}

} // namespace sim
