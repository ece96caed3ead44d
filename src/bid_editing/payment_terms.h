#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace server {
class DataSet;
class Tdata_Mod;
} // namespace server

namespace bid_editing {

// Kinds of days of a payment period, as stored in "prepayment_day" and "deferred_day".
enum class DayKind { Bank = 1, Calendar = 2 };

// The adjective and noun of "n days", each with a leading space: kind 1 bank days, any other
// kind calendar days; case 1 after "в течение", case 2 after "за".
QString DayWords(int kind, int grammaticalCase, int n);

// The kind of days a day-kind selector's text names.
DayKind dayKindOfText(const QString &dayKindText);

// The prepayment share as the moment lists take it: "1" full, "3" none, "2" partial.
// Throws platform::UserError when the share is not a number from 0 to 100.
QString PrepaymentKind(const QString &prepaymentShare);
int prepaymentShareValue(const QString &prepaymentShare);

// What the terms texts are built from: the texts of the frame's controls.
struct PaymentTermsState
{
    QString volume;            // the volume selector's text
    QString prepaymentShare;   // P
    QString prepaymentPeriod;  // Pd
    QString prepaymentDayKind; // text of the prepayment day-kind selector
    bool prepaymentDayKindVisible = true;
    QString prepaymentMoment;  // PM
    QString deferredShare;     // D
    QString deferralPeriod;    // Dd
    QString deferralDayKind;
    QString deferralMoment;    // DM
    // Payment by a fixed date: the frame that has the date editors sets fixedDates.
    bool fixedDates = false;
    QString prepaymentDate; // "dd.MM.yyyy" or empty
    QString deferredDate;
    QDate sessionStart; // null: no date is earlier than it
};

// A terms text, or the message that refuses it (then the text is empty).
struct TermsText
{
    QString text;
    QString refusal;

    bool accepted() const { return refusal.isEmpty(); }
    static TermsText refused(const QString &message) { return {QString(), message}; }
};

inline const QString PrepaymentPeriodMessage = QStringLiteral("Поле \"Предоплата -> Срок\"  заполнено неправильно!\"");
inline const QString DeferralPeriodMessage = QStringLiteral("Поле \"Отсрочка -> Срок\"  заполнено неправильно!\"");
inline const QString PrepaymentShareMessage = QStringLiteral("Поле \"Предоплата -> Размер, %\" заполнено неправильно!");
inline const QString PrepaymentDateMessage = QStringLiteral("Дата предоплаты не должна быть меньше даты начала сессии!");
inline const QString DeferredDateMessage = QStringLiteral("Дата оплаты не должна быть меньше даты начала сессии!");

// True for a moment whose payment falls on a date the trader gives.
bool isFixedDateMoment(const QString &moment);

// Empty when the period (or, for a fixed-date moment, the date) is given; else the refusal.
QString checkPrepDay(const PaymentTermsState &state);
QString checkDelayDay(const PaymentTermsState &state);

TermsText FullPrepaymentText(const PaymentTermsState &state);
TermsText DeferredPaymentText(const PaymentTermsState &state);
TermsText MixedPaymentText(const PaymentTermsState &state);
// Chosen by the prepayment share: 0 deferred, 100 full, otherwise mixed.
TermsText BuildTermsText(const PaymentTermsState &state);

// What "Сохранить" writes into the lot's record: ids of the chosen list entries (null when
// the list is empty) and the texts and states of the controls.
struct SavedTerms
{
    QVariant volumeId;
    QString prepaymentShare;
    QString prepaymentPeriod;
    bool prepaymentPeriodEnabled = true;
    QVariant prepaymentMomentId;
    QString prepaymentDayKind;
    QString deferredShare;
    QString deferralPeriod;
    bool deferralPeriodEnabled = true;
    QVariant deferralMomentId;
    QString deferralDayKind;
    QString deferralMoment; // text, for the fixed-date rule of SaveDates
    QString prepaymentDate;
    QString deferredDate;
};

// The payment-terms records of the lots (the data module's usl_opl_db_CDS): one record per
// lot, keyed by "id_good". "Post" has no meaning for this dataset: values are stored at once.
class PaymentTermsRecords
{
public:
    explicit PaymentTermsRecords(server::DataSet &records) : m_records(records) {}

    void addRecord(int iIdGood);
    // Makes the lot's record current; false, cursor unchanged, when it has none.
    bool locateContent(int id_good);
    // Deletes the current record when it belongs to iIdGood.
    void delRecord(int iIdGood);
    bool hasCurrent() const;
    // A field of the current record; null when there is no current record.
    QVariant current(const QString &field) const;

    void SaveRecord(const SavedTerms &terms);
    void StoreDeliveries(const QVariant &volumeId);
    void ClearSecondDeferral();
    void SaveDates(const SavedTerms &terms);

    // The 13 strings sent with a lot; the last two (the fixed dates) only with withDates.
    QStringList createWStrArray(bool withDates) const;

    // Appends a record for newId holding the terms of the answer's current record.
    void copyFrom(const server::DataSet &answer, int newId);

private:
    void set(const QString &field, const QVariant &value);
    std::optional<qsizetype> rememberedRecord(int id_good, int field) const;

    server::DataSet &m_records;
    // Where each lot's record was last seen. The lots' records are looked up at every change
    // of the focused lot, and a search through all of them would slow the editor with each
    // lot it holds; a position is checked before it is used, since others write the records too.
    mutable QHash<int, qsizetype> m_recordOfLot;
};

// Waits before asking for a submitted lot's terms, as the server needs the lot's write to
// settle. Tests pass a wait that returns at once.
using TermsWait = std::function<void(int milliseconds)>;
void waitWithoutInput(int milliseconds);

// Loads the stored terms of a submitted lot into a new record for newId.
void CopyTermsFromServer(server::Tdata_Mod &data, int viIdGood, int newId, int vFromOFF,
                         const TermsWait &wait = waitWithoutInput);

// The texts of the record fields in the order of the submission array.
extern const QStringList PaymentTermsArrayFields;

} // namespace bid_editing
