/*
 * Builds the table of named data providers that the simulated exchange server answers: each
 * Provider pairs a name and its declared parameters with a function from ProviderInput to
 * ProviderOutput. The internal Catalog makes the list once, turning plain lookups into SQL-backed
 * functions through a small factory and routing the rest to its own member functions, which read
 * the Database and the LotStore. A ProviderInput checks the sent parameters against the declared
 * list when it is built and then hands them out as integers or text. Provider::outputs turns the
 * values a function returned into the declared output parameters, while records travel in the
 * DataSet. ProviderCatalog keeps the finished list and finds providers by name, ignoring case.
 */
#include "sim/providers.h"

#include "platform/user_error.h"
#include "sim/database.h"
#include "sim/lot_store.h"
#include "sim/number_text.h"
#include "sim/param_list_check.h"
#include "sim/templates.h"
#include "sim/view_selection.h"

#include <array>

using namespace Qt::Literals::StringLiterals;
using server::DataType;
using server::FieldDef;
using server::FieldType;
using server::ParamType;

namespace sim {

namespace {

// Shorthand for a declared parameter; out() and cursor() below differ only in direction, and
// cursor() always has the Cursor type, whose value Provider::outputs leaves null because its rows
// go out as the DataSet.
ParamDecl in(const QString &name, DataType type)
{
    return {name, type, ParamType::Input};
}

ParamDecl out(const QString &name, DataType type)
{
    return {name, type, ParamType::Output};
}

ParamDecl cursor(const QString &name)
{
    return {name, DataType::Cursor, ParamType::Output};
}

// Only the name and type are set; size, decimals and subtype keep FieldDef's defaults unless a
// caller such as decimal() or wideMemo() overrides them.
FieldDef field(const QString &name, FieldType type)
{
    FieldDef def;
    def.name = name;
    def.type = type;
    return def;
}

// Deposits are money of two places at most; the bids view's amounts have four.
constexpr int DepositScale = 2;
constexpr int BidAmountScale = 4;

// The typed columns a production database hands its providers: amounts as fixed-point
// decimals, names in Unicode, long texts as memos.
FieldDef decimal(const QString &name, int scale)
{
    // Every decimal column gets the same size of 18; only the scale differs, two places for
    // deposits and four for bid amounts.
    FieldDef def = field(name, FieldType::Bcd);
    def.size = 18;
    def.decimals = scale;
    return def;
}

FieldDef wideText(const QString &name)
{
    return field(name, FieldType::WideString);
}

FieldDef wideMemo(const QString &name)
{
    FieldDef def = field(name, FieldType::Memo);
    // The subtype is what marks a memo as Unicode text; without it the column is an ordinary memo.
    def.subtype = u"WideText"_s;
    return def;
}

// A fixed-point value carries every place of its column's scale, as a NUMBER(p, s) does.
QVariant fixedPoint(double value, int scale)
{
    // The value goes out as text with exactly `scale` places, so fixedPoint(12.5, 4) gives
    // "12.5000" and fixedPoint(3, 2) gives "3.00".
    return QString::number(value, 'f', scale);
}

QVariant fixedPointOrNull(const QString &text, int scale)
{
    // Text that parseNumber cannot read becomes a null cell, not zero, so an unreadable amount
    // stays visibly empty.
    const auto number = parseNumber(text);
    return number ? fixedPoint(*number, scale) : QVariant();
}

QVariant cell(const QVariant &value, const FieldDef &def)
{
    // A null database value stays null whatever the field's type, so it is never turned into 0 or
    // an empty string.
    if (value.isNull())
        return {};
    // Integer and Float columns convert the database value; Bcd goes through fixedPointOrNull with
    // the field's scale; any other type passes on as the value's text.
    switch (def.type) {
    case FieldType::Integer:
        return value.toInt();
    case FieldType::Float:
        return value.toDouble();
    case FieldType::Bcd: // stored as the traders wrote them, "," or "."
        return fixedPointOrNull(value.toString(), def.decimals);
    default:
        return value.toString();
    }
}

// Records of a query, its columns taken for the fields in order.
server::DataSet query(Database &db, const QList<FieldDef> &fields, const QString &sql, const QVariantList &values = {})
{
    // Columns are matched to fields by position, so the SELECT list must name its columns in the
    // same order as `fields`; a column beyond the field list is ignored, and a missing one gives
    // an invalid QVariant, which cell() keeps as null.
    server::DataSet records;
    records.setFields(fields);
    QSqlQuery rows = db.exec(sql, values);
    while (rows.next()) {
        const qsizetype record = records.appendRecord();
        for (int i = 0; i < fields.size(); ++i)
            records.setValue(record, i, cell(rows.value(i), fields.at(i)));
    }
    // Rewinds to the first record so the caller reads the set from the start rather than from the
    // last appended row.
    records.first();
    return records;
}

server::DataSet empty(const QList<FieldDef> &fields)
{
    // The field list is still set, so a caller that finds nothing returns the expected columns
    // with no rows.
    server::DataSet records;
    records.setFields(fields);
    return records;
}

// "YES" at the end of a selector ("YES", "VARNOLENYES") asks for archived data.
bool archiveSelector(const QString &selector)
{
    // Surrounding spaces and case are ignored: " yes " and "VARNOLENYES" ask for archived data,
    // while "NO" and an empty text do not.
    return selector.trimmed().endsWith(u"YES", Qt::CaseInsensitive);
}

// The bids view: the template's columns and the fields the view needs besides them.
class BidsView
{
public:
    // Template columns come first, in template order, then the extra fields; addField skips any
    // name already present, so a template column and an extra with the same name appear once, at
    // the template's position.
    explicit BidsView(Database &db) : m_columns(loadViewTemplate(db, BidsViewTemplate))
    {
        for (const ViewColumn &column : m_columns)
            addField(column.name);
        // These fields are always present whatever the template holds, since append() and the
        // client read the lot's ids and names from them.
        for (const QString &extra : {u"ID_GOOD"_s, u"ADD_GOOD"_s, u"ID_TRADER"_s, u"ID_STAT_GROUP"_s, u"ID_SESSION"_s,
                                     u"PRECISION"_s, u"NAME_FCLIENT"_s, u"PRICE_WITHOUT_NDS"_s, u"ACT"_s,
                                     u"NAME_CLIENT"_s, u"NAME_GOOD"_s, u"REASON_REJECTION"_s})
            addField(extra);
    }

    const QList<ViewColumn> &columns() const { return m_columns; }

    // The set is flat: each lot is followed directly by its sub-lots, e.g. a lot with two sub-lots
    // yields three records in the order lot, sub-lot, sub-lot. Sub-lots of sub-lots are not
    // visited.
    server::DataSet records(const QList<StoredLot> &lots) const
    {
        server::DataSet records;
        records.setFields(m_fields);
        for (const StoredLot &lot : lots) {
            append(records, lot);
            for (const StoredLot &subLot : lot.subLots)
                append(records, subLot);
        }
        records.first();
        return records;
    }

private:
    // Names here become four-place decimal columns and names in IdColumns become integers; the
    // lookups in addField compare case-sensitively, unlike its duplicate check.
    static constexpr std::array<QStringView, 7> NumberColumns {u"START_PRICE", u"LOT_VALUE", u"SUM_NDS",
                                                               u"PRICE_WITH_NDS", u"PRICE_QUOTA",
                                                               u"START_RATE_BONUS_DISCOUNT", u"PRICE_WITHOUT_NDS"};
    static constexpr std::array<QStringView, 6> IdColumns {u"ID_GOOD", u"ADD_GOOD", u"ID_TRADER",
                                                           u"ID_STAT_GROUP", u"ID_SESSION", u"PRECISION"};

    // A name spelled differently in case from these upper-case constants is still caught as a
    // duplicate, but keeps the first spelling and is typed as a plain string.
    void addField(const QString &name)
    {
        for (const FieldDef &existing : std::as_const(m_fields)) {
            if (existing.name.compare(name, Qt::CaseInsensitive) == 0)
                return;
        }
        if (std::find(NumberColumns.begin(), NumberColumns.end(), name) != NumberColumns.end())
            m_fields.append(decimal(name, BidAmountScale));
        else if (std::find(IdColumns.begin(), IdColumns.end(), name) != IdColumns.end())
            m_fields.append(field(name, FieldType::Integer));
        else if (name == u"NAME_GOOD")
            m_fields.append(wideText(name));
        else if (name == u"REASON_REJECTION")
            m_fields.append(wideMemo(name));
        else
            m_fields.append(field(name, FieldType::String));
    }

    void append(server::DataSet &records, const StoredLot &row) const
    {
        const qsizetype record = records.appendRecord();
        for (int i = 0; i < m_fields.size(); ++i) {
            const FieldDef &def = m_fields.at(i);
            QVariant value;
            // Id fields come from the lot's typed members; PRECISION is read from the stored text
            // and falls back to 2 when absent or not a whole number; other decimal fields are
            // formatted to their scale, and the rest pass on as the view's text.
            if (def.name == u"ID_GOOD")
                value = row.idGood;
            else if (def.name == u"ADD_GOOD")
                value = row.addGood;
            else if (def.name == u"ID_TRADER")
                value = row.trader;
            else if (def.name == u"ID_STAT_GROUP")
                value = row.statGroup;
            else if (def.name == u"ID_SESSION")
                value = row.session;
            else if (def.name == u"PRECISION")
                value = parseWholeNumber(row.value(u"PRECISION")).value_or(2);
            else if (def.type == FieldType::Bcd)
                value = fixedPointOrNull(viewText(row, def.name), def.decimals);
            else
                value = viewText(row, def.name);
            // Values are placed by column index, which matches m_fields because the loop walks
            // that same list.
            records.setValue(record, i, value);
        }
    }

    QList<ViewColumn> m_columns;
    QList<FieldDef> m_fields;
};

// One row of the deposit table: the firm id, whether it is a broker's client rather than the
// asking firm itself, and the name and registration number shown in the table.
struct DepositParticipant
{
    int firm = 0;
    bool client = false;
    QString name;
    QString regNumber;
};

// Holds only references to the database and the lot store; the providers built from it keep copies
// of it, so both objects must outlive every provider.
class Catalog
{
public:
    Catalog(Database &db, LotStore &lots) : m_db(db), m_lots(lots) { }

    QList<Provider> providers();

private:
    ProviderOutput sessions(const ProviderInput &in);
    ProviderOutput view(const ProviderInput &in);
    ProviderOutput bidDetails(const ProviderInput &in);
    ProviderOutput participantDetails(const ProviderInput &in);
    ProviderOutput classifierName(const ProviderInput &in);
    ProviderOutput deleteLot(const ProviderInput &in);
    ProviderOutput editLot(const ProviderInput &in);
    ProviderOutput paymentMoments(const ProviderInput &in);
    ProviderOutput storedPaymentTerms(const ProviderInput &in);
    ProviderOutput deposits(const ProviderInput &in);

    Database &m_db;
    LotStore &m_lots;
};

QList<Provider> Catalog::providers()
{
    // The catalog goes away after this; the providers keep copies of what they need.
    Database *db = &m_db;
    // Makes a provider function from a column list, a statement and the names of the inputs to
    // bind. Every bind is read with integer(), in the order listed, so it must match the order of
    // the placeholders, and a text parameter cannot be bound this way.
    const auto sql = [db](QList<FieldDef> fields, QString statement, QList<QString> binds) {
        return [db, fields = std::move(fields), statement = std::move(statement),
                binds = std::move(binds)](const ProviderInput &in) {
            QVariantList values;
            for (const QString &name : binds)
                values.append(in.integer(name));
            return ProviderOutput {query(*db, fields, statement, values), {}};
        };
    };
    // Wraps a member function as a provider: the lambda copies the Catalog, whose members are
    // references, so every copy reaches the same Database and LotStore; it is mutable because the
    // member functions are not const.
    const auto member = [this](ProviderOutput (Catalog::*method)(const ProviderInput &)) {
        return [catalog = *this, method](const ProviderInput &in) mutable { return (catalog.*method)(in); };
    };

    // Each entry gives the provider's name, its declared parameters, a flag and the function. In
    // firm_branch_OP the first two binds check that the trader belongs to the firm, and the third
    // picks the firm whose branches are listed, allowed only when it is that firm or one of its
    // broker clients.
    return {
        {u"sessions_OP"_s, {in(u"vFromOff"_s, DataType::String), cursor(u"vpCursor"_s)}, true, member(&Catalog::sessions)},
        {u"firm_name_OP"_s,
         {in(u"id_firm"_s, DataType::Integer), in(u"id_trader"_s, DataType::Integer)},
         true,
         sql({field(u"fio"_s, FieldType::String), field(u"trader_reg_num"_s, FieldType::String),
              field(u"name_sh"_s, FieldType::String), field(u"reg_number"_s, FieldType::String),
              field(u"id_firm_type"_s, FieldType::Integer), field(u"id_firm"_s, FieldType::Integer),
              field(u"id_trader"_s, FieldType::Integer)},
             u"SELECT t.fio, t.trader_reg_num, f.name_sh, f.reg_number, f.id_firm_type, f.id_firm, t.id_trader "
             "FROM trader t JOIN firm f ON f.id_firm = t.id_firm WHERE f.id_firm = ? AND t.id_trader = ?"_s,
             {u"id_firm"_s, u"id_trader"_s})},
        // "id_session" carries the broker firm: the client asks with its firm's id there.
        {u"client_power_OP"_s,
         {in(u"id_trader"_s, DataType::Integer), in(u"id_session"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         sql({field(u"CLIENT_NAME_SHORT"_s, FieldType::String), field(u"CLIENT_REGNUM"_s, FieldType::String),
              field(u"ID_CLIENT"_s, FieldType::Integer)},
             u"SELECT f.name_sh, f.reg_number, f.id_firm FROM broker_client b "
             "JOIN firm f ON f.id_firm = b.id_client_firm "
             "JOIN trader t ON t.id_firm = b.id_broker_firm "
             "WHERE t.id_trader = ? AND b.id_broker_firm = ? ORDER BY f.name_sh"_s,
             {u"id_trader"_s, u"id_session"_s})},
        {u"firm_branch_OP"_s,
         {in(u"id_trader"_s, DataType::Integer), in(u"id_firm"_s, DataType::Integer),
          in(u"id_firm_client"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         sql({field(u"NAME_SHORT"_s, FieldType::String), field(u"id_firm_branch"_s, FieldType::Integer),
              field(u"REG_NUMBER"_s, FieldType::String)},
             u"SELECT b.name_short, b.id_firm_branch, b.reg_number FROM firm_branch b "
             "JOIN trader t ON t.id_trader = ? AND t.id_firm = ? "
             "WHERE b.id_firm = ? AND (b.id_firm = t.id_firm OR EXISTS (SELECT 1 FROM broker_client c "
             "WHERE c.id_broker_firm = t.id_firm AND c.id_client_firm = b.id_firm)) ORDER BY b.id_firm_branch"_s,
             {u"id_trader"_s, u"id_firm"_s, u"id_firm_client"_s})},
        {u"opGetClientToBrokerAgreements"_s,
         {in(u"reg_number"_s, DataType::String), in(u"id_firm"_s, DataType::Integer)},
         true,
         [db](const ProviderInput &in) {
             // Written out instead of going through sql() because its first bind is the text
             // registration number, which sql() would read as an integer.
             return ProviderOutput {query(*db,
                                          {field(u"id_docum_inventory"_s, FieldType::Integer),
                                           field(u"number"_s, FieldType::String)},
                                          u"SELECT a.id_docum_inventory, a.number FROM agreement a "
                                          "JOIN firm c ON c.id_firm = a.id_client_firm "
                                          "WHERE c.reg_number = ? AND a.id_broker_firm = ? ORDER BY a.id_agreement"_s,
                                          {in.text(u"reg_number"), in.integer(u"id_firm")}),
                                    {}};
         }},
        // The market type is part of the request, but every market shares the templates.
        {u"odpUniTemplate"_s,
         {in(u"id_bid_type"_s, DataType::Integer), in(u"id_type_market"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         sql({field(u"field_number"_s, FieldType::Integer), wideText(u"name_header"_s),
              field(u"name"_s, FieldType::String), field(u"visibility"_s, FieldType::Integer),
              field(u"FIELD_WIDTH"_s, FieldType::Integer), field(u"editor_type"_s, FieldType::Integer),
              field(u"readonly"_s, FieldType::Integer), field(u"txt_edit_length"_s, FieldType::Integer),
              wideMemo(u"edit_mask"_s), field(u"field_deps"_s, FieldType::Integer),
              field(u"not_copy"_s, FieldType::Integer), field(u"id"_s, FieldType::Integer),
              field(u"count_when_collapsing"_s, FieldType::String), field(u"get_precision"_s, FieldType::String),
              field(u"id_dict_number"_s, FieldType::Integer)},
             u"SELECT field_number, name_header, name, visibility, field_width, editor_type, readonly, txt_edit_length, "
             "edit_mask, field_deps, not_copy, id, count_when_collapsing, get_precision, id_dict_number "
             "FROM bid_template WHERE id_bid_type = ? ORDER BY field_number"_s,
             {u"id_bid_type"_s})},
        {u"odpUniViewTemplate"_s,
         {in(u"one"_s, DataType::Integer)},
         true,
         sql({field(u"column_position"_s, FieldType::Integer), field(u"name_header"_s, FieldType::String),
              field(u"name"_s, FieldType::String), field(u"visibility"_s, FieldType::Integer),
              field(u"FIELD_WIDTH"_s, FieldType::Integer), field(u"NAME_CORRESPOND_FIELD"_s, FieldType::String),
              field(u"client_grid_number"_s, FieldType::Integer)},
             u"SELECT column_position, name_header, name, visibility, field_width, name_correspond_field, "
             "client_grid_number FROM view_template WHERE id_view_template = ? ORDER BY column_position"_s,
             {u"one"_s})},
        {u"odpViewN"_s,
         {in(u"VSPARAMS"_s, DataType::String), in(u"vsFromOff"_s, DataType::String), in(u"VNFIRST"_s, DataType::Integer),
          in(u"VNLAST"_s, DataType::Integer), cursor(u"VpCursor"_s), out(u"VsRetStr"_s, DataType::String)},
         true,
         member(&Catalog::view)},
        {u"opGetVgDataTemplate"_s,
         {in(u"VNIDGOOD"_s, DataType::Integer), in(u"VNIDSESSION"_s, DataType::Integer),
          in(u"vsFromOff"_s, DataType::String), cursor(u"VpCursor"_s), out(u"VsRetStr"_s, DataType::String)},
         true,
         member(&Catalog::bidDetails)},
        {u"odpGetVgFirmData"_s,
         {in(u"VNIDGOOD"_s, DataType::Integer), in(u"VNIDSESSION"_s, DataType::Integer),
          in(u"vsFromOff"_s, DataType::String), cursor(u"VpCursor"_s), out(u"VsRetStr"_s, DataType::String)},
         true,
         member(&Catalog::participantDetails)},
        {u"opGetNameOkrb"_s,
         {in(u"viIdGood"_s, DataType::Integer), in(u"vsFromOff"_s, DataType::String), cursor(u"vpCursor"_s)},
         true,
         member(&Catalog::classifierName)},
        {u"odpDelLot"_s,
         {in(u"VNIDGOOD"_s, DataType::Integer), in(u"VNIDGROUP"_s, DataType::Integer), in(u"VNIDSEL"_s, DataType::Integer),
          in(u"VSIDU"_s, DataType::String), in(u"VSSESSIONKEY"_s, DataType::String), out(u"VsRetStr"_s, DataType::String),
          out(u"VNRET"_s, DataType::Integer)},
         false,
         member(&Catalog::deleteLot)},
        {u"odpGetDBEditLot"_s,
         {in(u"VSIDGOOD"_s, DataType::String), in(u"VSADDGOOD"_s, DataType::String), in(u"VSISMYLOT"_s, DataType::String),
          in(u"VSFROMOFF"_s, DataType::String), cursor(u"vpCursor"_s), out(u"vsRetStr"_s, DataType::String)},
         true,
         member(&Catalog::editLot)},
        {u"usl_opl_moment_OP"_s,
         {in(u"viIdBidType"_s, DataType::Integer), in(u"vsPercent"_s, DataType::String),
          in(u"vsVolume"_s, DataType::String), in(u"viIdPrep"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         member(&Catalog::paymentMoments)},
        {u"usl_opl_volms_OP"_s,
         {},
         true,
         sql({field(u"id_volume"_s, FieldType::Integer), field(u"volume_desc"_s, FieldType::String)},
             u"SELECT id_volume, volume_desc FROM payment_volume ORDER BY id_volume"_s, {})},
        {u"get_usl_opl_db_OP"_s,
         {in(u"viIdGood"_s, DataType::Integer), in(u"vFromOFF"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         member(&Catalog::storedPaymentTerms)},
        {u"opGetDelivMethod"_s,
         {cursor(u"vpCursor"_s)},
         true,
         sql({field(u"id_deliv_method"_s, FieldType::Integer), field(u"name_deliv_method"_s, FieldType::String)},
             u"SELECT id_deliv_method, name_deliv_method FROM deliv_method ORDER BY sort"_s, {})},
        {u"term_OP"_s,
         {in(u"viIdDelivMethod"_s, DataType::Integer), cursor(u"vpCursor"_s)},
         true,
         sql({field(u"id_term"_s, FieldType::Integer), wideText(u"term"_s)},
             u"SELECT id_term, term FROM deliv_term WHERE id_deliv_method = ? ORDER BY sort"_s,
             {u"viIdDelivMethod"_s})},
        {u"opConvertCurrency"_s,
         {in(u"vCurrencyFrom"_s, DataType::Integer), in(u"vCurrencyTo"_s, DataType::Integer),
          in(u"vsNumber"_s, DataType::String), out(u"vnResult"_s, DataType::String)},
         false,
         [db](const ProviderInput &in) {
             // Only an output value, no records; a bad amount or an unknown currency code makes
             // convertCurrency throw a UserError, which passes out of the provider unchanged.
             ProviderOutput output;
             output.values.insert(u"vnResult"_s, convertCurrency(*db, in.integer(u"vCurrencyFrom"),
                                                                 in.integer(u"vCurrencyTo"), in.text(u"vsNumber")));
             return output;
         }},
        {u"opGetDepositInfo"_s,
         {in(u"viIdSession"_s, DataType::Integer), in(u"viIdTrader"_s, DataType::Integer),
          in(u"viIdFirm"_s, DataType::Integer), in(u"vsIdNaprav"_s, DataType::String),
          out(u"vsDepositSumMin"_s, DataType::String), cursor(u"vpCursor"_s)},
         true,
         member(&Catalog::deposits)},
    };
}

ProviderOutput Catalog::sessions(const ProviderInput &in)
{
    // The selector decides which sessions are listed: archived ones when it ends in "YES", current
    // ones otherwise.
    const bool archive = archiveSelector(in.text(u"vFromOff"));
    const QList<FieldDef> fields {field(u"ID_SESSION"_s, FieldType::Integer),   wideText(u"NAME_SESSION"_s),
                                  field(u"TIME_BEGIN"_s, FieldType::DateTime),  field(u"ID_TYPE_MARKET"_s, FieldType::Integer),
                                  field(u"ID_SESSION_STAGE"_s, FieldType::Integer), wideText(u"NAME_SESSION_STAGE"_s),
                                  field(u"CUR_DATE"_s, FieldType::DateTime),    field(u"ID_SESSION_TYPE"_s, FieldType::Integer)};
    // Since the WHERE clause keeps one archive state, only one branch of the CASE applies per
    // call: archived sessions come newest id first (7, 5, 3), current ones oldest id first (3, 5,
    // 7).
    return {query(m_db, fields,
                  u"SELECT s.id_session, s.name_session, s.time_begin, s.id_type_market, s.id_session_stage, "
                  "st.name_session_stage, s.cur_date, s.id_session_type FROM trade_session s "
                  "JOIN session_stage st ON st.id_session_stage = s.id_session_stage "
                  "WHERE s.archived = ? ORDER BY CASE WHEN s.archived = 1 THEN -s.id_session ELSE s.id_session END"_s,
                  {archive ? 1 : 0}),
            {}};
}

ProviderOutput Catalog::view(const ProviderInput &in)
{
    // The view template is loaded again on each call, so a change to it shows in the next request.
    const BidsView bidsView(m_db);
    // The parameter text is read against the template's columns; the page then holds the lots
    // between VNFIRST and VNLAST, and its message goes back in VsRetStr.
    const ViewSelection selection = parseViewParams(in.text(u"VSPARAMS"), bidsView.columns());
    const ViewPage page = m_lots.view(selection, archiveSelector(in.text(u"vsFromOff")), in.integer(u"VNFIRST"),
                                      in.integer(u"VNLAST"));
    ProviderOutput output {bidsView.records(page.lots), {}};
    output.values.insert(u"VsRetStr"_s, page.message);
    return output;
}

ProviderOutput Catalog::bidDetails(const ProviderInput &in)
{
    const QList<FieldDef> fields {field(u"NAME"_s, FieldType::String), wideText(u"NAME_HEADER"_s),
                                  wideMemo(u"FIELD_DATA"_s)};
    // A lot found in a different session from the one asked for is treated as not found, returning
    // the columns with no rows and the message.
    const auto lot = m_lots.find(in.integer(u"VNIDGOOD"), archiveSelector(in.text(u"vsFromOff")));
    ProviderOutput output {empty(fields), {}};
    if (!lot || lot->session != in.integer(u"VNIDSESSION")) {
        output.values.insert(u"VsRetStr"_s, u"Заявка не найдена."_s);
        return output;
    }
    // The fields the editor shows, in its order: the client computes amounts from the
    // quantity, price and VAT rate that come before them.
    const BidTemplate tpl = loadBidTemplate(m_db, lot->statGroup);
    // One record per visible template field in template order: its name upper-cased, its caption
    // and the lot's text for it; hidden fields are skipped.
    for (const TemplateField &f : tpl.fields()) {
        if (!f.visible)
            continue;
        const qsizetype record = output.records.appendRecord();
        output.records.setValue(record, 0, f.name.toUpper());
        output.records.setValue(record, 1, f.caption());
        output.records.setValue(record, 2, viewText(*lot, f.name));
    }
    output.records.first();
    output.values.insert(u"VsRetStr"_s, QString());
    return output;
}

ProviderOutput Catalog::participantDetails(const ProviderInput &in)
{
    const QList<FieldDef> fields {wideText(u"FIRM_NAME"_s),   field(u"FIRM_REG_NUMBER"_s, FieldType::String),
                                  wideText(u"CLIENT_NAME"_s), field(u"CLIENT_REG_NUMBER"_s, FieldType::String),
                                  wideText(u"BRANCH_NAME"_s), field(u"BRANCH_REG_NUMBER"_s, FieldType::String)};
    // The same lot and session check as bidDetails guards the query, which then runs on the lot's
    // own id.
    const auto lot = m_lots.find(in.integer(u"VNIDGOOD"), archiveSelector(in.text(u"vsFromOff")));
    if (!lot || lot->session != in.integer(u"VNIDSESSION"))
        return {empty(fields), {{u"VsRetStr"_s, u"Заявка не найдена."_s}}};
    // The LEFT JOINs keep the row for a lot with no client firm or branch; those columns then come
    // back null.
    return {query(m_db, fields,
                  u"SELECT f.name_sh, f.reg_number, c.name_sh, c.reg_number, b.name_short, b.reg_number "
                  "FROM lot l JOIN firm f ON f.id_firm = l.id_firm "
                  "LEFT JOIN firm c ON c.id_firm = l.id_client_firm "
                  "LEFT JOIN firm_branch b ON b.id_firm_branch = l.id_firm_branch WHERE l.id_good = ?"_s,
                  {lot->idGood}),
            {{u"VsRetStr"_s, QString()}}};
}

ProviderOutput Catalog::classifierName(const ProviderInput &in)
{
    const QList<FieldDef> fields {field(u"name_okrb"_s, FieldType::String)};
    // Unlike the bid providers, there is no session check; a missing lot gives the column with no
    // rows and no message.
    const auto lot = m_lots.find(in.integer(u"viIdGood"), archiveSelector(in.text(u"vsFromOff")));
    if (!lot)
        return {empty(fields), {}};
    // The lot's ID_OKRB text, trimmed, is the code searched; a code with no match gives no rows.
    return {query(m_db, fields, u"SELECT name FROM okrb WHERE code = ?"_s, {lot->value(u"ID_OKRB").trimmed()}), {}};
}

ProviderOutput Catalog::deleteLot(const ProviderInput &in)
{
    // All checks and the deletion happen in the lot store; its result code and message go out as
    // VNRET and VsRetStr, with no records.
    const DeleteLotOutcome outcome = m_lots.deleteLot(in.integer(u"VNIDGOOD"), in.integer(u"VNIDGROUP"),
                                                      in.integer(u"VNIDSEL"), in.text(u"VSIDU"),
                                                      in.text(u"VSSESSIONKEY"));
    return {server::DataSet(), {{u"VNRET"_s, outcome.code}, {u"VsRetStr"_s, outcome.message}}};
}

ProviderOutput Catalog::editLot(const ProviderInput &in)
{
    const QList<FieldDef> fields {field(u"field_number"_s, FieldType::Integer), wideMemo(u"field_data"_s),
                                  field(u"code_nsi"_s, FieldType::String)};
    // The archive view sends "OFF" here; the other archive selectors mean the same.
    const QString fromOff = in.text(u"VSFROMOFF").trimmed();
    // Either "OFF" or any selector ending in "YES" opens the archive; anything else reads current
    // lots.
    const bool archive = fromOff.compare(u"OFF", Qt::CaseInsensitive) == 0 || archiveSelector(fromOff);
    bool ok = false;
    // The id comes as text; if it is not a whole number, no lookup happens and the lot counts as
    // not found.
    const int idGood = in.text(u"VSIDGOOD").trimmed().toInt(&ok);
    const auto lot = ok ? m_lots.find(idGood, archive) : std::nullopt;
    ProviderOutput output {empty(fields), {}};
    // Only a main lot, whose addGood is -1, can be opened here; a sub-lot's id gets the not-found
    // message.
    if (!lot || lot->addGood != -1) {
        output.values.insert(u"vsRetStr"_s, u"Лот не найден."_s);
        return output;
    }

    // Each row comes back as pairs of neighbouring fields (value and code) from the first
    // field on, leaving out the last six, which the client fills from its own context.
    const BidTemplate tpl = loadBidTemplate(m_db, lot->statGroup);
    // Integer division gives whole pairs: 20 fields give 7 pairs covering fields 0 to 13, and 21
    // fields give 7 too. Six fields or fewer give zero or a negative count, so no rows come back.
    const qsizetype pairs = (tpl.size() - 6) / 2;
    // Only the text "1" after trimming counts as the asker's own lot; anything else hides the lot
    // number below.
    const bool ownLot = in.text(u"VSISMYLOT").trimmed() == u"1";
    QList<StoredLot> rows {*lot};
    // Any non-empty VSADDGOOD adds the sub-lots after the main lot; its value is not otherwise
    // used.
    if (!in.text(u"VSADDGOOD").trimmed().isEmpty())
        rows.append(lot->subLots);
    for (const StoredLot &row : std::as_const(rows)) {
        for (qsizetype k = 0; k < pairs; ++k) {
            const TemplateField &valueField = tpl.at(2 * k);
            const TemplateField &codeField = tpl.at(2 * k + 1);
            QString data = row.value(valueField.name);
            // Amounts are sent with a dot: a stored "12,50" goes out as "12.50"; codes are left as
            // stored.
            if (valueField.isAmount())
                data.replace(u',', u'.');
            // For someone else's lot, the lot number is blanked whether it sits in the value or
            // the code position of a pair.
            if (!ownLot && valueField.name.compare(u"num_lot", Qt::CaseInsensitive) == 0)
                data.clear();
            QString code = row.value(codeField.name);
            if (!ownLot && codeField.name.compare(u"num_lot", Qt::CaseInsensitive) == 0)
                code.clear();
            const qsizetype record = output.records.appendRecord();
            // Each record carries the value field's template number, so the client places data and
            // code by number rather than by row order.
            output.records.setValue(record, 0, valueField.fieldNumber);
            output.records.setValue(record, 1, data);
            output.records.setValue(record, 2, code);
        }
    }
    output.records.first();
    output.values.insert(u"vsRetStr"_s, QString());
    return output;
}

// Prepayment moments when viIdPrep is 0, else the deferral moments that go with the chosen
// prepayment moment; vsPercent is the prepayment kind (1 full, 2 part, 3 none).
ProviderOutput Catalog::paymentMoments(const ProviderInput &in)
{
    const int prepaymentMoment = in.integer(u"viIdPrep");
    const QString kind = in.text(u"vsPercent").trimmed();
    const QList<FieldDef> fields {field(u"id_moment"_s, FieldType::Integer), wideMemo(u"moment"_s)};
    // The length check is needed because QString::contains accepts an empty text and the
    // substrings "12" and "23"; only one of the three digits passes.
    if (kind.size() != 1 || !u"123"_s.contains(kind))
        return {empty(fields), {}};
    const QString fixedDate = u"%указанную%"_s;
    // viIdPrep 0 selects prepayment rows, where m.deferral = 0 satisfies the OR. Otherwise
    // deferral rows are listed, all of them unless the chosen prepayment moment matches the
    // pattern, in which case only deferral moments matching it too. instr makes a kinds text such
    // as "13" match both "1" and "3".
    return {query(m_db, fields,
                  u"SELECT m.id_moment, m.moment FROM payment_moment m WHERE m.deferral = ? AND instr(m.kinds, ?) > 0 "
                  "AND (m.deferral = 0 OR NOT EXISTS (SELECT 1 FROM payment_moment p WHERE p.id_moment = ? "
                  "AND p.moment LIKE ?) OR m.moment LIKE ?) ORDER BY m.sort"_s,
                  {prepaymentMoment == 0 ? 0 : 1, kind, prepaymentMoment, fixedDate, fixedDate}),
            {}};
}

ProviderOutput Catalog::storedPaymentTerms(const ProviderInput &in)
{
    const QList<FieldDef> fields {
        field(u"id_good"_s, FieldType::Integer),         field(u"deliveries"_s, FieldType::Integer),
        field(u"prepayment"_s, FieldType::Integer),      field(u"prepayment_term"_s, FieldType::Integer),
        field(u"prepayment_moment"_s, FieldType::Integer), field(u"prepayment_day"_s, FieldType::Integer),
        field(u"deferred_1"_s, FieldType::Integer),      field(u"deferred_term_1"_s, FieldType::Integer),
        field(u"deferred_2"_s, FieldType::Integer),      field(u"deferred_term_2"_s, FieldType::Integer),
        field(u"deferred_moment"_s, FieldType::Integer), field(u"deferred_day"_s, FieldType::Integer),
        field(u"prepayment_date"_s, FieldType::String),  field(u"deferred_date"_s, FieldType::String)};
    // Only vFromOFF equal to 1 reads archived sessions; a lot whose session is in the other state
    // gives no row.
    return {query(m_db, fields,
                  u"SELECT p.id_good, p.deliveries, p.prepayment, p.prepayment_term, p.prepayment_moment, "
                  "p.prepayment_day, p.deferred_1, p.deferred_term_1, p.deferred_2, p.deferred_term_2, "
                  "p.deferred_moment, p.deferred_day, p.prepayment_date, p.deferred_date FROM lot_payment p "
                  "JOIN lot l ON l.id_good = p.id_good JOIN trade_session s ON s.id_session = l.id_session "
                  "WHERE p.id_good = ? AND s.archived = ?"_s,
                  {in.integer(u"viIdGood"), in.integer(u"vFromOFF") == 1 ? 1 : 0}),
            {}};
}

// The deposit a session requires from the firm, or from each client of a broker: a share of
// the value of its bids in the direction asked for, at least the session's minimum.
ProviderOutput Catalog::deposits(const ProviderInput &in)
{
    const QList<FieldDef> fields {field(u"num"_s, FieldType::Integer),     wideText(u"name_sh"_s),
                                  field(u"name_client"_s, FieldType::String), decimal(u"min_deposit"_s, DepositScale),
                                  decimal(u"requiredDeposit"_s, DepositScale), decimal(u"free_deposit"_s, DepositScale),
                                  decimal(u"lock_deposit"_s, DepositScale),          field(u"name_eng"_s, FieldType::String),
                                  field(u"precision"_s, FieldType::Integer), field(u"deposit_type"_s, FieldType::Integer)};
    // Session and firm are bound to the rule, participant and lot queries below.
    const int session = in.integer(u"viIdSession");
    const int firm = in.integer(u"viIdFirm");
    // The direction is compared as text with the lot's stored ID_NAPRAV value: "1" picks the first
    // text, any other value, empty included, the second.
    const QString direction = in.text(u"vsIdNaprav").trimmed() == u"1" ? u"покупка"_s : u"продажа"_s;

    QSqlQuery rule = m_db.exec(u"SELECT r.min_deposit, r.percent, c.code_alpha, c.precision, c.rate FROM deposit_rule r "
                               "JOIN currency c ON c.code_num = r.code_currency WHERE r.id_session = ?"_s,
                               {session});
    // Only the first rule row of the session is used; a session with no rule returns the columns
    // without rows and an empty minimum.
    if (!rule.next())
        return {empty(fields), {{u"vsDepositSumMin"_s, QString()}}};
    const double minimum = rule.value(0).toDouble();
    const double percent = rule.value(1).toDouble();
    const QString currency = rule.value(2).toString();
    const int precision = rule.value(3).toInt();
    // The rate is the session currency's; lot values are converted into that currency below.
    const double rate = rule.value(4).toDouble();

    QList<DepositParticipant> participants;
    // The firm itself, flagged 0, plus every broker client of the firm that also has an agreement
    // with it, flagged 1.
    QSqlQuery people = m_db.exec(u"SELECT f.id_firm, 0, f.name_sh, f.reg_number FROM firm f WHERE f.id_firm = ? "
                                 "UNION ALL SELECT c.id_firm, 1, c.name_sh, c.reg_number FROM broker_client b "
                                 "JOIN firm c ON c.id_firm = b.id_client_firm WHERE b.id_broker_firm = ? "
                                 "AND EXISTS (SELECT 1 FROM agreement a WHERE a.id_broker_firm = b.id_broker_firm "
                                 "AND a.id_client_firm = c.id_firm)"_s,
                                 {firm, firm});
    // The flag column becomes `client`; each participant then gets its own row in the table.
    while (people.next())
        participants.append({people.value(0).toInt(), people.value(1).toInt() != 0, people.value(2).toString(),
                             people.value(3).toString()});

    server::DataSet records = empty(fields);
    double totalRequired = 0;
    double totalPaid = 0;
    for (const DepositParticipant &p : std::as_const(participants)) {
        // Rows of accepted lots (sub-lots included) whose lot goes in the asked direction.
        QSqlQuery amounts = m_db.exec(
            u"SELECT a.value, c.rate FROM lot l "
            "JOIN lot_value a ON a.id_good = l.id_good AND upper(a.name) = 'PRICE_WITH_NDS' "
            "JOIN lot_value v ON v.id_good = l.id_good AND upper(v.name) = 'VAL_NAME_ENG' "
            "JOIN currency c ON c.code_alpha = v.value "
            "JOIN lot_value d ON d.id_good = CASE WHEN l.add_good = -1 THEN l.id_good ELSE l.add_good END "
            "AND upper(d.name) = 'ID_NAPRAV' "
            "WHERE l.id_session = ? AND l.status = 1 AND d.value = ? "
            "AND CASE WHEN ? THEN l.id_client_firm = ? ELSE l.id_firm = ? AND l.id_client_firm IS NULL END"_s,
            {session, direction, p.client ? 1 : 0, p.firm, p.firm});
        // Each lot value is converted into the session currency: a price of 1000 in a currency of
        // rate 2, with a session rate of 4, adds 500. An unreadable price adds 0.
        double value = 0;
        while (amounts.next())
            value += parseNumber(amounts.value(0).toString()).value_or(0) * amounts.value(1).toDouble() / rate;
        // The share is rounded to the currency's precision before the minimum applies: 500 at 10
        // percent gives 50, and a minimum of 100 raises it to 100. Clients are held to the same
        // minimum.
        const double required = qMax(minimum, roundTo(value * percent / 100, precision));
        const double paid = m_db.scalar(u"SELECT paid FROM deposit_account WHERE id_firm = ? AND id_session = ?"_s,
                                        {p.firm, session})
                                .toDouble();
        // Locked is what the required deposit takes from the payment: with 100 required, a payment
        // of 80 locks 80 and frees 0, while 150 locks 100 and frees 50.
        const double locked = qMin(paid, required);
        totalRequired += required;
        totalPaid += paid;

        const qsizetype record = records.appendRecord();
        // Rows are numbered from 1 in the order they were appended.
        records.setValue(record, 0, int(record + 1));
        records.setValue(record, 1, p.name);
        records.setValue(record, 2, p.regNumber);
        // The minimum is shown only on the firm's own row; client rows leave it null.
        records.setValue(record, 3, p.client ? QVariant() : fixedPoint(minimum, DepositScale));
        records.setValue(record, 4, fixedPoint(required, DepositScale));
        records.setValue(record, 5, fixedPoint(roundTo(paid - locked, precision), DepositScale));
        records.setValue(record, 6, fixedPoint(locked, DepositScale));
        records.setValue(record, 7, currency);
        records.setValue(record, 8, precision);
        // Type 1 marks participant rows; the summary row below uses type 2.
        records.setValue(record, 9, 1);
    }
    // A summary line of another type, which the deposit window leaves out.
    const qsizetype total = records.appendRecord();
    records.setValue(total, 0, int(total + 1));
    records.setValue(total, 1, u"Итого"_s);
    records.setValue(total, 4, fixedPoint(totalRequired, DepositScale));
    // The free total nets all payments against all requirements instead of adding the rows' free
    // amounts: rows paying 150 for 100 and 0 for 100 show 50 and 0 free, but the total shows
    // max(0, 150 - 200) = 0.
    records.setValue(total, 5, fixedPoint(roundTo(qMax(0.0, totalPaid - totalRequired), precision), DepositScale));
    records.setValue(total, 7, currency);
    records.setValue(total, 8, precision);
    records.setValue(total, 9, 2);
    records.first();
    // The minimum also goes out as text at the currency's precision.
    return {std::move(records), {{u"vsDepositSumMin"_s, numberText(minimum, precision)}}};
}

} // namespace

// Parameters are checked against the declaration before any provider reads them; the provider name
// is kept for error messages.
ProviderInput::ProviderInput(const QString &provider, const QList<ParamDecl> &declared, server::Params sent)
    : m_provider(provider), m_sent(std::move(sent))
{
    checkParamList(provider, declared, m_sent);
}

const server::Param &ProviderInput::param(QStringView name) const
{
    // A parameter that was not sent raises a UserError naming both the provider and the parameter,
    // so providers never see a missing value.
    const server::Param *p = m_sent.find(name);
    if (!p)
        throw platform::UserError(u"Провайдер %1: не передан параметр %2"_s.arg(m_provider, name));
    return *p;
}

int ProviderInput::integer(QStringView name) const
{
    // A null value reads as 0; otherwise the text is trimmed and must be a whole number, so " 42 "
    // gives 42 while "4.0" or an empty text raises a UserError quoting at most 40 characters.
    const QVariant &value = param(name).value;
    if (value.isNull())
        return 0;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (!ok)
        throw platform::UserError(u"Провайдер %1: параметр %2 должен быть целым числом, получено «%3»"_s
                                      .arg(m_provider, name, value.toString().left(40)));
    return number;
}

QString ProviderInput::text(QStringView name) const
{
    // A null value reads as an empty text; anything else is passed on as its text, untrimmed.
    const QVariant &value = param(name).value;
    return value.isNull() ? QString() : value.toString();
}

// Output and input-output parameters are listed in declared order. Cursor parameters get a null
// value, and any other name the provider did not set comes out as an empty QVariant.
server::Params Provider::outputs(const ProviderOutput &output) const
{
    server::Params result;
    for (const ParamDecl &decl : params) {
        if (decl.direction != ParamType::Output && decl.direction != ParamType::InputOutput)
            continue;
        const QVariant value = decl.type == DataType::Cursor ? QVariant() : output.values.value(decl.name);
        result.add(decl.name, decl.type, decl.direction, value);
    }
    return result;
}

// The temporary Catalog is discarded once the list is built; the providers keep references to db
// and lots, which must outlive this catalog.
ProviderCatalog::ProviderCatalog(Database &db, LotStore &lots) : m_providers(Catalog(db, lots).providers()) { }

// A linear search ignoring case that returns the first match; an unknown name gives nullptr.
const Provider *ProviderCatalog::find(QStringView name) const
{
    for (const Provider &provider : m_providers) {
        if (provider.name.compare(name, Qt::CaseInsensitive) == 0)
            return &provider;
    }
    return nullptr;
}

// Names come in the order the catalog declared them.
QStringList ProviderCatalog::names() const
{
    QStringList result;
    for (const Provider &provider : m_providers)
        result.append(provider.name);
    return result;
}

// Result is amount × source rate ÷ target rate, printed at the target currency's precision: 100
// from a rate of 3 into a rate of 1.5 gives 200.
QString convertCurrency(Database &db, int from, int to, const QString &amount)
{
    const auto value = parseNumber(amount);
    if (!value)
        throw platform::UserError(u"Неверная сумма для пересчета валюты: «%1»"_s.arg(amount.left(40)));
    // Both lookups run before either is checked; a missing source code is reported first, then a
    // missing target code, each by its number.
    QSqlQuery source = db.exec(u"SELECT rate FROM currency WHERE code_num = ?"_s, {from});
    QSqlQuery target = db.exec(u"SELECT rate, precision FROM currency WHERE code_num = ?"_s, {to});
    if (!source.next())
        throw platform::UserError(u"Не найден курс валюты %1"_s.arg(from));
    if (!target.next())
        throw platform::UserError(u"Не найден курс валюты %1"_s.arg(to));
    const int precision = target.value(1).toInt();
    return numberText(*value * source.value(0).toDouble() / target.value(0).toDouble(), precision);
}

} // namespace sim
