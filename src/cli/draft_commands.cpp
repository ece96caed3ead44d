/*
 * Provides the read-only `quarrel-cli draft` commands over a drafts::DraftStore. list prints one
 * summary line per stored draft, show prints one draft's header, lot table and per-lot terms, and
 * export writes one draft as a bid file. runDraft gets the command and options from parseOptions,
 * which checks which options each command allows and requires; each command then opens a store
 * that must already exist. show and export go through findDraft, which picks the single matching
 * draft and removes every column, cell and field that isSecretFieldName flags before anything is
 * printed or written. Exit statuses follow runCli: 2 with the usage for a UsageError, 1 for a
 * platform::UserError.
 */
#include "cli/draft_commands.h"

#include "cli/table_text.h"
#include "cli/usage_error.h"
#include "drafts/bid_file.h"
#include "drafts/draft_store.h"
#include "platform/user_error.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace cli {

namespace {

// Indented so that runCli can print it straight after its own usage. runDraft prints it after its
// own "usage:" line.
const QString Usage = uR"(  quarrel-cli draft list [--trader N] [--session S] [--exchange URL] [--store PATH]
      lists the drafts of unsent lots: exchange, trader, session, goods group, lots,
      saved at, session ended at (tab-separated)
  quarrel-cli draft show --trader N --session S --group G [--exchange URL] [--store PATH]
      prints the draft's lots under the column captions (sub-lots indented), then each
      lot's payment terms and delivery period
  quarrel-cli draft export --trader N --session S --group G [--exchange URL] [--store PATH]
                           [--market N] --output FILE
      writes the draft's lots to FILE as a bid file, which "Открыть" opens in the editor
      of the goods group; --market is the market type the file names (0 when not given)
      the store is the user's own unless --store names one; --exchange is needed only
      when drafts of several exchanges match
)"_s;

const QString TimeFormat = u"dd.MM.yyyy HH:mm:ss"_s;

// Stored times are printed in local time in TimeFormat.
QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(TimeFormat);
}

QString endedText(const std::optional<QDateTime> &endedAt)
{
    // A draft whose session end is unknown shows "-".
    return endedAt ? timeText(*endedAt) : u"-"_s;
}

// The words of a field name: split at anything but letters and digits and where a lower-case
// letter meets an upper-case one, so "SessionKey", "session_key" and "SESSION-KEY" read alike.
QStringList nameWords(const QString &name)
{
    // For example, "userPwd" gives user and pwd, and "SESSION-KEY" gives session and key. A name
    // in capitals with no separator, such as "SESSIONKEY", stays one word.
    QStringList words;
    QString word;
    QChar previous;
    for (const QChar c : name) {
        // The initial null QChar is not lower case, so the first character never starts a
        // boundary. Characters that are neither letters nor digits end a word and are dropped.
        const bool boundary = !c.isLetterOrNumber() || (previous.isLower() && c.isUpper());
        if (boundary && !word.isEmpty()) {
            words.append(word.toLower());
            word.clear();
        }
        if (c.isLetterOrNumber())
            word += c;
        previous = c;
    }
    if (!word.isEmpty())
        words.append(word.toLower());
    return words;
}

// An empty optional means the option was not given. storePath is always filled (the default store
// when --store is absent); output is filled only for export.
struct Options
{
    QString storePath;
    std::optional<int> traderId;
    std::optional<QString> sessionId;
    std::optional<QString> exchange;
    std::optional<int> goodsGroup;
    std::optional<int> typeMarket;
    QString output;
};

// The value is trimmed before parsing, but the error quotes it as given, e.g. "--trader 7x".
int intValue(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const int value = parser.value(name).trimmed().toInt(&ok);
    if (!ok)
        throw UsageError(u"--%1: ожидается целое число, а не «%2»"_s.arg(name, parser.value(name)));
    return value;
}

// A value that is blank after trimming is a usage error, so "--session ' '" is rejected.
QString textValue(const QCommandLineParser &parser, const QString &name)
{
    const QString value = parser.value(name).trimmed();
    if (value.isEmpty())
        throw UsageError(u"--%1: значение не задано"_s.arg(name));
    return value;
}

// The subcommand is returned through command. A help request sets command to "help" and returns
// empty Options without checking anything else.
Options parseOptions(const QStringList &arguments, QString &command)
{
    static const QStringList names {u"trader"_s, u"session"_s, u"group"_s, u"exchange"_s, u"store"_s, u"output"_s, u"market"_s};
    QCommandLineParser parser;
    for (const QString &name : names)
        parser.addOption(QCommandLineOption(name, QString(), u"value"_s));
    parser.addOption(QCommandLineOption(QStringList{u"h"_s, u"help"_s}));
    parser.addPositionalArgument(u"command"_s, QString());
    // An unknown option is named; any other parse failure here is an option given without its
    // value.
    if (!parser.parse(QStringList{u"quarrel-cli draft"_s} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            throw UsageError(u"draft: неизвестный параметр «%1»"_s.arg(unknown.first()));
        throw UsageError(u"draft: у параметра нет значения (%1)"_s.arg(parser.errorText()));
    }
    if (parser.isSet(u"help"_s)) {
        command = u"help"_s;
        return {};
    }

    const QStringList positional = parser.positionalArguments();
    command = positional.value(0);
    // Exactly one positional argument, from list, show and export.
    if (positional.size() != 1 || !QStringList{u"list"_s, u"show"_s, u"export"_s}.contains(command))
        throw UsageError(u"draft: ожидается list, show или export, а не «%1»"_s.arg(positional.join(u' ')));

    // Each subcommand takes only the options it reads, so that a mistyped command line
    // is told, not half obeyed.
    QStringList allowed {u"trader"_s, u"session"_s, u"exchange"_s, u"store"_s};
    // show and export also take --group, and export alone takes --output and --market.
    if (command != u"list")
        allowed.append(u"group"_s);
    if (command == u"export")
        allowed << u"output"_s << u"market"_s;
    // For example, "draft list --group 5" is rejected rather than having --group ignored.
    for (const QString &name : names) {
        if (parser.isSet(name) && !allowed.contains(name))
            throw UsageError(u"draft %1: параметр --%2 здесь не применяется"_s.arg(command, name));
    }

    Options options;
    options.storePath = parser.isSet(u"store"_s) ? textValue(parser, u"store"_s) : drafts::DraftStore::defaultPath();
    if (parser.isSet(u"trader"_s))
        options.traderId = intValue(parser, u"trader"_s);
    if (parser.isSet(u"session"_s))
        options.sessionId = textValue(parser, u"session"_s);
    if (parser.isSet(u"exchange"_s))
        options.exchange = textValue(parser, u"exchange"_s);
    if (parser.isSet(u"group"_s))
        options.goodsGroup = intValue(parser, u"group"_s);
    // show and export need trader, session and group, and export also needs --output. All missing
    // options are named in one error, e.g. "draft export --trader 7" names --session, --group and
    // --output.
    if (command != u"list") {
        QStringList missing;
        for (const QString &name : {u"trader"_s, u"session"_s, u"group"_s}) {
            if (!parser.isSet(name))
                missing.append(u"--"_s + name);
        }
        if (command == u"export" && !parser.isSet(u"output"_s))
            missing.append(u"--output"_s);
        if (!missing.isEmpty())
            throw UsageError(u"draft %1: не задано %2"_s.arg(command, missing.join(u", "_s)));
    }
    if (command == u"export")
        options.output = textValue(parser, u"output"_s);
    // Only export gets this far with --market set, since the check above rejects it elsewhere.
    if (parser.isSet(u"market"_s))
        options.typeMarket = intValue(parser, u"market"_s);
    return options;
}

// The store is only read here: a missing file is reported, never created.
std::unique_ptr<drafts::DraftStore> openStore(const QString &path)
{
    // isFile also rejects a directory at the path.
    if (!QFileInfo(path).isFile())
        throw platform::UserError(u"Хранилище черновиков не найдено: %1"_s.arg(path));
    return std::make_unique<drafts::DraftStore>(path);
}

// The goods group is not part of the filter; findDraft compares it itself.
drafts::DraftStore::Filter filterOf(const Options &options)
{
    return {options.traderId, options.exchange, options.sessionId};
}

int runList(const Options &options, QTextStream &out)
{
    const std::unique_ptr<drafts::DraftStore> store = openStore(options.storePath);
    // The header is printed even when no draft matches, so an empty result is the header line
    // alone.
    out << "Биржа\tТрейдер\tСессия\tГруппа товаров\tЛотов\tСохранён\tСессия завершена\n";
    // list prints summaries only, so it never reads any cell content.
    for (const drafts::DraftSummary &draft : store->drafts(filterOf(options))) {
        out << escapeField(draft.key.exchange) << '\t' << draft.key.traderId << '\t' << escapeField(draft.key.sessionId)
            << '\t' << draft.key.goodsGroup << '\t' << draft.lotCount << '\t' << timeText(draft.savedAt) << '\t'
            << endedText(draft.sessionEndedAt) << '\n';
    }
    return 0;
}

// Keeps every entry whose key isSecretFieldName does not flag; values are left as they are.
drafts::CellMap withoutSecrets(const drafts::CellMap &cells)
{
    drafts::CellMap kept;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        if (!isSecretFieldName(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

// The draft as show and export may give it out: no column, cell or field whose name says it
// holds a login's secret, whatever a later version of the program stores.
drafts::DraftSnapshot withoutSecrets(const drafts::DraftSnapshot &snapshot)
{
    // Builds a fresh snapshot field by field, so any snapshot field not copied here keeps its
    // default in the result.
    drafts::DraftSnapshot kept;
    for (const drafts::ColumnCaption &column : snapshot.columns) {
        if (!isSecretFieldName(column.name))
            kept.columns.append(column);
    }
    for (const drafts::LotSnapshot &source : snapshot.lots) {
        drafts::LotSnapshot lot;
        lot.localLotId = source.localLotId;
        lot.collapsed = source.collapsed;
        lot.cells = withoutSecrets(source.cells);
        for (const drafts::CellMap &subLot : source.subLots)
            lot.subLots.append(withoutSecrets(subLot));
        // Payment terms carry a different value type from cells, so they are filtered here in
        // place.
        for (auto it = source.paymentTerms.cbegin(); it != source.paymentTerms.cend(); ++it) {
            if (!isSecretFieldName(it.key()))
                lot.paymentTerms.insert(it.key(), it.value());
        }
        lot.deliveryPeriod = withoutSecrets(source.deliveryPeriod);
        kept.lots.append(lot);
    }
    return kept;
}

struct FoundDraft
{
    drafts::DraftSummary summary;
    drafts::StoredDraft stored;
};

// The one draft the options name; without --exchange, the only exchange that has it.
FoundDraft findDraft(const drafts::DraftStore &store, const Options &options)
{
    // The store filter has already applied trader, session and, when given, exchange; only the
    // goods group is left to compare.
    QList<drafts::DraftSummary> matches;
    for (const drafts::DraftSummary &draft : store.drafts(filterOf(options))) {
        if (draft.key.goodsGroup == *options.goodsGroup)
            matches.append(draft);
    }
    // Dereferences the trader, session and group options, which parseOptions makes required for
    // show and export, the only callers.
    const QString what = u"трейдер %1, сессия %2, группа товаров %3"_s.arg(
        QString::number(*options.traderId), *options.sessionId, QString::number(*options.goodsGroup));
    // When more than one draft matches, the error lists their exchanges so that one can be picked
    // with --exchange.
    if (matches.size() > 1) {
        QStringList exchanges;
        for (const drafts::DraftSummary &draft : std::as_const(matches))
            exchanges.append(draft.key.exchange);
        throw UsageError(u"Черновики нескольких бирж (%1): укажите --exchange"_s.arg(exchanges.join(u", "_s)));
    }
    std::optional<drafts::StoredDraft> stored;
    // A match whose load fails counts as not found, the same as no match.
    if (!matches.isEmpty())
        stored = store.load(matches.first().key);
    if (!stored)
        throw platform::UserError(u"Черновик не найден: %1"_s.arg(what));
    // Secrets are removed before the draft leaves this function, so neither show nor export ever
    // sees them.
    stored->snapshot = withoutSecrets(stored->snapshot);
    return {matches.first(), *stored};
}

// The heads of the lot table: the template's columns in order, then any cell the lots carry
// under a name the column list lacks, so that nothing stored goes unshown.
QList<drafts::ColumnCaption> tableColumns(const drafts::DraftSnapshot &snapshot)
{
    // Template columns come first, in their stored order.
    QList<drafts::ColumnCaption> columns;
    QSet<QString> known;
    for (const drafts::ColumnCaption &column : snapshot.columns) {
        known.insert(column.name);
        columns.append(column);
    }
    QStringList extra;
    // Records each name that neither the columns nor an earlier cell has used, once.
    auto collect = [&](const drafts::CellMap &cells) {
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            if (!known.contains(it.key())) {
                known.insert(it.key());
                extra.append(it.key());
            }
        }
    };
    for (const drafts::LotSnapshot &lot : snapshot.lots) {
        collect(lot.cells);
        for (const drafts::CellMap &subLot : lot.subLots)
            collect(subLot);
    }
    // The extra names are sorted and appended after the template columns, each using its name as
    // its caption.
    extra.sort();
    for (const QString &name : std::as_const(extra))
        columns.append({name, name});
    return columns;
}

// The label, then one field per column; a missing cell or an empty value prints as an empty field.
QString rowText(const QString &label, const QList<drafts::ColumnCaption> &columns, const drafts::CellMap &cells)
{
    QStringList fields {label};
    for (const drafts::ColumnCaption &column : columns)
        fields.append(escapeField(cells.value(column.name).value_or(QString())));
    return fields.join(u'\t') + u'\n';
}

int runShow(const Options &options, QTextStream &out)
{
    const std::unique_ptr<drafts::DraftStore> store = openStore(options.storePath);
    const FoundDraft found = findDraft(*store, options);
    const drafts::DraftSnapshot &snapshot = found.stored.snapshot;
    const drafts::DraftKey &key = found.summary.key;
    // Header lines: a caption, a tab and the value. The lot count is taken from the snapshot after
    // secrets were removed.
    out << "Биржа\t" << escapeField(key.exchange) << '\n'
        << "Трейдер\t" << key.traderId << '\n'
        << "Сессия\t" << escapeField(key.sessionId) << '\n'
        << "Группа товаров\t" << key.goodsGroup << '\n'
        << "Лотов\t" << snapshot.lots.size() << '\n'
        << "Сохранён\t" << timeText(found.stored.savedAt) << '\n'
        << "Сессия завершена\t" << endedText(found.summary.sessionEndedAt) << '\n';

    const QList<drafts::ColumnCaption> columns = tableColumns(snapshot);
    QHash<QString, QString> captions;
    QStringList heads {u"Лот"_s};
    for (const drafts::ColumnCaption &column : columns) {
        // An empty caption falls back to the column name; the captions map is reused below to
        // label delivery periods.
        const QString caption = column.caption.isEmpty() ? column.name : column.caption;
        captions.insert(column.name, caption);
        heads.append(escapeField(caption));
    }
    out << '\n' << heads.join(u'\t') << '\n';
    for (qsizetype i = 0; i < snapshot.lots.size(); ++i) {
        const drafts::LotSnapshot &lot = snapshot.lots[i];
        // Lots are numbered from 1; sub-lot s of lot 2 is labelled "  2.1", "  2.2" and so on. A
        // collapsed lot is marked after its number.
        const QString number = QString::number(i + 1);
        out << rowText(lot.collapsed ? number + u" (свёрнут)"_s : number, columns, lot.cells);
        for (qsizetype s = 0; s < lot.subLots.size(); ++s)
            out << rowText(u"  %1.%2"_s.arg(number).arg(s + 1), columns, lot.subLots[s]);
    }

    // Payment terms and delivery periods, lot by lot, one field a line.
    for (qsizetype i = 0; i < snapshot.lots.size(); ++i) {
        const drafts::LotSnapshot &lot = snapshot.lots[i];
        // A lot with no payment terms gets no block; the same holds for delivery periods below.
        if (!lot.paymentTerms.isEmpty()) {
            out << '\n' << "Лот " << (i + 1) << ": условия оплаты\n";
            for (auto it = lot.paymentTerms.cbegin(); it != lot.paymentTerms.cend(); ++it)
                out << "  " << escapeField(it.key()) << '\t'
                    << escapeField(valueText(it.value(), server::FieldType::Unknown)) << '\n';
        }
        if (!lot.deliveryPeriod.isEmpty()) {
            out << '\n' << "Лот " << (i + 1) << ": период поставки\n";
            // A delivery-period field is shown under its column's caption when the table knows
            // one, otherwise under its own name.
            for (auto it = lot.deliveryPeriod.cbegin(); it != lot.deliveryPeriod.cend(); ++it)
                out << "  " << escapeField(captions.value(it.key(), it.key())) << '\t'
                    << escapeField(it.value().value_or(QString())) << '\n';
        }
    }
    return 0;
}

int runExport(const Options &options, QTextStream &out)
{
    const std::unique_ptr<drafts::DraftStore> store = openStore(options.storePath);
    const FoundDraft found = findDraft(*store, options);
    drafts::BidFile bidFile;
    bidFile.goodsGroup = found.summary.key.goodsGroup;
    // Without --market, the file names market type 0.
    bidFile.typeMarket = options.typeMarket.value_or(0);
    bidFile.snapshot = found.stored.snapshot;
    const QByteArray bytes = drafts::writeBidFile(bidFile);

    QSaveFile file(options.output);
    // QSaveFile replaces the output only on commit, so a failed write leaves any earlier file
    // intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw platform::UserError(u"Черновик не записан в %1: %2"_s.arg(options.output, file.errorString()));
    // The trader's lots are nobody else's business: the copy is as private as the store.
    QFile::setPermissions(options.output, QFile::ReadOwner | QFile::WriteOwner);
    // Prints the path and the number of lots written.
    out << "file " << escapeField(options.output) << '\n' << "lots " << bidFile.snapshot.lots.size() << '\n';
    return 0;
}

} // namespace

// Flags a name when any of its words is a secret word, when "key" follows an owner word such as
// "private", or when the words joined together contain sessionkey, password or пароль. For
// example, "userPassword1" gives user and password1; neither is an exact secret word, but the
// joined "userpassword1" contains "password". By contrast, "pinned" is not "pin" and is not
// flagged.
bool isSecretFieldName(const QString &name)
{
    static const QSet<QString> secretWords {u"password"_s, u"passwd"_s, u"pwd"_s,    u"pin"_s,    u"pincode"_s,
                                            u"secret"_s,   u"token"_s,  u"пароль"_s, u"пин"_s, u"sessionkey"_s};
    static const QSet<QString> keyOwners {u"session"_s, u"sess"_s, u"private"_s, u"secret"_s, u"signing"_s};
    const QStringList words = nameWords(name);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (secretWords.contains(words[i]))
            return true;
        // "key" counts only after an owner word: "privateKey" and "session_key" are flagged, while
        // "keyId" is not, since its key has no word before it.
        if (words[i] == u"key" && i > 0 && keyOwners.contains(words[i - 1]))
            return true;
    }
    // The joined check catches words split oddly, e.g. "pass_word" joins to "password".
    const QString joined = words.join(QString());
    return joined.contains(u"sessionkey"_s) || joined.contains(u"password"_s) || joined.contains(u"пароль"_s);
}

QString draftUsage()
{
    // Returned without a "usage:" line so that runCli can append it under its own.
    return Usage;
}

int runDraft(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    try {
        QString command;
        const Options options = parseOptions(arguments, command);
        if (command == u"help") {
            // Help goes to out with status 0.
            out << "usage:\n" << Usage;
            return 0;
        }
        if (command == u"list")
            return runList(options, out);
        if (command == u"show")
            return runShow(options, out);
        // parseOptions lets only list, show and export through, so anything reaching here is
        // export.
        return runExport(options, out);
    } catch (const UsageError &error) {
        // A usage error prints the message and the draft usage only, not runCli's.
        err << error.message() << '\n' << "usage:\n" << Usage;
        return 2;
    } catch (const platform::UserError &error) {
        err << error.message() << '\n';
        return 1;
    }
}

} // namespace cli
