/*
 * Checks the crypto error layer. A failed call checked by CheckCryptoCall raises an ECryptoError
 * whose text and name come from a catalogue of code ranges, and codes outside those ranges fall
 * back to the operating system's message. The raising path reads a last-error value that
 * SetLastCryptoError stores per thread, so each check stores its code just before raising.
 * CryptoErrorText, CryptoErrorName and CryptoErrorCatalogue read the same catalogue directly.
 * Separate formatters turn chain trust status bits and CRL reason codes into Russian text.
 */
#include "signature/Wcrypt2Errors.h"

#include <QTest>

#include <system_error>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace signature;

namespace {

// Builds the fallback text expected for a code outside the catalogue: a fixed header with the code
// in decimal, a CR LF, then the system category's message. The parameter is signed, so callers
// cast high codes.
QString systemText(std::int32_t code)
{
    return u"System Error.  Code: %1.\r\n"_s.arg(code)
        + QString::fromStdString(std::system_category().message(code));
}

// Raises for `code` as the signer does after a failed step and returns what was raised.
ECryptoError raisedFor(std::uint32_t code)
{
    // The code is stored first because CheckCryptoCall(false) reads the stored value when it
    // builds the exception.
    SetLastCryptoError(code);
    try {
        CheckCryptoCall(false);
    } catch (const ECryptoError &error) {
        return error;
    }
    // Reached only when nothing was thrown; qFatal stops the run instead of returning an unset
    // error.
    qFatal("CheckCryptoCall did not raise");
}

const QString kCrLf = u"\r\n"_s;

} // namespace

class TestCryptoErrors : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a code, the expected message and the expected name. For codes outside the
    // catalogue, the name column holds the system text too, since the name lookup falls back to
    // the same text.
    void failedCallRaisesTheCataloguedError_data()
    {
        QTest::addColumn<std::uint32_t>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");

        QTest::newRow("missing key set") << codes::NTE_BAD_KEYSET << u"Ключевой набор не существует"_s
                                         << u"NTE_BAD_KEYSET"_s;
        QTest::newRow("first row") << 0x80090001u << u"Неверный идентификатор."_s << u"NTE_BAD_UID"_s;
        // The catalogue text is compared exactly, spelling included, so the expected string must
        // match it letter for letter.
        QTest::newRow("misspelt text kept") << 0x80091007u << u"Некоректное значение хэша."_s
                                            << u"CRYPT_E_HASH_VALUE"_s;
        QTest::newRow("english row") << 0x80093000u
                                     << u"OSS Certificate encode/decode error code base. See asn1code.h."_s
                                     << u"CRYPT_E_OSS_ERROR"_s;
        QTest::newRow("wrong PIN") << 0x8010006Bu << u"Смарт-карта недоступна - указан неверный PIN-код."_s
                                   << u"SCARD_W_WRONG_CHV"_s;
        QTest::newRow("last row") << 0x8010006Fu << u"PIN-код не был предъявлен смарт-карте."_s
                                  << u"SCARD_W_CARD_NOT_AUTHENTICATED"_s;
        // Codes in the gaps between the ranges belong to the operating system.
        QTest::newRow("file not found") << 2u << systemText(2) << systemText(2);
        // 0x80090022 lies just past the first range, which ends at 0x80090021.
        QTest::newRow("gap after a range") << 0x80090022u << systemText(std::int32_t(0x80090022))
                                           << systemText(std::int32_t(0x80090022));
        // 0x80100032 lies between the range ending at 0x80100031 and the one starting at
        // 0x80100065.
        QTest::newRow("gap before the warnings") << 0x80100032u << systemText(std::int32_t(0x80100032))
                                                 << systemText(std::int32_t(0x80100032));
    }

    void failedCallRaisesTheCataloguedError()
    {
        QFETCH(std::uint32_t, code);
        QFETCH(QString, message);
        QFETCH(QString, name);

        // The raised error and the direct lookups must agree, so both paths are checked against
        // the same row.
        const ECryptoError error = raisedFor(code);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.ErrorCode(), code);
        QCOMPARE(error.ErrorMessage(), name);
        QCOMPARE(CryptoErrorText(code), message);
        QCOMPARE(CryptoErrorName(code), name);
    }

    void unknownCodeIsSignedDecimal()
    {
        // 0x80090022 read as a signed 32-bit value is 2148073506 − 4294967296 = −2146893790, so
        // the code is printed negative.
        QVERIFY(CryptoErrorText(0x80090022u).startsWith(u"System Error.  Code: -2146893790.\r\n"_s));
    }

    void successfulCallRaisesNothing()
    {
        SetLastCryptoError(codes::NTE_BAD_KEYSET);
        // A stored error is still pending, yet a successful call must not throw; an exception here
        // would fail the test as uncaught.
        CheckCryptoCall(true);
    }

    // The rows are the seven ranges of consecutive codes, each code once, in code order,
    // and every name is the one declared for its code.
    void catalogueCoversTheRangesInOrder()
    {
        // Each pair is an inclusive first and last code; {0x80093000, 0x80093000} is a range of
        // one code.
        const std::pair<std::uint32_t, std::uint32_t> ranges[] = {
            {0x80090001, 0x80090021}, {0x80091001, 0x80091011}, {0x80092001, 0x80092014},
            {0x80092020, 0x8009202B}, {0x80093000, 0x80093000}, {0x80100001, 0x80100031},
            {0x80100065, 0x8010006F},
        };
        std::vector<std::uint32_t> expected;
        for (auto [first, last] : ranges) {
            for (std::uint32_t code = first; code <= last; ++code)
                expected.push_back(code);
        }
        std::vector<std::uint32_t> actual;
        QSet<QString> names;
        // Every row must also carry a non-blank description, and the row name labels any failure.
        for (const CryptoErrorEntry &row : CryptoErrorCatalogue()) {
            actual.push_back(row.code);
            names.insert(QString::fromLatin1(row.name));
            QVERIFY2(!QString::fromUtf8(row.description).trimmed().isEmpty(), row.name);
        }
        QCOMPARE(actual, expected);
        // A set size equal to the code count means no two rows share a name.
        QCOMPARE(names.size(), qsizetype(expected.size()));

        // The declared constants at the range ends must match the catalogue bounds.
        QCOMPARE(codes::NTE_SYS_ERR, 0x80090021u);
        QCOMPARE(codes::CRYPT_E_STREAM_INSUFFICIENT_DATA, 0x80091011u);
        QCOMPARE(codes::CRYPT_E_NOT_IN_REVOCATION_DATABASE, 0x80092014u);
        QCOMPARE(codes::CRYPT_E_NO_TRUSTED_SIGNER, 0x8009202Bu);
        QCOMPARE(codes::SCARD_E_SERVER_TOO_BUSY, 0x80100031u);
        QCOMPARE(codes::SCARD_W_UNSUPPORTED_CARD, 0x80100065u);
    }

    // Each listed bit adds its text followed by CR LF. When no listed bit is set, the result is
    // one unknown-status line with the whole status in decimal and no trailing CR LF.
    void trustErrorStatus_data()
    {
        QTest::addColumn<std::uint32_t>("status");
        QTest::addColumn<QString>("text");

        const QString expired = u"Этот сертификат или один из сертификатов в цепочке сертификатов просрочен."_s;
        const QString untrustedRoot =
            u"Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате."_s;
        const QString offline = u"Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов "
                                u"недоступно или устарело."_s;
        const QString partial = u"Цепочка сертификатов не является законченной."_s;

        // 0x21 sets bits 0x1 and 0x20, which give the expired text and then the untrusted-root
        // text.
        QTest::newRow("expired and untrusted root") << 0x21u << expired + kCrLf + untrustedRoot + kCrLf;
        // The offline-revocation bit is reported before the partial-chain bit although its value is larger.
        QTest::newRow("table order, not numeric") << 0x01010000u << offline + kCrLf + partial + kCrLf;
        // 0x00100000 is 1048576 in decimal; no listed bit is set, so the unknown line is used.
        QTest::newRow("unlisted bits only") << 0x00100000u
                                            << u"Неизвестная ошибка при проверке состояния сертификата : 1048576"_s;
        QTest::newRow("no error") << 0u << u"Неизвестная ошибка при проверке состояния сертификата : 0"_s;
        // The listed bit 0x1 is enough to avoid the unknown line, and the unlisted 0x00100000 adds
        // nothing.
        QTest::newRow("unlisted bit beside a listed one") << 0x00100001u << expired + kCrLf;
    }

    void trustErrorStatus()
    {
        QFETCH(std::uint32_t, status);
        QFETCH(QString, text);
        QCOMPARE(TrustErrorStatusText(status), text);
    }

    void trustInfoStatus_data()
    {
        QTest::addColumn<std::uint32_t>("status");
        QTest::addColumn<QString>("text");

        const QString selfSigned = u"Это самоподписанный сертификат."_s;
        const QString complete = u"Построенная цепочка сертификатов является полной."_s;
        const QString preferred = u"Сертификат или цепочка сертификатов имеют предпочитаемого издателя."_s;

        // Same rules as the error status, with its own unknown-status wording.
        QTest::newRow("nothing") << 0u << u"Неизвестный статус состояния сертификата : 0"_s;
        QTest::newRow("self-signed") << 0x8u << selfSigned + kCrLf;
        // 0x10108 sets bits 0x8, 0x100 and 0x10000, and all three texts appear, each ending in CR
        // LF.
        QTest::newRow("table order, not numeric") << 0x10108u << selfSigned + kCrLf + complete + kCrLf + preferred + kCrLf;
        // 0x10 is 16 in decimal and matches no listed bit.
        QTest::newRow("unlisted bit") << 0x10u << u"Неизвестный статус состояния сертификата : 16"_s;
    }

    void trustInfoStatus()
    {
        QFETCH(std::uint32_t, status);
        QFETCH(QString, text);
        QCOMPARE(TrustInfoStatusText(status), text);
    }

    void revocationReason_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");

        QTest::newRow("unspecified") << 0 << u"Не указана"_s;
        QTest::newRow("CA compromise") << 2 << u"Компрометация ЦС"_s;
        QTest::newRow("hold") << 6 << u"Приостановление действия"_s;
        // Codes 0 to 10 are named except 7; 7 and anything outside that range give an empty
        // reason.
        QTest::newRow("7 is not assigned") << 7 << QString();
        QTest::newRow("remove from CRL") << 8 << u"Удаление из СОС"_s;
        QTest::newRow("AA compromise") << 10 << u"Компрометация"_s;
        QTest::newRow("past the end") << 11 << QString();
        QTest::newRow("negative") << -1 << QString();
    }

    void revocationReason()
    {
        QFETCH(int, code);
        QFETCH(QString, reason);
        // The prefix and its CR LF appear for every code, so an unnamed code yields the prefix
        // with nothing after it.
        QCOMPARE(CRLReasonText(code), u"Сертификат или подпись была отозвана.\r\nПричина : "_s + reason);
    }

    void lastErrorIsPerThread()
    {
        SetLastCryptoError(codes::NTE_BAD_KEYSET);
        // Starts non-zero, so reading 0 shows that the other thread began with its own fresh
        // value.
        std::uint32_t seenByOtherThread = 1;
        std::uint32_t otherThreadsOwn = 0;
        std::thread other([&] {
            seenByOtherThread = GetLastCryptoError();
            SetLastCryptoError(codes::SCARD_W_WRONG_CHV);
            // The raise in the other thread reads that thread's own stored code.
            otherThreadsOwn = raisedFor(codes::SCARD_W_WRONG_CHV).ErrorCode();
        });
        // Joining before the checks makes the captured values ready to read.
        other.join();
        QCOMPARE(seenByOtherThread, 0u);
        QCOMPARE(otherThreadsOwn, codes::SCARD_W_WRONG_CHV);
        // The other thread's store left this thread's value unchanged.
        QCOMPARE(GetLastCryptoError(), codes::NTE_BAD_KEYSET);
    }
};

QTEST_GUILESS_MAIN(TestCryptoErrors)
#include "test_crypto_errors.moc"
