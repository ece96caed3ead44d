/*
 * Reads the attributes of an Avest attribute certificate by index through AvCmGetCertAttr and
 * merges them into the subject text of a TCertInfo. readAttribute makes two calls, first for the
 * length, then for the bytes. readText cuts the result at its zero and decodes it with
 * platform::fromAnsi. removeLine deletes one OID's line from the CRLF-separated subject.
 * ReadAvestAttributeCertificate reads the count and scans the OIDs for the trade-permission OID;
 * only when it is found does it rewrite SubjectString line by line and pass it to
 * SetSubjectOIDString. Each library result goes through CheckAvestResult, which raises on failure.
 */
#include "signature/avest_attributes.h"

#include "signature/avest_library.h"
#include "signature/cert_info.h"

#include "platform/ansi_codec.h"
#include "platform/user_error.h"

#include <QStringList>

#include <cstring>

namespace signature {

namespace {

// Selectors passed to AvCmGetCertAttr: the count is read once with index 0, the other two once per
// attribute index.
constexpr std::uint32_t kAttrCount = 804;
constexpr std::uint32_t kAttrOid = 4162;
constexpr std::uint32_t kAttrAsString = 4163;
// A longer attribute than this is not believed.
constexpr std::uint32_t kMaxAttributeLength = 64 * 1024;

// Subject texts here are lines separated by this exact pair; both removeLine and the append step
// rely on it.
const QString kLineEnd = QStringLiteral("\r\n");

// One attribute value, read as its length and then its bytes, each result checked under
// the step names "<step>1" and "<step>2".
QByteArray readAttribute(AvCmHandle session, AvCmHandle certificate, std::uint32_t attribute, std::uint32_t index,
                         const QString &step)
{
    // Passed by address to both calls, so the caller's index is never handed to the library.
    std::uint32_t at = index;
    std::uint32_t length = 0;
    CheckAvestResult(step + QLatin1Char('1'),
                     AvestEntryPoints.AvCmGetCertAttr(certificate, attribute, &at, nullptr, &length, 0), session);
    // A zero length means an empty attribute: the second call is skipped and an empty array is
    // returned.
    if (length == 0)
        return {};
    if (length > kMaxAttributeLength)
        throw platform::UserError(QStringLiteral("Атрибут сертификата слишком велик (") + step + QLatin1Char(')'));
    QByteArray value(qsizetype(length), '\0');
    CheckAvestResult(step + QLatin1Char('2'),
                     AvestEntryPoints.AvCmGetCertAttr(certificate, attribute, &at, value.data(), &length, 0), session);
    // The second call may report fewer bytes than the first; the buffer is cut to that length and
    // never grown.
    value.truncate(qMin(qsizetype(length), value.size()));
    return value;
}

QString readText(AvCmHandle session, AvCmHandle certificate, std::uint32_t attribute, std::uint32_t index,
                 const QString &step)
{
    QByteArray value = readAttribute(session, certificate, attribute, index, step);
    // The length counts the terminating zero.
    const qsizetype zero = value.indexOf('\0');
    if (zero >= 0)
        value.truncate(zero);
    return platform::fromAnsi(value);
}

// Removes the line "<oid>=…" (with its line end) from a subject text.
void removeLine(QString &subject, const QString &oid)
{
    const QString key = oid + QLatin1Char('=');
    qsizetype from = 0;
    while ((from = subject.indexOf(key, from)) >= 0) {
        if (from == 0 || subject.mid(from - 2, 2) == kLineEnd) {
            const qsizetype end = subject.indexOf(kLineEnd, from);
            // With no line end after the match, as on a last line, everything to the end of the
            // text goes.
            subject.remove(from, end < 0 ? subject.size() - from : end + 2 - from);
            return;
        }
        from += key.size();
    }
}

} // namespace

void ReadAvestAttributeCertificate(AvCmHandle session, AvCmHandle certificate, TCertInfo &info,
                                   const QString &tradePermissionOid)
{
    static const QStringList kAddressOids = {QStringLiteral("2.5.4.17"), QStringLiteral("2.5.4.6"),
                                             QStringLiteral("2.5.4.8"), QStringLiteral("2.5.4.7"),
                                             QStringLiteral("2.5.4.9")};
    static const QStringList kDateOids = {QStringLiteral("1.3.6.1.4.1.12156.2.2.2.3"),
                                          QStringLiteral("1.3.6.1.4.1.12156.2.2.2.4"),
                                          QStringLiteral("1.3.6.1.4.1.12156.2.2.2.5")};
    const QString countStep = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_COUNT");
    const QString oidStep = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_OID");
    const QString valueStep = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_AS_STRING");

    // The count arrives as raw bytes and is copied into a zero-initialised integer, at most four
    // bytes. An empty reply gives count 0, so the certificate counts as not permitted.
    const QByteArray countBytes = readAttribute(session, certificate, kAttrCount, 0, countStep);
    std::uint32_t count = 0;
    std::memcpy(&count, countBytes.constData(), std::size_t(qMin(countBytes.size(), qsizetype(sizeof count))));

    bool permitted = false;
    // First pass: stops at the first OID equal to the trade-permission OID. Without one, the
    // subject is left untouched.
    for (std::uint32_t i = 0; i < count && !permitted; ++i)
        permitted = readText(session, certificate, kAttrOid, i, oidStep) == tradePermissionOid;
    if (!permitted)
        return;

    bool addressReplaced = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        QString oid = readText(session, certificate, kAttrOid, i, oidStep);
        QString value = readText(session, certificate, kAttrAsString, i, valueStep);
        // The first address attribute seen removes all five address lines at once. The
        // certificate's address then replaces the old one as a whole, and old and new parts are
        // never mixed.
        if (!addressReplaced && kAddressOids.contains(oid)) {
            addressReplaced = true;
            for (const QString &addressOid : kAddressOids)
                removeLine(info.SubjectString, addressOid);
        }
        // An extended-key-usage value naming one of three kinds of person becomes that kind's OID
        // with a fixed label. MapAttributeOID then folds .2 and .3 onto .1, so all three end up on
        // one subject line.
        if (oid == QLatin1String("2.5.29.37")) {
            if (value.contains(QLatin1String("1.2.643.6.3.1.2.1="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.1");
                value = QStringLiteral("Юридическое лицо");
            } else if (value.contains(QLatin1String("1.2.643.6.3.1.2.2="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.2");
                value = QStringLiteral("Физическое лицо");
            } else if (value.contains(QLatin1String("1.2.643.6.3.1.2.3="))) {
                oid = QStringLiteral("1.2.643.6.3.1.2.3");
                value = QStringLiteral("Индивидуальный предприниматель");
            }
        }
        oid = MapAttributeOID(oid);
        // The date OIDs are mapped targets, so this also catches attributes mapped from
        // 12656.113.3, .4.1 and .4.2. E.g. "01.01.1900" becomes "2".
        if (kDateOids.contains(oid) && !value.isEmpty())
            value = DateAttributeAsDayNumber(value);
        // Any existing line of this OID is dropped before the new one is appended, so a repeated
        // attribute leaves only its last value.
        removeLine(info.SubjectString, oid);
        if (!oid.isEmpty() || !value.isEmpty()) {
            // The subject's last line may lack its line end; the new line must not join it.
            if (!info.SubjectString.isEmpty() && !info.SubjectString.endsWith(kLineEnd))
                info.SubjectString += kLineEnd;
            info.SubjectString += oid + QLatin1Char('=') + value + kLineEnd;
        }
    }
    // If a raise happens earlier, SubjectString stays partly edited and this call is never made.
    info.SetSubjectOIDString(info.SubjectString);
}

} // namespace signature
