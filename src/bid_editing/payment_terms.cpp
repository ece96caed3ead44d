/*
 * Turns the texts of a lot's payment-terms controls into one Russian terms sentence or a refusal
 * message, and keeps the lots' payment-terms records in a server::DataSet. The text side starts at
 * BuildTermsText, which picks deferred, full or mixed wording from the prepayment share. Each
 * builder first validates the periods, or fixed dates against the session start, and uses DayWords
 * to make the day words agree with the count. PaymentTermsRecords wraps the dataset by reference,
 * caches each lot's record position, writes saved control values into the current record and
 * flattens it into the submission array. CopyTermsFromServer waits, asks the data module for a
 * submitted lot's terms and copies them into a new record.
 */
#include "bid_editing/payment_terms.h"

#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "server/dataset.h"

#include <QEventLoop>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

// This order is the submission array's order: createWStrArray emits these eleven texts first, and
// copyFrom copies the same fields; both then add prepayment_date and deferred_date.
const QStringList PaymentTermsArrayFields {
    u"deliveries"_s, u"prepayment"_s,      u"prepayment_term"_s, u"prepayment_moment"_s, u"prepayment_day"_s,
    u"deferred_1"_s, u"deferred_term_1"_s, u"deferred_2"_s,      u"deferred_term_2"_s,   u"deferred_moment"_s,
    u"deferred_day"_s,
};

namespace {

// Selector texts that replaceDayKind searches for case-insensitively; their occurrence in the
// built text is then replaced case-sensitively.
const QString BankDays = u"банковских дней"_s;
const QString CalendarDays = u"календарных дней"_s;

// Every keyword check below goes through this case-insensitive substring test, so a moment's
// capital letters never change which wording is chosen.
bool containsText(const QString &text, const QString &word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

// The selector's day words with the count's own grammar; a selector text naming neither
// kind is left as it is.
QString replaceDayKind(QString text, const QString &dayKindText, int grammaticalCase, int n, bool withLeadingSpace)
{
    // Both kinds are tried, and QString::replace rewrites every case-sensitive occurrence of the
    // matched words in the built text.
    for (const auto &[words, kind] : {std::pair {BankDays, 1}, std::pair {CalendarDays, 2}}) {
        if (!containsText(dayKindText, words))
            continue;
        // DayWords starts with a space. Callers that glue the selector text straight onto the
        // period ("5" + "банковских дней") pass false so that space is added. Callers that already
        // wrote a space before the selector text pass true, so that space is consumed and not
        // doubled.
        const QString from = withLeadingSpace ? u' ' + words : words;
        text.replace(from, DayWords(kind, grammaticalCase, n));
    }
    return text;
}

} // namespace

// Picks the form from the last two digits of |n|: 11 to 19 always gets the plural genitive; a last
// digit of 1 gets the singular; 2 to 4 gets "дня" only in case 2; anything else gets "дней".
// Example: kind 1, case 1, n 21 gives " банковского дня"; n 12 gives " банковских дней"; kind 2,
// case 2, n 3 gives " календарных дня".
QString DayWords(int kind, int grammaticalCase, int n)
{
    const bool bank = kind == 1;
    const QString plural = bank ? u" банковских"_s : u" календарных"_s;
    // std::abs keeps a negative count in the 0–99 range, so -21 takes the same form as 21.
    const int lastTwo = std::abs(n) % 100;
    const int last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 19)
        return plural + u" дней"_s;
    if (last == 1)
        return grammaticalCase == 2 ? (bank ? u" банковский день"_s : u" календарный день"_s)
                                    : (bank ? u" банковского дня"_s : u" календарного дня"_s);
    if (last >= 2 && last <= 4)
        return plural + (grammaticalCase == 2 ? u" дня"_s : u" дней"_s);
    return plural + u" дней"_s;
}

// Anything without the calendar stem, including empty text, counts as bank days.
DayKind dayKindOfText(const QString &dayKindText)
{
    return containsText(dayKindText, u"календарн"_s) ? DayKind::Calendar : DayKind::Bank;
}

// Surrounding spaces are ignored, so " 50 " gives 50. Empty, non-numeric or out-of-range text such
// as "101" throws the share message instead of returning.
int prepaymentShareValue(const QString &prepaymentShare)
{
    bool ok = false;
    const int value = prepaymentShare.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 100)
        throw platform::UserError(PrepaymentShareMessage);
    return value;
}

// Only the exact values 0 and 100 get their own kinds; every share from 1 to 99 maps to "2". Bad
// text throws through prepaymentShareValue.
QString PrepaymentKind(const QString &prepaymentShare)
{
    const int share = prepaymentShareValue(prepaymentShare);
    if (share == 100)
        return u"1"_s;
    if (share == 0)
        return u"3"_s;
    return u"2"_s;
}

// A fixed date is recognised by a word in the moment's displayed text, not by its id.
bool isFixedDateMoment(const QString &moment)
{
    return containsText(moment, u"указанную"_s);
}

namespace {

// True for any whole number other than zero after trimming; empty or non-numeric text fails.
bool isPositivePeriod(const QString &period)
{
    bool ok = false;
    const int days = period.trimmed().toInt(&ok);
    return ok && days != 0;
}

} // namespace

// Without fixedDates, as in the base frame, even a fixed-date moment is checked by its period.
QString checkPrepDay(const PaymentTermsState &state)
{
    // With a fixed date the period field is hidden, so the date is what must be given.
    if (state.fixedDates && isFixedDateMoment(state.prepaymentMoment))
        return state.prepaymentDate.trimmed().isEmpty() ? PrepaymentPeriodMessage : QString();
    return isPositivePeriod(state.prepaymentPeriod) ? QString() : PrepaymentPeriodMessage;
}

// Same rule as checkPrepDay, applied to the deferral moment, date and period, with the deferral
// message.
QString checkDelayDay(const PaymentTermsState &state)
{
    if (state.fixedDates && isFixedDateMoment(state.deferralMoment))
        return state.deferredDate.trimmed().isEmpty() ? DeferralPeriodMessage : QString();
    return isPositivePeriod(state.deferralPeriod) ? QString() : DeferralPeriodMessage;
}

namespace {

// A date that does not parse as dd.MM.yyyy, or a null session start, is never reported as earlier,
// so only a well-formed date before the start is refused.
bool earlierThanSession(const QString &dateText, const QDate &sessionStart)
{
    const QDate date = QDate::fromString(dateText.trimmed(), u"dd.MM.yyyy"_s);
    return sessionStart.isValid() && date.isValid() && date < sessionStart;
}

// A moment naming the start ("начала") reads "за N … начала" with case 2; any other moment reads
// "в течение N …" with case 1.
TermsText fullPrepaymentByPeriod(const PaymentTermsState &s)
{
    const bool beforeStart = containsText(s.prepaymentMoment, u"начала"_s);
    const QString w = beforeStart ? u" за "_s : u" в течение "_s;
    const int grammaticalCase = beforeStart ? 2 : 1;
    // Checked before any text is built, so a refusal carries an empty text.
    if (const QString refusal = checkPrepDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    const QString head = u"Предоплата "_s + s.prepaymentShare + u"% "_s + s.volume;
    // With the selector visible, the period wording's day words are fixed by replaceDayKind; e.g.
    // period "3" before the start gives "за 3 банковских дня". With the selector hidden, " до "
    // and the period are followed by the moment minus its first three characters, which drops the
    // moment's own "до ": "до числа месяца" with period 15 gives "до 15 числа месяца".
    if (s.prepaymentDayKindVisible) {
        const QString text = head + w + s.prepaymentPeriod + s.prepaymentDayKind + u' ' + s.prepaymentMoment;
        // The selector text was glued to the period without a space, hence withLeadingSpace false;
        // the period's toInt chooses the grammatical form.
        return {replaceDayKind(text, s.prepaymentDayKind, grammaticalCase, s.prepaymentPeriod.toInt(), false), {}};
    }
    // A day of the month ("до числа месяца ..."): the period is the day's number.
    return {head + u" до "_s + s.prepaymentPeriod + u' ' + s.prepaymentMoment.mid(3), {}};
}

// Deferral wording always uses "в течение" and case 1. A space already stands before the selector
// text here, hence withLeadingSpace true.
TermsText deferredPaymentByPeriod(const PaymentTermsState &s)
{
    if (const QString refusal = checkDelayDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    const QString text = u"Оплата "_s + s.volume + u" в течение "_s + s.deferralPeriod + u' ' + s.deferralDayKind
                         + u' ' + s.deferralMoment;
    return {replaceDayKind(text, s.deferralDayKind, 1, s.deferralPeriod.toInt(), true), {}};
}

} // namespace

// Takes the period route unless the frame supports fixed dates and the moment names a fixed date.
// On the date route the date must be given and must not precede the session start.
TermsText FullPrepaymentText(const PaymentTermsState &s)
{
    if (!s.fixedDates || !isFixedDateMoment(s.prepaymentMoment))
        return fullPrepaymentByPeriod(s);
    if (const QString refusal = checkPrepDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    if (earlierThanSession(s.prepaymentDate, s.sessionStart))
        return TermsText::refused(PrepaymentDateMessage);
    // The date is written as typed, trimmed, after "по".
    return {u"Предоплата "_s + s.prepaymentShare + u"% "_s + s.volume + u" по "_s + s.prepaymentDate.trimmed(), {}};
}

// Mirrors FullPrepaymentText for the deferral fields and deferral date message.
TermsText DeferredPaymentText(const PaymentTermsState &s)
{
    if (!s.fixedDates || !isFixedDateMoment(s.deferralMoment))
        return deferredPaymentByPeriod(s);
    if (const QString refusal = checkDelayDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    if (earlierThanSession(s.deferredDate, s.sessionStart))
        return TermsText::refused(DeferredDateMessage);
    return {u"Оплата "_s + s.volume + u" по "_s + s.deferredDate.trimmed(), {}};
}

// Refuses on the prepayment period first, then on the deferral period, so with both wrong only the
// prepayment message appears. The prepayment half comes from FullPrepaymentText, which repeats
// that check and may still refuse an early date; the deferral half is appended in one of three
// forms.
TermsText MixedPaymentText(const PaymentTermsState &s)
{
    if (QString refusal = checkPrepDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    if (QString refusal = checkDelayDay(s); !refusal.isEmpty())
        return TermsText::refused(refusal);
    const TermsText first = FullPrepaymentText(s);
    if (!first.accepted())
        return first;

    QString second;
    if (s.fixedDates && isFixedDateMoment(s.deferralMoment)) {
        // The rest is paid on the date given, which the period-based forms cannot say.
        if (earlierThanSession(s.deferredDate, s.sessionStart))
            return TermsText::refused(DeferredDateMessage);
        // The session check is made here directly because DeferredPaymentText is not used for the
        // second half.
        second = u"и "_s + s.deferredShare + u"% по "_s + s.deferredDate.trimmed();
    } else if (containsText(s.deferralMoment, u"до"_s)) {
        // For a moment containing "до", the period is written after each case-sensitive "до", so
        // the number reads as the day the moment names, with no day-kind words.
        QString moment = s.deferralMoment;
        // Found ignoring case, replaced only as written: a moment spelt "До …" keeps its words.
        moment.replace(u"до"_s, u"до "_s + s.deferralPeriod + u' ');
        second = u" и "_s + s.deferredShare + u"% "_s + moment;
    } else {
        // For any other moment the selector text is glued to the period, hence withLeadingSpace
        // false; period 5 with bank days takes DayWords(1, 1, 5), " банковских дней".
        const QString text = u"и "_s + s.deferredShare + u"%  в течение "_s + s.deferralPeriod + s.deferralDayKind + u' '
                             + s.deferralMoment;
        second = replaceDayKind(text, s.deferralDayKind, 1, s.deferralPeriod.toInt(), false);
    }
    return {first.text + u' ' + second, {}};
}

// A share that fails to parse becomes a refusal instead of an exception, so callers only inspect
// the returned TermsText.
TermsText BuildTermsText(const PaymentTermsState &s)
{
    int share = 0;
    try {
        share = prepaymentShareValue(s.prepaymentShare);
    } catch (const platform::UserError &error) {
        return TermsText::refused(error.message());
    }
    if (share == 0)
        return DeferredPaymentText(s);
    if (share == 100)
        return FullPrepaymentText(s);
    return MixedPaymentText(s);
}

// ---- records ----

void PaymentTermsRecords::addRecord(int iIdGood)
{
    // The new record's position is taken from the cursor as the append leaves it, and is cached
    // for locateContent.
    m_records.append();
    m_records.setFieldValue(u"id_good", iIdGood);
    m_recordOfLot.insert(iIdGood, m_records.recNo());
}

// A cached position is trusted only while it lies inside the dataset and its id_good field holds
// this lot; a null field or another lot's id rejects it.
std::optional<qsizetype> PaymentTermsRecords::rememberedRecord(int id_good, int field) const
{
    const auto found = m_recordOfLot.constFind(id_good);
    if (found == m_recordOfLot.cend() || *found >= m_records.recordCount() || m_records.isNull(*found, field))
        return std::nullopt;
    if (m_records.value(*found, field).toInt() != id_good)
        return std::nullopt;
    return *found;
}

bool PaymentTermsRecords::locateContent(int id_good)
{
    // Without an id_good field there is nothing to cache against, so the dataset's own search is
    // used.
    const int field = m_records.fieldIndex(u"id_good");
    if (field < 0)
        return m_records.locate(u"id_good", id_good);
    auto record = rememberedRecord(id_good, field);
    if (!record) {
        // Records were added, removed or rewritten elsewhere: learn them all again, the first
        // record of a lot winning as a search would find it.
        m_recordOfLot.clear();
        // Scanning from last to first lets earlier records overwrite later ones for the same lot:
        // records 2 and 5 both for lot 7 leave 2 cached.
        for (qsizetype r = m_records.recordCount() - 1; r >= 0; --r) {
            if (!m_records.isNull(r, field))
                m_recordOfLot.insert(m_records.value(r, field).toInt(), r);
        }
        record = rememberedRecord(id_good, field);
    }
    // Not found even after the rebuild, so the cursor is not moved.
    if (!record)
        return false;
    m_records.setRecNo(*record);
    return true;
}

bool PaymentTermsRecords::hasCurrent() const
{
    // False on an empty dataset and for a cursor before the first or past the last record.
    return m_records.recNo() >= 0 && m_records.recNo() < m_records.recordCount();
}

QVariant PaymentTermsRecords::current(const QString &field) const
{
    return hasCurrent() ? m_records.fieldValue(field) : QVariant();
}

// Nothing happens unless the current record exists and holds this id_good. Cached positions are
// left as they are, and rememberedRecord rejects any that now point at another lot or past the
// end.
void PaymentTermsRecords::delRecord(int iIdGood)
{
    if (!hasCurrent() || m_records.isNull(m_records.recNo(), m_records.requireField(u"id_good"))
        || m_records.asInteger(u"id_good") != iIdGood)
        return;
    // The dataset cannot drop a record in place: copy the others into a fresh one.
    const qsizetype removed = m_records.recNo();
    // Fields are copied first, so every value keeps its field index in the new dataset.
    server::DataSet kept;
    kept.setFields(m_records.fields());
    for (qsizetype record = 0; record < m_records.recordCount(); ++record) {
        if (record == removed)
            continue;
        const qsizetype copy = kept.appendRecord();
        for (int field = 0; field < m_records.fieldCount(); ++field)
            kept.setValue(copy, field, m_records.value(record, field));
    }
    // m_records is a reference, so the kept records move into the caller's dataset object itself.
    m_records = std::move(kept);
    // The cursor stays at the same index, or on the new last record when the last was removed:
    // removing index 2 of 3 leaves the cursor on 1.
    if (!m_records.isEmpty())
        m_records.setRecNo(std::min(removed, m_records.recordCount() - 1));
}

void PaymentTermsRecords::set(const QString &field, const QVariant &value)
{
    // Writes into the current record and makes no check of its own; SaveRecord and SaveDates test
    // hasCurrent first.
    m_records.setFieldValue(field, value);
}

void PaymentTermsRecords::StoreDeliveries(const QVariant &volumeId)
{
    set(u"deliveries"_s, volumeId);
}

void PaymentTermsRecords::ClearSecondDeferral()
{
    set(u"deferred_2"_s, QVariant());
    set(u"deferred_term_2"_s, QVariant());
}

namespace {
// Whitespace-only text is stored as null, not as an empty string.
QVariant textOrNull(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
}
} // namespace

// Every field is written, so a cleared control clears the stored value. The two shares are the
// exception: they keep their stored value when left empty.
void PaymentTermsRecords::SaveRecord(const SavedTerms &t)
{
    if (!hasCurrent())
        throw platform::UserError(u"Не найдена запись условий оплаты лота."_s);
    set(u"id_good"_s, m_records.fieldValue(u"id_good"));
    StoreDeliveries(t.volumeId);
    if (!t.prepaymentShare.trimmed().isEmpty())
        set(u"prepayment"_s, t.prepaymentShare.trimmed());
    // An emptied period must not leave the previous one behind.
    set(u"prepayment_term"_s, t.prepaymentPeriodEnabled ? textOrNull(t.prepaymentPeriod) : QVariant());
    set(u"prepayment_moment"_s, t.prepaymentMomentId);
    // The day kind is stored only alongside a period; an empty period nulls it, so no kind is left
    // without a count.
    const int prepaymentDay = int(dayKindOfText(t.prepaymentDayKind));
    set(u"prepayment_day"_s, t.prepaymentPeriod.trimmed().isEmpty() ? QVariant() : QVariant(prepaymentDay));
    if (!t.deferredShare.trimmed().isEmpty())
        set(u"deferred_1"_s, t.deferredShare.trimmed());
    set(u"deferred_term_1"_s, textOrNull(t.deferralPeriod));
    // The deferral moment and day kind are kept only with a given, enabled period; otherwise both
    // become null, which SaveDates may undo for the moment.
    if (!t.deferralPeriod.trimmed().isEmpty() && t.deferralPeriodEnabled) {
        set(u"deferred_moment"_s, t.deferralMomentId);
        set(u"deferred_day"_s, int(dayKindOfText(t.deferralDayKind)));
    } else {
        set(u"deferred_moment"_s, QVariant());
        set(u"deferred_day"_s, QVariant());
    }
    // Runs last on every save, so a second deferral never survives a save.
    ClearSecondDeferral();
}

// Dates are stored as trimmed text, which is empty rather than null when absent. SaveRecord nulls
// deferred_moment whenever the deferral period is empty or disabled, so a fixed-date deferral
// moment has its id written back here. Calling this before SaveRecord would lose that id again.
void PaymentTermsRecords::SaveDates(const SavedTerms &t)
{
    if (!hasCurrent())
        return;
    set(u"prepayment_date"_s, t.prepaymentDate.trimmed());
    set(u"deferred_date"_s, t.deferredDate.trimmed());
    if (isFixedDateMoment(t.deferralMoment))
        set(u"deferred_moment"_s, t.deferralMomentId);
}

// Reads the current record's position. With no current record every entry is empty but the list
// still has 13 strings; without withDates the last two are empty.
QStringList PaymentTermsRecords::createWStrArray(bool withDates) const
{
    QStringList array;
    const qsizetype record = m_records.recNo();
    const auto text = [&](const QString &field) {
        return hasCurrent() ? m_records.valueText(record, m_records.requireField(field)) : QString();
    };
    for (const QString &field : PaymentTermsArrayFields)
        array.append(text(field));
    array.append(withDates ? text(u"prepayment_date"_s) : QString());
    array.append(withDates ? text(u"deferred_date"_s) : QString());
    return array;
}

// found is judged on the answer's cursor. With no current answer record, or for any field the
// answer lacks, the new record keeps only id_good and nulls.
void PaymentTermsRecords::copyFrom(const server::DataSet &answer, int newId)
{
    const bool found = answer.recNo() >= 0 && answer.recNo() < answer.recordCount();
    addRecord(newId);
    QStringList fields = PaymentTermsArrayFields;
    fields << u"prepayment_date"_s << u"deferred_date"_s;
    for (const QString &field : fields) {
        const int index = answer.fieldIndex(field);
        if (found && index >= 0)
            set(field, answer.value(answer.recNo(), index));
    }
}

// Runs a local event loop until the single-shot timer quits it: timers and repaints keep running
// during the wait, while keyboard and mouse input is held back.
void waitWithoutInput(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The answer is read from get_usl_opl_db_CDS after GetUslOplFromDB fills it, so the wait comes
// first. The temporary PaymentTermsRecords starts with an empty position cache and is discarded
// after the copy.
void CopyTermsFromServer(server::Tdata_Mod &data, int viIdGood, int newId, int vFromOFF, const TermsWait &wait)
{
    if (wait)
        wait(500);
    data.GetUslOplFromDB(viIdGood, vFromOFF);
    PaymentTermsRecords(data.usl_opl_db_CDS).copyFrom(data.get_usl_opl_db_CDS, newId);
}

} // namespace bid_editing
