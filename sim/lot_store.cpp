/*
 * Keeps the lots that traders submit and reads them back for views. writeLot unpacks the flat
 * id/value array into one row per lot or sub-lot. checkLot validates the lot against the session
 * key, firm, trade session, goods and payment terms. storeLot then writes the rows, their field
 * values and the payment terms in one transaction, and m_resent turns a resubmitted lot into a
 * notice. deleteLot removes a lot and its sub-lots after checking the owner, check code and
 * session stage, while view, count, matching and find read lots through loadLots, which nests each
 * sub-lot under its lot.
 */
#include "sim/lot_store.h"

#include "sim/database.h"
#include "sim/fault_injection.h"
#include "sim/number_text.h"

#include <QDateTime>
#include <QLoggingCategory>

using namespace Qt::Literals::StringLiterals;

// Debug output for refusals, stores and deletions; only warnings show unless the category is
// enabled.
Q_LOGGING_CATEGORY(lcSimLots, "quarrel.sim.lots", QtWarningMsg)

namespace sim {

namespace {

// Values of lot.status. storeLot always writes StatusAccepted, and the rejected-bids view selects
// StatusRejected.
constexpr int StatusAccepted = 1;
constexpr int StatusRejected = 2;
// Payment terms by position: 0 is the delivery volume, 1 the prepayment and 5 the first deferral.
// Positions 0 to 10 are stored as integers, and 11 and 12 as trimmed texts.
constexpr qsizetype PaymentTermsSize = 13;

// Message set by matching, view and count when a valid selection finds no lot.
const QString NotFoundText = u"Заявки, удовлетворяющие условиям просмотра, не найдены."_s;

// One lot row as sent: values by template index.
using SentRow = QList<QString>;

// Empty text becomes SQL NULL; it is used for the two date terms.
QVariant nullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Text that parseWholeNumber rejects, empty text included, is stored as NULL rather than zero.
QVariant integerOrNull(const QString &text)
{
    const auto number = parseWholeNumber(text);
    return number ? QVariant(*number) : QVariant();
}

// The editor's own identifier of the lot row, before the exchange gives it one.
QString clientLotId(const BidTemplate &tpl, const SentRow &lot)
{
    // Empty when the template has no id_good field; otherwise the trimmed cell.
    const qsizetype index = tpl.indexOf(u"id_good");
    return index < 0 ? QString() : lot.at(index).trimmed();
}

// Row 0 is the lot itself and later rows are its sub-lots, so row 2 reads Подлот 2.
QString rowLabel(qsizetype row)
{
    return row == 0 ? u"Лот"_s : u"Подлот %1"_s.arg(row);
}

} // namespace

// Whose lot it is and where it goes, established while checking it.
struct LotOwner
{
    // Trader of the session key.
    int trader = 0;
    int firm = 0;
    // Firm of the broker's client; null when the firm submits for itself.
    QVariant clientFirm;
    // Branch id; null when the lot names no branch.
    QVariant branch;
    // The lot's id_session, and the market type of that session below.
    int session = 0;
    int market = 0;
};

// NUM_LOT, REASON_REJECTION and NAME_STAT_GROUP, matched without letter case, come from the lot
// row itself. Every other column is read from the row's field values.
QString viewText(const StoredLot &row, QStringView column)
{
    if (column.compare(u"NUM_LOT", Qt::CaseInsensitive) == 0)
        return row.numLot;
    if (column.compare(u"REASON_REJECTION", Qt::CaseInsensitive) == 0)
        return row.reason;
    if (column.compare(u"NAME_STAT_GROUP", Qt::CaseInsensitive) == 0)
        return row.groupName;
    return row.value(column);
}

std::optional<int> LotStore::traderForKey(const QString &sessionKey)
{
    // An empty key is refused without a query, and a key absent from session_key gives no trader.
    if (sessionKey.isEmpty())
        return std::nullopt;
    const QVariant trader = m_db.scalar(u"SELECT id_trader FROM session_key WHERE session_key = ?"_s, {sessionKey});
    return trader.isNull() ? std::nullopt : std::optional<int>(trader.toInt());
}

WriteLotOutcome LotStore::writeLot(const WriteLotRequest &request)
{
    // Shape errors in the arrays return false with a message. Refusals by checkLot, a repeat and a
    // stored lot all return true, the last with an empty message. An unknown bid type yields an
    // empty template.
    const BidTemplate tpl = loadBidTemplate(m_db, request.bidType);
    if (tpl.isEmpty())
        return {false, u"Неизвестный тип заявки %1"_s.arg(request.bidType)};
    const qsizetype columns = tpl.size();
    // data holds one field-id and value pair per template field per row, so goodSize must equal 2
    // × columns × goodsNumber. With 10 fields and a lot with two sub-lots, that is 60 entries. At
    // least one row is required.
    if (request.goodsNumber < 1 || request.data.size() != request.goodSize
        || request.goodSize != 2 * columns * request.goodsNumber)
        return {false, u"Размер массива лота (%1 строк, %2 значений) не соответствует шаблону заявки из %3 полей"_s
                           .arg(request.goodsNumber)
                           .arg(request.data.size())
                           .arg(columns)};
    if (request.paymentTerms.size() != PaymentTermsSize)
        return {false, u"Массив условий оплаты должен содержать %1 значений, получено %2"_s.arg(PaymentTermsSize)
                           .arg(request.paymentTerms.size())};

    QList<SentRow> rows;
    // Within a row, pairs may come in any order, but every id must name a template field no more
    // than once. Because a row has exactly as many pairs as there are fields, every field is then
    // filled. In row 1 of a 10-field template, pair 2 sits at data[24] (id) and data[25] (value).
    for (qsizetype k = 0; k < request.goodsNumber; ++k) {
        SentRow row(columns);
        QList<bool> seen(columns, false);
        for (qsizetype i = 0; i < columns; ++i) {
            const qsizetype at = 2 * (k * columns + i);
            bool ok = false;
            const int id = request.data.at(at).toInt(&ok);
            // A non-numeric id counts as unknown.
            const qsizetype index = ok ? tpl.indexOfId(id) : -1;
            if (index < 0 || seen.at(index))
                return {false, u"%1: неизвестный или повторный идентификатор поля «%2»"_s.arg(rowLabel(k),
                                                                                              request.data.at(at))};
            seen[index] = true;
            row[index] = request.data.at(at + 1);
        }
        rows.append(row);
    }

    LotOwner owner;
    // checkLot fills owner as its checks pass, and any refusal text is returned as is.
    const QString refused = checkLot(request, tpl, rows, owner);
    if (!refused.isEmpty()) {
        qCDebug(lcSimLots) << "lot refused:" << refused;
        return {true, refused};
    }
    // A repeat of a stored lot (its answer was lost) is reported, not stored twice.
    if (const auto number = m_resent.storedNumber(request, clientLotId(tpl, rows.first())))
        return {true, u"Лот № %1 уже принят торговой системой; повторно он не подан."_s.arg(*number)};
    const int idGood = storeLot(request, tpl, rows, owner);
    qCDebug(lcSimLots) << "lot stored" << idGood << "with" << rows.size() - 1 << "sub-lots";
    return {true, QString()};
}

// Returns the first refusal text, or an empty string when the lot may be stored. owner is filled
// step by step, so it is complete only on success.
QString LotStore::checkLot(const WriteLotRequest &request, const BidTemplate &tpl, const QList<SentRow> &rows,
                           LotOwner &owner)
{
    // Reads a field by name, trimmed. A name missing from the template reads as empty, and so
    // fails any check that needs a value.
    auto value = [&tpl](const SentRow &row, QStringView name) {
        const qsizetype index = tpl.indexOf(name);
        return index < 0 ? QString() : row.at(index).trimmed();
    };
    const SentRow &lot = rows.first();

    const auto trader = traderForKey(request.sessionKey);
    if (!trader)
        return u"Сеанс работы с торговой системой недействителен. Подключитесь к торговой системе заново."_s;
    owner.trader = *trader;
    // The lot's id_trader is compared as text with the session's trader: 7 and " 7 " pass, but 07
    // does not.
    if (value(lot, u"id_trader") != QString::number(owner.trader))
        return u"Заявка составлена от имени другого трейдера."_s;

    QSqlQuery firm = m_db.exec(u"SELECT f.id_firm, f.id_firm_type, f.reg_number FROM trader t "
                               "JOIN firm f ON f.id_firm = t.id_firm WHERE t.id_trader = ?"_s,
                               {owner.trader});
    if (!firm.next())
        return u"Трейдер %1 не зарегистрирован в торговой системе."_s.arg(owner.trader);
    owner.firm = firm.value(0).toInt();
    // Firm type 2 is the only type allowed to submit for another firm.
    const bool broker = firm.value(1).toInt() == 2;
    const QString firmReg = firm.value(2).toString();

    bool ok = false;
    owner.session = value(lot, u"id_session").toInt(&ok);
    QSqlQuery session = m_db.exec(u"SELECT s.archived, s.id_type_market, st.accepts_bids, st.name_session_stage "
                                  "FROM trade_session s JOIN session_stage st ON st.id_session_stage = s.id_session_stage "
                                  "WHERE s.id_session = ?"_s,
                                  {owner.session});
    // A session id that does not parse, is unknown or is archived gets the same refusal, which
    // quotes the id as sent.
    if (!ok || !session.next() || session.value(0).toInt() != 0)
        return u"Торговая сессия № %1 не найдена среди текущих сессий."_s.arg(value(lot, u"id_session"));
    owner.market = session.value(1).toInt();
    // accepts_bids of the session's stage decides whether lots are taken now; the refusal names
    // the stage.
    if (session.value(2).toInt() == 0)
        return u"Прием заявок на торговую сессию № %1 не проводится (стадия «%2»)."_s.arg(owner.session)
            .arg(session.value(3).toString());
    if (request.marketType != owner.market)
        return u"Тип рынка заявки (%1) не совпадает с типом рынка торговой сессии № %2."_s.arg(request.marketType)
            .arg(owner.session);
    // The lot's group field must repeat the bid type, and that group must be traded on the
    // session's market.
    if (value(lot, u"id_stat_group") != QString::number(request.bidType))
        return u"Товарная группа лота не совпадает с типом заявки."_s;
    if (m_db.scalar(u"SELECT count(*) FROM goods_group_market WHERE code = ? AND id_type_market = ?"_s,
                    {request.bidType, owner.market})
            .toInt()
        == 0)
        return u"Товарная группа %1 не торгуется на сессии № %2."_s.arg(request.bidType).arg(owner.session);

    // A broker submits for itself (its own number) or for a client it has an agreement with.
    const QString participant = value(lot, u"name_client");
    // When the participant number is the firm's own, clientFirm stays null. Otherwise only a
    // broker may go on, and only for a firm linked to it in broker_client that also has an
    // agreement with it.
    if (participant != firmReg) {
        const QVariant client = broker ? m_db.scalar(u"SELECT f.id_firm FROM firm f "
                                                     "JOIN broker_client b ON b.id_client_firm = f.id_firm "
                                                     "WHERE f.reg_number = ? AND b.id_broker_firm = ? AND EXISTS "
                                                     "(SELECT 1 FROM agreement a WHERE a.id_broker_firm = b.id_broker_firm "
                                                     "AND a.id_client_firm = f.id_firm)"_s,
                                                     {participant, owner.firm})
                                       : QVariant();
        if (client.isNull())
            return broker ? u"Клиент с рег. № %1 не обслуживается брокером по договору комиссии или поручения."_s.arg(participant)
                          : u"Рег. № участника в заявке (%1) не совпадает с рег. № фирмы трейдера."_s.arg(participant);
        owner.clientFirm = client;
    }
    const QString branch = value(lot, u"id_firm_branch");
    if (!branch.isEmpty()) {
        const QVariant branchFirm = m_db.scalar(u"SELECT id_firm FROM firm_branch WHERE id_firm_branch = ?"_s,
                                                {branch.toInt()});
        // The branch must belong to the participant: the client firm when there is one, otherwise
        // the trader's firm.
        const int expected = owner.clientFirm.isNull() ? owner.firm : owner.clientFirm.toInt();
        if (branchFirm.isNull() || branchFirm.toInt() != expected)
            return u"Обособленное подразделение %1 не относится к участнику заявки."_s.arg(branch);
        owner.branch = branch.toInt();
    }

    // Direction is checked on the lot row only, and must be the word for purchase or for sale, in
    // any letter case.
    const QString direction = value(lot, u"ID_NAPRAV");
    if (direction.compare(u"покупка", Qt::CaseInsensitive) != 0 && direction.compare(u"продажа", Qt::CaseInsensitive) != 0)
        return u"Лот: не указано направление (покупка или продажа)."_s;
    // Each row, the lot and every sub-lot alike, needs a goods name from the bid's group and a
    // positive quantity. It also needs two known currency codes, a positive quotation, a bonus or
    // discount that parses (zero or negative is allowed) and a positive start price.
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const SentRow &row = rows.at(k);
        const QString label = rowLabel(k);
        const QString goods = value(row, u"NAME_GOOD");
        if (goods.isEmpty())
            return u"%1: не указано наименование товара."_s.arg(label);
        if (m_db.scalar(u"SELECT count(*) FROM goods WHERE group_code = ? AND name = ?"_s, {request.bidType, goods}).toInt() == 0)
            return u"%1: товар «%2» не относится к товарной группе заявки."_s.arg(label, goods);
        const QString quantityText = value(row, u"LOT_VALUE");
        if (quantityText.isEmpty())
            return u"%1: не указано количество товара."_s.arg(label);
        const auto quantity = parseNumber(quantityText);
        if (!quantity || *quantity <= 0)
            return u"%1: количество товара должно быть положительным числом (указано «%2»)."_s.arg(label, quantityText);
        for (const QStringView currency : {QStringView(u"CODE_VAL_QUOTA"), QStringView(u"VAL_NAME_ENG")}) {
            const QString code = value(row, currency);
            if (m_db.scalar(u"SELECT count(*) FROM currency WHERE code_alpha = ?"_s, {code}).toInt() == 0)
                return u"%1: не указана или неизвестна валюта «%2»."_s.arg(label, code);
        }
        const auto quotation = parseNumber(value(row, u"PRICE_QUOTA"));
        if (!quotation || *quotation <= 0)
            return u"%1: не указана котировка."_s.arg(label);
        if (!parseNumber(value(row, u"START_RATE_BONUS_DISCOUNT")))
            return u"%1: не указан размер премии или скидки."_s.arg(label);
        const auto price = parseNumber(value(row, u"START_PRICE"));
        if (!price || *price <= 0)
            return u"%1: не рассчитана начальная цена."_s.arg(label);
    }
    // Payment terms and delivery period are read from the lot row only.
    if (value(lot, u"USL_OPL").isEmpty())
        return u"Лот: не заданы условия оплаты."_s;
    if (value(lot, u"delivery_period").isEmpty())
        return u"Лот: не задан срок поставки."_s;

    const QStringList &terms = request.paymentTerms;
    // Prepayment and first deferral may each be missing, but not both, and the ones given must add
    // up to 100. So 30 and 70 pass, 100 alone passes, and 50 alone is refused.
    const auto prepayment = parseWholeNumber(terms.at(1));
    const auto deferred = parseWholeNumber(terms.at(5));
    if (!prepayment && !deferred)
        return u"Условия оплаты: не указан размер предоплаты или отсрочки."_s;
    if (prepayment.value_or(0) + deferred.value_or(0) != 100)
        return u"Условия оплаты: предоплата и отсрочка в сумме должны составлять 100%."_s;
    // A delivery volume is optional, but one that parses must exist in payment_volume.
    if (const auto volume = parseWholeNumber(terms.at(0));
        volume && m_db.scalar(u"SELECT count(*) FROM payment_volume WHERE id_volume = ?"_s, {*volume}).toInt() == 0)
        return u"Условия оплаты: неизвестный объем поставки %1."_s.arg(*volume);
    return QString();
}

// Writes the lot in one transaction and returns its database id. rows is taken by value because
// its number and id cells are overwritten before storing.
int LotStore::storeLot(const WriteLotRequest &request, const BidTemplate &tpl, QList<SentRow> rows,
                       const LotOwner &owner)
{
    Transaction transaction(m_db);
    const qsizetype numLotIndex = tpl.indexOf(u"num_lot");
    const qsizetype idGoodIndex = tpl.indexOf(u"id_good");
    const QString sentLotId = clientLotId(tpl, rows.first());

    // A lot the trader took back into the editor keeps its number and replaces the old one.
    QString numLot = numLotIndex >= 0 ? rows.first().at(numLotIndex).trimmed() : QString();
    // Only a lot (add_good -1) of the same session and trader with the sent number is replaced. A
    // sent number that matches none is discarded, and a new number is assigned.
    const QVariant replaced = numLot.isEmpty()
                                  ? QVariant()
                                  : m_db.scalar(u"SELECT id_good FROM lot WHERE id_session = ? AND id_trader = ? "
                                                "AND num_lot = ? AND add_good = -1"_s,
                                                {owner.session, owner.trader, numLot});
    if (!replaced.isNull()) {
        // The old lot and its sub-lots are deleted before the new rows are written, so the number
        // is reused.
        m_db.exec(u"DELETE FROM lot WHERE id_good = ? OR add_good = ?"_s, {replaced, replaced});
    } else {
        // A new number continues the session's highest numeric lot number: after lots 1 to 7 comes
        // 8, and an empty session starts at 1.
        numLot = QString::number(m_db.scalar(u"SELECT ifnull(max(CAST(num_lot AS INTEGER)), 0) + 1 FROM lot "
                                             "WHERE id_session = ? AND add_good = -1"_s,
                                             {owner.session})
                                     .toInt());
    }

    // The submission time is the machine's local time, stored as text.
    const QString submitted = QDateTime::currentDateTime().toString(u"dd.MM.yyyy HH:mm"_s);
    // The first insert gets add_good -1 from this value; its own id then becomes the add_good of
    // every sub-lot.
    int lotId = -1;
    for (qsizetype k = 0; k < rows.size(); ++k) {
        // Sub-lots are numbered under their lot, so lot 8 gives rows 8, 8/1 and 8/2.
        const QString rowNumber = k == 0 ? numLot : numLot + u'/' + QString::number(k);
        const QSqlQuery insert = m_db.exec(
            u"INSERT INTO lot (add_good, id_session, id_trader, id_firm, id_client_firm, id_firm_branch, id_stat_group, "
            "id_type_market, num_lot, status, submitted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            {lotId, owner.session, owner.trader, owner.firm, owner.clientFirm, owner.branch, request.bidType, owner.market,
             rowNumber, StatusAccepted, submitted});
        const int id = insert.lastInsertId().toInt();
        if (k == 0)
            lotId = id;

        SentRow &row = rows[k];
        // The stored field values carry the assigned number and each row's own database id, in
        // place of what the editor sent.
        if (numLotIndex >= 0)
            row[numLotIndex] = rowNumber;
        if (idGoodIndex >= 0)
            row[idGoodIndex] = QString::number(id);
        // An empty cell may have arrived as a nil item; it is stored as an empty text.
        for (qsizetype i = 0; i < row.size(); ++i) {
            // One lot_value row is written per template field, with its field number and name.
            const TemplateField &field = tpl.at(i);
            m_db.exec(u"INSERT INTO lot_value (id_good, field_number, name, value) VALUES (?, ?, ?, ifnull(?, ''))"_s,
                      {id, field.fieldNumber, field.name, row.at(i)});
        }
    }

    const QStringList &terms = request.paymentTerms;
    // Fourteen parameters in column order: the lot id, then terms 0 to 10 as integers or NULL,
    // then terms 11 and 12 as text or NULL.
    QVariantList payment {lotId};
    for (qsizetype i = 0; i < 11; ++i)
        payment.append(integerOrNull(terms.at(i)));
    payment.append(nullIfEmpty(terms.at(11).trimmed()));
    payment.append(nullIfEmpty(terms.at(12).trimmed()));
    m_db.exec(u"INSERT INTO lot_payment (id_good, deliveries, prepayment, prepayment_term, prepayment_moment, "
              "prepayment_day, deferred_1, deferred_term_1, deferred_2, deferred_term_2, deferred_moment, deferred_day, "
              "prepayment_date, deferred_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
              payment);
    // The repeat record is written inside the same transaction, before the commit.
    m_resent.remember(request, sentLotId, lotId);
    // The two points sit on either side of the commit: before it nothing of this lot is committed,
    // and after it all of it is.
    dieIfAt(DeathPoint::WriteLotBeforeCommit);
    transaction.commit();
    dieIfAt(DeathPoint::WriteLotAfterCommit);
    return lotId;
}

DeleteLotOutcome LotStore::deleteLot(int idGood, int group, int selection, const QString &checkValue,
                                     const QString &sessionKey)
{
    // Result codes: 0 deleted, -1 another trader's lot, -2 invalid session key, -3 wrong check
    // code, -4 no such lot, -5 session no longer takes bids, -6 wrong description of what is
    // deleted. The checks run in the order -2, -4, -1, -3, -5, -6.
    const auto trader = traderForKey(sessionKey);
    if (!trader)
        return {-2, u"Сеанс работы с торговой системой недействителен."_s};
    QSqlQuery lot = m_db.exec(u"SELECT l.id_trader, l.num_lot, s.archived, st.accepts_bids, "
                              "(SELECT count(*) FROM lot c WHERE c.add_good = l.id_good) "
                              "FROM lot l JOIN trade_session s ON s.id_session = l.id_session "
                              "JOIN session_stage st ON st.id_session_stage = s.id_session_stage "
                              "WHERE l.id_good = ? AND l.add_good = -1"_s,
                              {idGood});
    // Only lot rows are searched, so a sub-lot id gives -4.
    if (!lot.next())
        return {-4, u"Лот %1 не найден в торговой системе."_s.arg(idGood)};
    if (lot.value(0).toInt() != *trader)
        return {-1, u"Лот подан другим трейдером."_s};
    const auto check = parseWholeNumber(checkValue);
    // The check code is (trader + lot id) × DeletionCheckFactor, computed in 64 bits. For trader 5
    // and lot 100, it must be 105 × the factor.
    if (!check || *check != (qint64(*trader) + idGood) * DeletionCheckFactor)
        return {-3, u"Неверный контрольный код удаления лота."_s};
    if (lot.value(2).toInt() != 0 || lot.value(3).toInt() == 0)
        return {-5, u"Прием заявок на сессию завершен; лот не может быть удален."_s};
    const bool hasSubLots = lot.value(4).toInt() > 0;
    // selection must be 1, and group must be 1 exactly when the lot has sub-lots, or 0 when it has
    // none.
    if (selection != 1 || group != (hasSubLots ? 1 : 0))
        return {-6, u"Неверно указан состав удаляемого лота."_s};
    const QString numLot = lot.value(1).toString();

    Transaction transaction(m_db);
    // The lot and all of its sub-lots are removed by one statement.
    m_db.exec(u"DELETE FROM lot WHERE id_good = ? OR add_good = ?"_s, {idGood, idGood});
    transaction.commit();
    qCDebug(lcSimLots) << "lot deleted" << idGood;
    return {0, u"Лот № %1 удален из торговой системы."_s.arg(numLot)};
}

// Reads the lots and sub-lots matching where, which may refer to l and s, then their field values,
// then nests the sub-lots.
QList<StoredLot> LotStore::loadLots(const QString &where, const QVariantList &values)
{
    // `where` is a fixed condition of this file; request values only ever arrive bound.
    QSqlQuery rows = m_db.exec(u"SELECT l.id_good, l.add_good, l.id_session, l.id_trader, l.id_stat_group, l.num_lot, "
                               "l.reason_rejection, g.name "
                               "FROM lot l JOIN trade_session s ON s.id_session = l.id_session "
                               "LEFT JOIN goods_group g ON g.code = l.id_stat_group WHERE "_s
                                   + where + u" ORDER BY l.id_good"_s,
                               values);
    QList<StoredLot> all;
    QHash<int, qsizetype> byId;
    while (rows.next()) {
        StoredLot lot;
        lot.idGood = rows.value(0).toInt();
        lot.addGood = rows.value(1).toInt();
        lot.session = rows.value(2).toInt();
        lot.trader = rows.value(3).toInt();
        lot.statGroup = rows.value(4).toInt();
        lot.numLot = rows.value(5).toString();
        lot.reason = rows.value(6).toString();
        lot.groupName = rows.value(7).toString();
        // byId records each row's position, so the cell query can find it.
        byId.insert(lot.idGood, all.size());
        all.append(lot);
    }

    // The cells are selected with the same condition and values, so only the rows loaded above
    // receive values. Field names become upper-case keys.
    QSqlQuery cells = m_db.exec(u"SELECT v.id_good, v.name, v.value FROM lot_value v "
                                  "JOIN lot l ON l.id_good = v.id_good "
                                  "JOIN trade_session s ON s.id_session = l.id_session WHERE "_s
                                      + where,
                                  values);
    while (cells.next()) {
        const auto it = byId.constFind(cells.value(0).toInt());
        if (it != byId.constEnd())
            all[*it].values.insert(cells.value(1).toString().toUpper(), cells.value(2).toString());
    }

    // Sub-lots go under their lot when it was loaded too.
    QList<StoredLot> result;
    QHash<int, qsizetype> lotAt;
    // Rows come in id order. A sub-lot is nested only when its lot appeared earlier in this list;
    // otherwise it stays at the top level with addGood still set.
    for (StoredLot &row : all) {
        const auto parent = lotAt.constFind(row.addGood);
        if (row.addGood != -1 && parent != lotAt.constEnd()) {
            result[*parent].subLots.append(std::move(row));
        } else {
            lotAt.insert(row.idGood, result.size());
            result.append(std::move(row));
        }
    }
    return result;
}

std::optional<LotStore::LotCondition> LotStore::selectionCondition(const ViewSelection &selection, bool archive,
                                                                   QString &message)
{
    // An unknown session, or one on the wrong side of the archive flag, gives nullopt with the
    // reason in message.
    message.clear();
    const QVariant archived = m_db.scalar(u"SELECT archived FROM trade_session WHERE id_session = ?"_s,
                                          {selection.session});
    if (archived.isNull()) {
        message = u"Торговая сессия № %1 не найдена."_s.arg(selection.session);
        return std::nullopt;
    }
    if ((archived.toInt() != 0) != archive) {
        message = archive ? u"Торговая сессия № %1 не находится в архиве."_s.arg(selection.session)
                          : u"Торговая сессия № %1 находится в архиве."_s.arg(selection.session);
        return std::nullopt;
    }

    // The rejected-bids view selects rejected lots; every other choice selects accepted ones.
    LotCondition condition {u"l.id_session = ? AND l.status = ?"_s,
                            {selection.session,
                             selection.choice == ViewChoice::MineRejected ? StatusRejected : StatusAccepted}};
    // Mine and MineRejected narrow to the trader, FirmBids to all traders of the trader's firm,
    // and All adds nothing.
    switch (selection.choice) {
    case ViewChoice::Mine:
    case ViewChoice::MineRejected:
        condition.where += u" AND l.id_trader = ?"_s;
        condition.values.append(selection.traderId);
        break;
    case ViewChoice::FirmBids:
        condition.where += u" AND l.id_firm = (SELECT id_firm FROM trader WHERE id_trader = ?)"_s;
        condition.values.append(selection.traderId);
        break;
    case ViewChoice::All:
        break;
    }
    return condition;
}

namespace {

bool directionMatches(const QString &lotDirection, const ViewSelection &selection)
{
    // An empty direction in the selection matches every lot.
    return selection.direction.isEmpty() || lotDirection.compare(selection.direction, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<StoredLot> LotStore::matching(const ViewSelection &selection, bool archive, QString &message)
{
    // Loads every lot of the condition in full, then keeps the top-level lots that pass the
    // direction and every column filter. Sub-lots left at the top level by loadLots are dropped.
    const std::optional<LotCondition> condition = selectionCondition(selection, archive, message);
    if (!condition)
        return {};
    QList<StoredLot> lots = loadLots(condition->where, condition->values);
    lots.removeIf([&selection](const StoredLot &lot) {
        if (lot.addGood != -1)
            return true;
        if (!directionMatches(lot.value(u"ID_NAPRAV"), selection))
            return true;
        // A filter matches when its text occurs in the column's text, ignoring letter case.
        for (const ColumnFilter &filter : selection.filters) {
            // For example, filter text 1 on NUM_LOT keeps lots 1, 12 and 21.
            if (!viewText(lot, filter.column).contains(filter.text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    });
    // An empty result sets the not-found message.
    if (lots.isEmpty())
        message = NotFoundText;
    return lots;
}

// Returns the ids of lots (not sub-lots) in id order, reading only one field value per lot.
QList<int> LotStore::matchingLotIds(const LotCondition &condition, const ViewSelection &selection)
{
    // Only the direction of each lot is read; the direction is compared here rather than in
    // SQL, whose case folding knows only Latin letters.
    QSqlQuery rows = m_db.exec(u"SELECT l.id_good, (SELECT v.value FROM lot_value v WHERE v.id_good = l.id_good "
                               "AND upper(v.name) = 'ID_NAPRAV' LIMIT 1) "
                               "FROM lot l JOIN trade_session s ON s.id_session = l.id_session WHERE "_s
                                   + condition.where + u" AND l.add_good = -1 ORDER BY l.id_good"_s,
                               condition.values);
    QList<int> ids;
    while (rows.next()) {
        if (directionMatches(rows.value(1).toString(), selection))
            ids.append(rows.value(0).toInt());
    }
    return ids;
}

ViewPage LotStore::view(const ViewSelection &selection, bool archive, int first, int last)
{
    ViewPage page;
    // first and last are 1-based and inclusive, and a first below 1 counts as 1. With 25 matches,
    // first 11 and last 20 give positions 10 to 19. A last past the end is clipped, and a page
    // wholly past the end comes back empty with no message.
    const qsizetype from = qMax(first, 1) - 1;
    if (!selection.filters.isEmpty()) {
        // The filter row is matched against the texts the view shows, so every lot is read.
        QList<StoredLot> lots = matching(selection, archive, page.message);
        const qsizetype to = qMin<qsizetype>(last, lots.size());
        if (from < to)
            page.lots = lots.mid(from, to - from);
        return page;
    }
    const std::optional<LotCondition> condition = selectionCondition(selection, archive, page.message);
    if (!condition)
        return page;
    // Without a filter row only the page's lots and their sub-lots are read in full.
    const QList<int> ids = matchingLotIds(*condition, selection);
    if (ids.isEmpty()) {
        page.message = NotFoundText;
        return page;
    }
    const qsizetype to = qMin<qsizetype>(last, ids.size());
    if (from >= to)
        return page;
    QStringList onPage;
    for (qsizetype i = from; i < to; ++i)
        onPage.append(QString::number(ids.at(i)));
    // The ids are numbers read from the database, never request text.
    const QString list = onPage.join(u',');
    // The page's lots and their sub-lots are loaded under the original condition, so each sub-lot
    // nests under its lot.
    page.lots = loadLots(u"("_s + condition->where + u") AND (l.id_good IN ("_s + list + u") OR l.add_good IN ("_s
                             + list + u"))"_s,
                         condition->values);
    // Any sub-lot left at the top level is dropped.
    page.lots.removeIf([](const StoredLot &lot) { return lot.addGood != -1; });
    return page;
}

int LotStore::count(const ViewSelection &selection, bool archive, QString &message)
{
    // Counts the lots that view would page through, by the same two paths, setting the not-found
    // message when the count is zero.
    if (!selection.filters.isEmpty())
        return int(matching(selection, archive, message).size());
    const std::optional<LotCondition> condition = selectionCondition(selection, archive, message);
    if (!condition)
        return 0;
    const qsizetype found = matchingLotIds(*condition, selection).size();
    if (found == 0)
        message = NotFoundText;
    return int(found);
}

std::optional<StoredLot> LotStore::find(int idGood, bool archive)
{
    // Loads the lot and its sub-lots from an archived or current session, as asked. A sub-lot id
    // returns that sub-lot alone, since its lot is not loaded to nest it under. An id in the other
    // kind of session gives nullopt.
    const QList<StoredLot> lots = loadLots(u"(l.id_good = ? OR l.add_good = ?) AND s.archived = ?"_s,
                                           {idGood, idGood, archive ? 1 : 0});
    for (const StoredLot &lot : lots) {
        if (lot.idGood == idGood)
            return lot;
    }
    return std::nullopt;
}

} // namespace sim
