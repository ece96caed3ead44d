// The login server's answers: any envelope is read without a crash, its records and day
// numbers are taken as the client takes them, and a record read back after writing it
// gives the same values.
#include "login/CryptoClasses.h"
#include "login/LoginClasses.h"
#include "login/LoginIntf.h"
#include "soap/envelope_reader.h"
#include "soap/envelope_writer.h"

#include <QtGlobal>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameOids(const login::TArrayOfCertificateOIDs &a, const login::TArrayOfCertificateOIDs &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).OIDName != b.at(i).OIDName || a.at(i).OIDValue != b.at(i).OIDValue)
            return false;
    }
    return true;
}

// The record as the server would send it alone in an answer, read back.
soap::SoapValue roundTrip(const soap::SoapValue &record)
{
    const QByteArray xml = soap::writeEnvelope({login::ILogin::Namespace, QStringLiteral("R"), QString(), {record}});
    return soap::readEnvelope(xml).parts.constFirst();
}

void checkUser(const soap::SoapValue &part)
{
    const login::TAuthorizedUserData user = login::TAuthorizedUserData::fromSoap(part);
    const login::TAuthorizedUserData again = login::TAuthorizedUserData::fromSoap(roundTrip(user.toSoap(part.name())));
    check(again.SessionKey == user.SessionKey && again.IDTrader == user.IDTrader && again.IDFirm == user.IDFirm
          && again.IDRole == user.IDRole && again.ErrorCode == user.ErrorCode
          && again.WarningMessage == user.WarningMessage && again.IDLanguage == user.IDLanguage);
}

void checkCertificate(const soap::SoapValue &part)
{
    const login::TSignerCertificateData data = login::TSignerCertificateData::fromSoap(part);
    const login::TSignerCertificateData again =
        login::TSignerCertificateData::fromSoap(roundTrip(data.toSoap(part.name())));
    check(again.SerialNumber == data.SerialNumber && again.PublicKey == data.PublicKey
          && sameNumber(again.ValidFrom, data.ValidFrom) && sameNumber(again.ValidTo, data.ValidTo)
          && again.ProviderType == data.ProviderType && sameOids(again.SubjectInfo, data.SubjectInfo)
          && sameOids(again.IssuerInfo, data.IssuerInfo));
}

template <typename Step>
void tolerated(Step step)
{
    try {
        step();
    } catch (const platform::UserError &) {
    }
}

} // namespace

// Day numbers are wall-clock times; in UTC no time of day is skipped or repeated.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("TZ", "UTC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    soap::SoapResponse response;
    try {
        response = soap::readEnvelope(bytes);
    } catch (const platform::UserError &) {
        return 0;
    }
    for (const soap::SoapValue &part : std::as_const(response.parts)) {
        tolerated([&] { checkUser(part); });
        tolerated([&] { checkCertificate(part); });
        tolerated([&] {
            const QDateTime time = login::fromDelphiDateTime(part.toDouble());
            // A time that reads is a time that writes back to within a millisecond.
            if (time.isValid() && time.date().year() >= 1900)
                check(std::fabs(login::toDelphiDateTime(time) - part.toDouble()) < 2.0 / 86'400'000.0 + 1e-9);
        });
    }
    return 0;
}
