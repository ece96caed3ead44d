/*
 * Turns a quarrel-cli argument list into one service call, one local key operation or the draft
 * commands, and maps the outcome to an exit status. runCli declares the options of every command
 * on one QCommandLineParser, hands a line starting with "draft" to runDraft before parsing, and
 * then dispatches on the single positional command. The local commands (import-key, containers,
 * sign, verify) run before any --url is checked. The service helpers print name/value or
 * tab-separated lines to out. A UsageError ends with the usage text and status 2; a
 * platform::UserError ends with its message and status 1.
 */
#include "cli/cli_commands.h"

#include "cli/draft_commands.h"
#include "cli/key_commands.h"
#include "cli/secret_input.h"
#include "cli/table_text.h"
#include "cli/usage_error.h"
#include "cli/verify_command.h"
#include "discovery/discovery_answer.h"
#include "discovery/zlmPathLoaderIntf.h"
#include "login/LoginIntf.h"
#include "login/md5.h"
#include "login/login_thread.h"
#include "login/zlmSEDCore.h"
#include "noticeboard/zlmMessageBoardIntf.h"
#include "platform/software_id.h"
#include "platform/user_error.h"
#include "platform/version_info.h"
#include "server/client_dataset.h"
#include "server/marl_LoaderIntf.h"
#include "server/soap_connection.h"
#include "soap/http_error_text.h"
#include "soap/http_transport.h"
#include "update/UpdateSrvIntf.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace cli {

namespace {

// The only help text: it is printed on --help and after every usage error, always followed by
// draftUsage(). QCommandLineParser's generated help is never used.
const QString Usage = uR"(usage:
  quarrel-cli dataset --url URL --provider NAME [--execute] [--xml] [--param NAME:TYPE:DIR=VALUE]...
      TYPE: string, widestring, memo, integer, smallint, largeint, float, currency, boolean, date, datetime, cursor
      DIR:  in, out, inout
  quarrel-cli nsi1 --url URL --func N --market N --start N --param TEXT
  quarrel-cli nsi2 --url URL --bid-type N --func N --market N --start N --param TEXT --good-size N [--data VALUE]...
  quarrel-cli count --url URL --params TEXT [--from-off TEXT]
  quarrel-cli writelot --url URL --bid-type N --market N --good-size N --goods-number N
                       [--data VALUE]... [--terms VALUE]...   (session key from QUARREL_SESSION_KEY)
  quarrel-cli discover --url BASE [--software-id GUID] [--menu-id ID]
      BASE: a discovery address such as http://HOST/scripts/PathLoaderSrv.dll
      prints one line per connection: its caption, then its URLs, separated by tabs
  quarrel-cli login --url BASE --user NAME [--software-id GUID]
      BASE: a login address such as http://HOST/scripts/LoginSrv.dll
      reads the password from standard input; prints the trader, firm and role numbers
  quarrel-cli check-update --url BASE [--version V] [--software-id GUID]
      BASE: an update address such as http://HOST/scripts/UpdateSrv.dll
      prints the service's code (0 current, 1 error, 2 outdated) and its message
  quarrel-cli notices --url BASE [--software-id GUID]
      BASE: a notices address such as http://HOST/scripts/ZELMInfo.dll
      prints the notices text as the service gives it
  every command that calls a service also takes --ca-bundle FILE: a PEM file of CA
      certificates trusted for https addresses besides the system's
  quarrel-cli sign --file F [--container NAME]
      signs F with the key container NAME (a PKCS#12 file of ~/.local/share/ZELM/containers,
      named without .p12); without --container, the only container that holds a certificate
      reads the container's password from standard input; writes the detached CMS signature
      (DER) to F.p7s and prints its path
  quarrel-cli verify --file F --signature S [--crl-folder DIR]
      checks the detached signature S (DER or base64) of F against the trust folder
      ~/.local/share/ZELM/trust, or with the CRL files of DIR; prints the verification
      fields; status 0 only when the signature and the certificate are both valid
  quarrel-cli import-key FILE [--name NAME]
      takes a PKCS#12 key file (.p12, .pfx) into ~/.local/share/ZELM/containers and its
      certificate into ~/.local/share/ZELM/certificates; reads the file's password from
      standard input; prints the container's name
  quarrel-cli containers
      lists the key containers: provider type, container name, certificate name
      (tab-separated); a container without a certificate is marked [без сертификата]
)"_s;

// Splits a --param spec at its first '='. The part before it must be exactly NAME:TYPE:DIR, with a
// non-empty name and a type and direction found in the tables below, compared in lower case. For
// example, "id:Integer:in=42" gives name id, Integer, Input and the value 42, while
// "id:integer:in=4x" throws a UsageError because toInt fails.
server::Param parseParam(const QString &spec)
{
    // Keys are lower case; every lookup lowers the TYPE part first, so "Integer" and "INTEGER"
    // both match.
    static const QHash<QString, server::DataType> types {
        {u"string"_s, server::DataType::String},     {u"widestring"_s, server::DataType::WideString},
        {u"memo"_s, server::DataType::Memo},         {u"integer"_s, server::DataType::Integer},
        {u"smallint"_s, server::DataType::Smallint}, {u"largeint"_s, server::DataType::LargeInt},
        {u"float"_s, server::DataType::Float},       {u"currency"_s, server::DataType::Currency},
        {u"boolean"_s, server::DataType::Boolean},   {u"date"_s, server::DataType::Date},
        {u"datetime"_s, server::DataType::DateTime}, {u"cursor"_s, server::DataType::Cursor},
    };
    static const QHash<QString, server::ParamType> directions {
        {u"in"_s, server::ParamType::Input},
        {u"out"_s, server::ParamType::Output},
        {u"inout"_s, server::ParamType::InputOutput},
    };
    // Only the first '=' splits the spec, so a string value may itself contain '=', as in
    // "q:string:in=a=b".
    const qsizetype equals = spec.indexOf(u'=');
    const QString head = equals < 0 ? spec : spec.left(equals);
    const QStringList parts = head.split(u':');
    if (parts.size() != 3 || parts.at(0).isEmpty() || !types.contains(parts.at(1).toLower())
        || !directions.contains(parts.at(2).toLower()))
        throw UsageError(u"неверный параметр «%1»: ожидается NAME:TYPE:DIR=VALUE"_s.arg(spec));

    server::Param param;
    param.name = parts.at(0);
    param.dataType = types.value(parts.at(1).toLower());
    param.paramType = directions.value(parts.at(2).toLower());
    // A spec without '=' returns here, and the parameter's value is never assigned.
    if (equals < 0)
        return param;
    const QString text = spec.mid(equals + 1);
    // Starts true, so the kinds that parse nothing (the string kinds and Cursor) never fail.
    bool ok = true;
    switch (param.dataType) {
    case server::DataType::Integer:
    case server::DataType::Smallint:
        param.value = text.toInt(&ok);
        break;
    case server::DataType::LargeInt:
        param.value = text.toLongLong(&ok);
        break;
    case server::DataType::Float:
    case server::DataType::Currency:
        param.value = text.toDouble(&ok);
        break;
    // Only the exact lower-case words pass: "True" or "1" fails, and an accepted "false" stores
    // false.
    case server::DataType::Boolean:
        ok = text == u"true" || text == u"false";
        param.value = text == u"true";
        break;
    // Expects the ISO form yyyy-MM-dd; an unreadable text gives an invalid date and fails the
    // check below.
    case server::DataType::Date:
        param.value = QDate::fromString(text, Qt::ISODate);
        ok = param.value.toDate().isValid();
        break;
    case server::DataType::DateTime:
        param.value = QDateTime::fromString(text, Qt::ISODateWithMs);
        ok = param.value.toDateTime().isValid();
        break;
    // A cursor takes no value: text after '=' is ignored without an error.
    case server::DataType::Cursor:
        break;
    // The string, widestring and memo kinds take the text verbatim, including an empty text after
    // '='.
    default:
        param.value = text;
    }
    // The message quotes the TYPE as it was typed, not in lower case.
    if (!ok)
        throw UsageError(u"значение «%1» не подходит к типу %2"_s.arg(text, parts.at(1)));
    return param;
}

// An option that was not given reads as an empty string, which toInt rejects. Every integer option
// the loader commands read is therefore required, and its absence is a usage error.
int intOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok)
        throw UsageError(u"--%1: ожидается целое число"_s.arg(name));
    return value;
}

// Prints each pair that server::toPairs makes of the flat list as text, a tab and code, one pair
// per line.
void printPairs(QTextStream &out, const QStringList &flat)
{
    for (const server::TextCode &pair : server::toPairs(flat))
        out << escapeField(pair.text) << '\t' << escapeField(pair.code) << '\n';
}

// Opens or executes one server dataset. --provider is required; each --param is appended in
// command-line order; --xml switches the connection to XML packets; --execute calls execute()
// instead of open(). Output parameters are always printed, and records only when the dataset is
// active after the call.
int runDataset(const QCommandLineParser &parser, const QUrl &url, QTextStream &out)
{
    const QString provider = parser.value(u"provider"_s);
    if (provider.isEmpty())
        throw UsageError(u"не задан --provider"_s);
    server::SoapConnection connection;
    connection.client().setUrl(url);
    connection.setXmlPackets(parser.isSet(u"xml"_s));
    server::ClientDataSet data(connection, provider);
    const QStringList params = parser.values(u"param"_s);
    for (const QString &spec : params)
        data.params().list().append(parseParam(spec));
    if (parser.isSet(u"execute"_s))
        data.execute();
    else
        data.open();
    out << outputParamsText(data.params());
    if (data.isActive())
        out << recordsText(data);
    return 0;
}

// Serves nsi1, nsi2, count and writelot. runCli reaches it only with a command from its list that
// no earlier branch took, so the final else here is writelot.
int runLoader(const QString &command, const QCommandLineParser &parser, const QUrl &url, QTextStream &out)
{
    soap::SoapClient client;
    client.setUrl(url);
    client.setResponseHook(soap::inflatingResponseHook());
    server::Imarl_Loader loader(client);

    if (command == u"nsi1") {
        // Filled by the call but not printed; only the returned pairs are.
        int result = 0;
        printPairs(out, loader.GetNsiData1(intOption(parser, u"func"_s), intOption(parser, u"market"_s),
                                           intOption(parser, u"start"_s), parser.value(u"param"_s), result));
    } else if (command == u"nsi2") {
        QString result;
        printPairs(out, loader.GetNsiData2(intOption(parser, u"bid-type"_s), intOption(parser, u"func"_s),
                                           intOption(parser, u"market"_s), intOption(parser, u"start"_s),
                                           parser.value(u"param"_s), intOption(parser, u"good-size"_s),
                                           parser.values(u"data"_s), result));
    } else if (command == u"count") {
        int count = 0;
        QString message;
        loader.GetViewBidCountN(parser.value(u"params"_s), parser.value(u"from-off"_s), count, message);
        // Prints count and message on separate lines.
        out << "count " << count << '\n' << "message " << escapeField(message) << '\n';
    } else {
        // The session key comes from QUARREL_SESSION_KEY rather than from an option. An unset
        // variable gives an empty key.
        QString message;
        const bool accepted = loader.WriteLot(intOption(parser, u"bid-type"_s), intOption(parser, u"market"_s),
                                              intOption(parser, u"good-size"_s), intOption(parser, u"goods-number"_s),
                                              parser.values(u"data"_s), parser.values(u"terms"_s),
                                              qEnvironmentVariable("QUARREL_SESSION_KEY"), message);
        // Prints the lot's acceptance as true or false, then the service's message.
        out << "result " << (accepted ? "true" : "false") << '\n' << "message " << escapeField(message) << '\n';
    }
    return 0;
}

// Asks one discovery address, as the discovery thread asks each address of its list.
int runDiscover(const QCommandLineParser &parser, QTextStream &out, QTextStream &err)
{
    soap::SoapClient client;
    // The base address is trimmed, then the endpoint path is appended, so --url must be the base
    // without that path.
    client.setUrl(QUrl(parser.value(u"url"_s).trimmed() + discovery::IPathLoaderSrv::EndpointPath));
    discovery::IPathLoaderSrv service(client);
    // Without --software-id, the program's own platform::SoftwareID is sent.
    const QString softwareId = parser.isSet(u"software-id"_s) ? parser.value(u"software-id"_s) : platform::SoftwareID;
    QString menu;
    QString paths;
    QString msg;
    try {
        // A false answer is a refusal: the service's msg goes to err and the status is 1, with
        // nothing on out.
        if (!service.GetDllPathAndMenu(softwareId, parser.value(u"menu-id"_s), menu, paths, msg)) {
            err << msg << '\n';
            return 1;
        }
    } catch (const soap::TransportError &error) {
        // Worded as the connection dialog shows it.
        const QString text = soap::HttpErrorText(error.statusCode(), error.transportMessage());
        // A positive HTTP status is put in front of the text, for example "(404) text". A failure
        // with no HTTP status (0 or less) prints the text alone.
        err << (error.statusCode() > 0 ? u"(%1) %2"_s.arg(error.statusCode()).arg(text) : text) << '\n';
        return 1;
    }
    // One line per parsed connection: its caption, then each of its URLs, joined by tabs.
    for (const discovery::Connection &connection : discovery::parseConnections(menu, paths)) {
        QStringList fields {escapeField(connection.caption)};
        for (const QString &url : connection.urls)
            fields.append(escapeField(url));
        out << fields.join(u'\t') << '\n';
    }
    return 0;
}

// Logs in by user name and password, as the password login of the login dialog does.
// The session key stays here: only the identifiers are printed.
int runLogin(const QCommandLineParser &parser, QTextStream &out, QTextStream &err, QTextStream *in,
             std::FILE *terminal)
{
    // The user name is trimmed; a blank one is a usage error, raised before any password is read.
    const QString user = parser.value(u"user"_s).trimmed();
    if (user.isEmpty())
        throw UsageError(u"не задан --user"_s);
    // Without an input stream there is no password source, so the command fails with status 1
    // before prompting.
    if (!in)
        throw platform::UserError(u"Пароль не прочитан: нет стандартного ввода"_s);
    // Asked for only when someone types it; a piped password comes unasked.
    const bool interactive = isTerminal(terminal);
    // The prompt goes to err, so out carries only the answer even when it is redirected.
    if (interactive)
        err << "Пароль: " << Qt::flush;
    // Trimmed, unlike the container password in runSign.
    const QString password = readSecretLine(*in, terminal).trimmed();
    // Ends the prompt line on err once the secret has been read.
    if (interactive)
        err << '\n' << Qt::flush;

    soap::SoapClient client;
    client.setUrl(QUrl(login::loginEndpoint(parser.value(u"url"_s))));
    login::ILogin service(client);
    // Only the digest made by login::passwordDigest goes into the request, never the typed
    // password. The software id defaults as in runDiscover, and platform::fileVersion() is sent as
    // the version.
    const login::TAuthorisationData request{
        user, login::passwordDigest(password),
        parser.isSet(u"software-id"_s) ? parser.value(u"software-id"_s) : platform::SoftwareID,
        platform::fileVersion()};
    login::TAuthorizedUserData answer;
    try {
        service.LoginByPassword(request, answer);
    } catch (const soap::TransportError &error) {
        // Worded as the login dialog shows it.
        const QString text =
            soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::LoginNotices);
        err << (error.statusCode() > 0 ? u"(%1) %2"_s.arg(error.statusCode()).arg(text) : text) << '\n';
        return 1;
    }
    // Three lines: trader, firm and role identifiers. The answer's session key is never printed.
    out << "trader " << answer.IDTrader << '\n' << "firm " << answer.IDFirm << '\n' << "role " << answer.IDRole << '\n';
    return 0;
}

// Asks the update service about a version, as the update check at connect time does.
int runCheckUpdate(const QCommandLineParser &parser, QTextStream &out, QTextStream &err)
{
    soap::SoapClient client;
    // Unlike runDiscover, the base address is not trimmed before the endpoint path is appended.
    client.setUrl(QUrl(parser.value(u"url"_s) + update::IUpdateSrv::EndpointPath));
    update::IUpdateSrv service(client);
    QString message;
    int code = 0;
    try {
        // Both the software id and the version fall back to the program's own when their options
        // are absent, so --version can ask about a version other than this build.
        service.CheckVersionNew(parser.isSet(u"software-id"_s) ? parser.value(u"software-id"_s) : platform::SoftwareID,
                                parser.isSet(u"version"_s) ? parser.value(u"version"_s) : platform::fileVersion(),
                                message, code);
    } catch (const soap::TransportError &error) {
        // Worded as the update check shows it.
        err << soap::HttpErrorText(error.statusCode(), error.transportMessage(), soap::HttpErrorVariant::Update)
            << '\n';
        return 1;
    }
    // The code goes to out even when it reports an error (1) or an outdated version (2); the exit
    // status is 0 whenever the call returns.
    out << "code " << code << '\n' << "message " << escapeField(message) << '\n';
    return 0;
}

// Asks the notices service, as the message board's thread does. Prints one notice per line,
// each escaped as the other commands print a server's texts.
int runNotices(const QCommandLineParser &parser, QTextStream &out, QTextStream &err)
{
    soap::SoapClient client;
    client.setUrl(QUrl(noticeboard::noticesEndpoint(parser.value(u"url"_s))));
    noticeboard::IZELMInfo service(client);
    const QString softwareId = parser.isSet(u"software-id"_s) ? parser.value(u"software-id"_s) : platform::SoftwareID;
    QString response;
    try {
        // On a false answer, the response holds the error text; -1 stands in for the absent HTTP
        // status when it is worded.
        if (!service.GetNotices(softwareId, response)) {
            err << noticeboard::noticesErrorText(response, -1) << '\n';
            return 1;
        }
    } catch (const soap::TransportError &error) {
        // Same wording as the refusal path, but with the HTTP status the transport reported.
        err << noticeboard::noticesErrorText(soap::HttpErrorText(error.statusCode(), error.transportMessage(),
                                                                 soap::HttpErrorVariant::LoginNotices),
                                             error.statusCode())
            << '\n';
        return 1;
    }
    // A blank answer prints nothing and still succeeds.
    if (response.trimmed().isEmpty())
        return 0;
    // Splits at '\n' and escapes each piece, so one notice per line stays one output line.
    for (const QString &line : response.split(u'\n'))
        out << escapeField(line) << '\n';
    return 0;
}

// The name of the only key container with a certificate, for a sign without --container.
QString onlyContainerWithCertificate(signature::TSimpleSignVerify &signer)
{
    // Lists only containers that have a certificate, then skips those whose provider type equals
    // kCryptoServiceProviderType. Only the remaining names count.
    signature::ContainerList list;
    signer.GetContainerList(list, signature::TSimpleSignVerify::coListWithCert);
    QStringList names;
    for (int i = 0; i < list.count(); ++i) {
        if (list.info(i)->ProviderType() != signature::TSimpleSignVerify::kCryptoServiceProviderType)
            names.append(list.info(i)->ContainerName());
    }
    // Exactly one name is chosen. None is a UserError (status 1); several is a UsageError (status
    // 2) naming them all, so the user can pass one with --container.
    if (names.size() == 1)
        return names.first();
    if (names.isEmpty())
        throw platform::UserError(u"Нет ни одного контейнера с сертификатом"_s);
    throw UsageError(u"контейнеров с сертификатом несколько (%1): укажите --container"_s.arg(names.join(u", "_s)));
}

// Signs a file with a key container silently, as the signing component does for the
// program, and writes the detached signature next to the file as FILE.p7s.
int runSign(const QCommandLineParser &parser, QTextStream &out, QTextStream &err, QTextStream *in,
            std::FILE *terminal)
{
    // --file is checked before the signer is created or any container is listed.
    const QString fileName = parser.value(u"file"_s);
    if (fileName.isEmpty())
        throw UsageError(u"не задан --file"_s);
    const std::unique_ptr<signature::TSimpleSignVerify> signer = login::makeLoginSigner(login::SignerConfiguration{});
    // The container is resolved before the password is asked for, so a missing or ambiguous
    // container fails without a prompt.
    const QString container =
        parser.isSet(u"container"_s) ? parser.value(u"container"_s) : onlyContainerWithCertificate(*signer);
    // Same rule as login: no input stream means no password and status 1.
    if (!in)
        throw platform::UserError(u"Пароль не прочитан: нет стандартного ввода"_s);
    const bool interactive = isTerminal(terminal);
    if (interactive)
        err << "Пароль контейнера: " << Qt::flush;
    // Taken as typed: a container password may begin or end with blanks.
    const QString password = readSecretLine(*in, terminal);
    if (interactive)
        err << '\n' << Qt::flush;

    // Configures one TSignED over the signer: silent mode, the container name as the container id,
    // and the password. SignFile then fills the signature bytes and the signer's certificate; a
    // null QDateTime is passed as its time argument.
    login::TSignED sign;
    sign.setObjectName(u"SignED"_s);
    sign.setSimpleSignVerify(signer.get());
    sign.setSilentMode(true);
    sign.setContainerNameAsContId(container);
    sign.setPassword(password);
    QByteArray signature;
    signature::TCertInfo certificate;
    sign.SignFile(fileName, signature, &certificate, QDateTime());

    // The signature goes next to the input with ".p7s" appended, e.g. "report.xml" gives
    // "report.xml.p7s". QSaveFile replaces that file only on commit, so a failed open, a short
    // write or a failed commit leaves any earlier file intact.
    const QString signatureFile = fileName + u".p7s"_s;
    QSaveFile output(signatureFile);
    if (!output.open(QIODevice::WriteOnly) || output.write(signature) != signature.size() || !output.commit())
        throw platform::UserError(u"Подпись не записана в %1: %2"_s.arg(signatureFile, output.errorString()));
    // Prints the signature path and the certificate's name.
    out << "signature " << escapeField(signatureFile) << '\n' << "signer " << escapeField(certificate.CertName) << '\n';
    return 0;
}

} // namespace

// Parses and runs one command line; see the header for the meaning of the streams and of the
// return value.
int runCli(const QStringList &arguments, QTextStream &out, QTextStream &err, QTextStream *in, std::FILE *terminal)
{
    QCommandLineParser parser;
    // Every command's options are declared on one parser, so an option that belongs to another
    // command is accepted and ignored rather than rejected. Each of these options takes a value.
    for (const char *name : {"url", "provider", "param", "func", "market", "start", "bid-type", "good-size",
                             "goods-number", "data", "terms", "params", "from-off", "software-id", "menu-id", "user",
                             "version", "file", "container", "ca-bundle", "signature", "crl-folder"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), u"value"_s));
    // --name, the container name for import-key, also takes a value; --execute and --xml below are
    // flags.
    parser.addOption(QCommandLineOption(u"name"_s, QString(), u"value"_s));
    parser.addOption(QCommandLineOption(u"execute"_s));
    parser.addOption(QCommandLineOption(u"xml"_s));
    // Our own help option: QCommandLineParser's would print its generated text and end the
    // process from inside the parser.
    parser.addOption(QCommandLineOption(QStringList{u"h"_s, u"help"_s}));
    // The command is a positional argument; import-key also takes the key file as a second one.
    parser.addPositionalArgument(u"command"_s, QString());

    // The draft commands read a local store and take options of their own.
    if (arguments.value(0) == u"draft")
        return runDraft(arguments.mid(1), out, err);
    try {
        // QCommandLineParser treats the first element as the program name, so one is put in front
        // of the arguments.
        if (!parser.parse(QStringList{u"quarrel-cli"_s} + arguments))
            throw UsageError(parser.errorText());
        // --help wins over any command and goes to out with status 0.
        if (parser.isSet(u"help"_s)) {
            out << Usage << draftUsage();
            return 0;
        }
        const QStringList positional = parser.positionalArguments();
        const QString command = positional.value(0);
        static const QStringList commands {u"dataset"_s, u"nsi1"_s, u"nsi2"_s, u"count"_s, u"writelot"_s,
                                           u"discover"_s, u"login"_s, u"check-update"_s, u"notices"_s, u"sign"_s,
                                           u"verify"_s};
        // Key containers: local, no service address.
        if (command == u"import-key") {
            // import-key must have exactly one file after it; a missing or an extra one is a usage
            // error.
            if (positional.size() != 2)
                throw UsageError(u"import-key: укажите один файл ключа"_s);
            return runImportKey(positional.at(1), parser.value(u"name"_s), out, err, in, terminal);
        }
        // containers takes no further positional arguments; with extra ones it falls through to
        // the unknown-command error below.
        if (command == u"containers" && positional.size() == 1)
            return runContainers(out);
        // Every remaining command must stand alone and appear in the list above; the error quotes
        // all the positional arguments.
        if (positional.size() != 1 || !commands.contains(command))
            throw UsageError(u"неизвестная команда «%1»"_s.arg(positional.join(u' ')));
        // Signing is local: no service address.
        if (command == u"sign")
            return runSign(parser, out, err, in, terminal);
        if (command == u"verify") {
            // Both --file and --signature are required; --crl-folder may stay empty.
            if (parser.value(u"file"_s).isEmpty() || parser.value(u"signature"_s).isEmpty())
                throw UsageError(u"не заданы --file и --signature"_s);
            return runVerify(parser.value(u"file"_s), parser.value(u"signature"_s), parser.value(u"crl-folder"_s), out);
        }
        // A URL without a scheme is rejected, e.g. "host/path", and so is an empty --url.
        const QUrl url(parser.value(u"url"_s));
        if (!url.isValid() || url.scheme().isEmpty())
            throw UsageError(u"не задан или неверен --url"_s);
        // Set (or cleared) for every command, so that one run's bundle never outlives it.
        soap::setSharedCaBundle(parser.value(u"ca-bundle"_s));
        if (command == u"discover")
            return runDiscover(parser, out, err);
        if (command == u"login")
            return runLogin(parser, out, err, in, terminal);
        if (command == u"check-update")
            return runCheckUpdate(parser, out, err);
        if (command == u"notices")
            return runNotices(parser, out, err);
        // Only dataset, nsi1, nsi2, count and writelot reach this line.
        return command == u"dataset" ? runDataset(parser, url, out) : runLoader(command, parser, url, out);
    } catch (const UsageError &error) {
        // The message, then the full usage text of both the main and the draft commands, all on
        // err.
        err << error.message() << '\n' << Usage << draftUsage();
        return 2;
    } catch (const platform::UserError &error) {
        err << error.message() << '\n';
        return 1;
    }
}

} // namespace cli
