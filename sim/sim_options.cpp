/*
 * Turns the simulator's command line into SimOptions, or into a message for the caller.
 * parseOptions declares every option on one QCommandLineParser and parses. Parse errors and help
 * are handled before any value is read, so --help overrides out-of-range values but not unknown
 * options. It then reads the options in a fixed order and stops at the first invalid one,
 * returning ParsedOptions with only message set. Numbers go through number, which folds "not a
 * number" and "out of range" into one empty result, so each option has a single message covering
 * both.
 */
#include "sim/sim_options.h"

#include <QCommandLineParser>
#include <QHash>

#include <limits>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

// Empty text, non-digits and values beyond int all make toInt report failure. The bounds are
// inclusive: with 100 and 599, "599" passes and "600" is refused. An unset option without a
// default reads as empty text and fails.
std::optional<int> number(const QCommandLineParser &parser, const QString &name, int min, int max)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

ParsedOptions parseOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Simulated exchange: application server (remote datasets and the bid loader) "
                                     "on 127.0.0.1, with a trader's local crypto and identity-card services."_s);
    // Help is an ordinary option, not addHelpOption, so its text comes back in message instead of
    // the parser printing it and exiting.
    const QCommandLineOption help(QStringList {u"h"_s, u"help"_s}, u"Show this help."_s);
    // The default value "0" makes an unset --port read as 0 below, so that check fails only on
    // text actually given.
    const QCommandLineOption port(u"port"_s, u"Port to listen on; 0 picks a free one."_s, u"N"_s, u"0"_s);
    const QCommandLineOption data(u"data"_s, u"Folder of the SQLite state; seeded at first start."_s, u"DIR"_s);
    const QCommandLineOption reset(u"reset"_s, u"Seed the state again, dropping what was stored."_s);
    // There is no default value here; when the option is unset, SimOptions keeps
    // DefaultSessionKey.
    const QCommandLineOption key(u"session-key"_s, u"Session key accepted for the demo trader (default \"%1\")."_s.arg(DefaultSessionKey),
                                 u"KEY"_s);
    const QCommandLineOption compress(u"compress"_s, u"Answer the application server's successful calls with a bare zlib stream."_s);
    const QCommandLineOption failStatus(u"fail-status"_s, u"Answer every request with this HTTP status."_s, u"CODE"_s);
    const QCommandLineOption delay(u"delay-ms"_s, u"Wait this long before each answer."_s, u"N"_s);
    const QCommandLineOption drop(u"drop"_s, u"Close every connection without answering."_s);
    parser.addOptions({help, port, data, reset, key, compress, failStatus, delay, drop});
    // The update service's answer.
    const QCommandLineOption update(u"update"_s, u"How the update service answers: current (default), outdated or error."_s,
                                    u"ANSWER"_s);
    parser.addOption(update);
    const QCommandLineOption updatePackage(
        u"update-package"_s,
        u"With --update outdated, what the download serves: good (default: the archive and its signature "
        "by the simulator's CA), tampered (an archive other than the one signed), unsigned (the signature "
        "answers 404), foreign (signed under a CA written nowhere) or cut (the connection closes halfway)."_s,
        u"VARIANT"_s);
    const QCommandLineOption updateTree(u"update-tree"_s,
                                        u"Pack this install tree (bin/quarrel, ...) into the update instead of a "
                                        "stand-in made at start."_s,
                                        u"DIR"_s);
    const QCommandLineOption updateFile(u"update-file"_s,
                                        u"Serve this package file (a .deb or a .tar.gz) as the update, signed as the "
                                        "made one is."_s,
                                        u"FILE"_s);
    parser.addOptions({updatePackage, updateTree, updateFile});
    // The trader's local services.
    const QCommandLineOption cryptoPort(
        u"crypto-port"_s, u"Port of the crypto service; 0 picks a free one (default %1 when free)."_s.arg(DefaultCryptoPort),
        u"N"_s);
    const QCommandLineOption idCardPort(
        u"idcard-port"_s, u"Port of the identity-card service; 0 picks a free one (default %1 when free)."_s.arg(
                              DefaultIdCardPort),
        u"N"_s);
    const QCommandLineOption idCardStatus(u"idcard-status"_s,
                                          u"The identity-card service answers {\"error\": CODE} instead of signing."_s,
                                          u"CODE"_s);
    const QCommandLineOption idCardHttpStatus(u"idcard-http-status"_s,
                                              u"The identity-card service answers with this HTTP status."_s, u"CODE"_s);
    parser.addOptions({cryptoPort, idCardPort, idCardStatus, idCardHttpStatus});
    // HTTPS.
    const QCommandLineOption tls(
        u"tls"_s, u"Serve the exchange's services (application server, discovery, update, login, notices) over HTTPS "
                  "with a certificate for 127.0.0.1 and localhost from the simulator's own CA, whose certificate is "
                  "written to DIR/tls-ca.pem. The identity-card service stays plain HTTP on 127.0.0.1, as the "
                  "real one is."_s);
    parser.addOption(tls);
    // Server faults that need the server's own cooperation.
    const QCommandLineOption dieIn(u"die-in"_s,
                                   u"Die at once at this point: WriteLot:before-commit or WriteLot:after-commit."_s,
                                   u"POINT"_s);
    parser.addOption(dieIn);

    ParsedOptions result;
    // Fails on an unknown option, or on an option that takes a value given without one; errorText
    // names the option.
    if (!parser.parse(arguments)) {
        result.message = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.helpRequested = true;
        result.message = parser.helpText();
        return result;
    }
    // Stray words are refused rather than ignored; only the first is named.
    if (!parser.positionalArguments().isEmpty()) {
        result.message = u"Unexpected argument: %1"_s.arg(parser.positionalArguments().first());
        return result;
    }

    SimOptions options;
    const auto portValue = number(parser, port.names().first(), 0, 65535);
    if (!portValue) {
        result.message = u"--port needs a number from 0 to 65535"_s;
        return result;
    }
    options.port = quint16(*portValue);
    // This is the only required option; an explicitly empty folder counts as missing.
    if (!parser.isSet(data) || parser.value(data).isEmpty()) {
        result.message = u"--data DIR is required"_s;
        return result;
    }
    options.dataDir = parser.value(data);
    options.reset = parser.isSet(reset);
    // An explicitly empty key is refused, while an unset option leaves the default key in place.
    if (parser.isSet(key)) {
        options.sessionKey = parser.value(key);
        if (options.sessionKey.isEmpty()) {
            result.message = u"--session-key needs a non-empty key"_s;
            return result;
        }
    }
    options.compress = parser.isSet(compress);
    if (parser.isSet(failStatus)) {
        const auto status = number(parser, failStatus.names().first(), 100, 599);
        if (!status) {
            result.message = u"--fail-status needs an HTTP status from 100 to 599"_s;
            return result;
        }
        options.failStatus = *status;
    }
    if (parser.isSet(delay)) {
        // The upper bound is 600000 ms, that is, ten minutes.
        const auto ms = number(parser, delay.names().first(), 0, 600'000);
        if (!ms) {
            result.message = u"--delay-ms needs a number of milliseconds from 0 to 600000"_s;
            return result;
        }
        options.delayMs = *ms;
    }
    options.drop = parser.isSet(drop);
    if (parser.isSet(update)) {
        // Matching is exact and case-sensitive: "Outdated" is refused.
        static const QHash<QString, UpdateAnswer> answers{
            {u"current"_s, UpdateAnswer::Current}, {u"outdated"_s, UpdateAnswer::Outdated}, {u"error"_s, UpdateAnswer::Error}};
        if (!answers.contains(parser.value(update))) {
            result.message = u"--update needs current, outdated or error"_s;
            return result;
        }
        options.update = answers.value(parser.value(update));
    }
    if (parser.isSet(updatePackage)) {
        // An empty result from parseUpdatePackageVariant is taken as an unknown variant.
        const auto variant = parseUpdatePackageVariant(parser.value(updatePackage));
        if (!variant) {
            result.message = u"--update-package needs good, tampered, unsigned, foreign or cut"_s;
            return result;
        }
        options.updatePackage = *variant;
    }
    if (parser.isSet(updateTree)) {
        options.updateTree = parser.value(updateTree);
        if (options.updateTree.isEmpty()) {
            result.message = u"--update-tree needs a folder"_s;
            return result;
        }
    }
    if (parser.isSet(updateFile)) {
        options.updateFile = parser.value(updateFile);
        // Only the name's ending is checked, case-sensitively. If the file cannot be opened,
        // SimServer's constructor throws.
        if (!options.updateFile.endsWith(u".deb"_s) && !options.updateFile.endsWith(u".tar.gz"_s)) {
            result.message = u"--update-file needs a .deb or .tar.gz file"_s;
            return result;
        }
    }
    // Both local-service ports share one loop that pairs each option with the field it fills. An
    // unset option leaves its field empty, so SimServer tries the default port first. The message
    // uses the long name, e.g. "--crypto-port needs …".
    const std::pair<const QCommandLineOption *, std::optional<quint16> *> portOptions[] = {
        {&cryptoPort, &options.cryptoPort}, {&idCardPort, &options.idCardPort}};
    for (const auto &[option, target] : portOptions) {
        if (!parser.isSet(*option))
            continue;
        const auto value = number(parser, option->names().first(), 0, 65535);
        if (!value) {
            result.message = u"--%1 needs a number from 0 to 65535"_s.arg(option->names().first());
            return result;
        }
        *target = quint16(*value);
    }
    if (parser.isSet(idCardStatus)) {
        // Any int is accepted, negatives included, because the value goes into the card service's
        // error answer as given.
        const auto status = number(parser, idCardStatus.names().first(), std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
        if (!status) {
            result.message = u"--idcard-status needs a whole number"_s;
            return result;
        }
        options.idCardStatus = *status;
    }
    if (parser.isSet(idCardHttpStatus)) {
        const auto status = number(parser, idCardHttpStatus.names().first(), 100, 599);
        if (!status) {
            result.message = u"--idcard-http-status needs an HTTP status from 100 to 599"_s;
            return result;
        }
        options.idCardHttpStatus = *status;
    }
    options.tls = parser.isSet(tls);
    if (parser.isSet(dieIn)) {
        // An empty result from parseDeathPoint is taken as an unknown point.
        const auto point = parseDeathPoint(parser.value(dieIn));
        if (!point) {
            result.message = u"--die-in needs WriteLot:before-commit or WriteLot:after-commit"_s;
            return result;
        }
        options.dieIn = *point;
    }
    // Reached only when every check passed; helpRequested stays false and message stays empty.
    result.options = options;
    return result;
}

} // namespace sim
