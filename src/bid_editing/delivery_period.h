#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace bid_editing {

// A date as the trader typed it: "set" means the editor holds any text at all, so that a
// typed but impossible date is told apart from an empty one.
struct DeliveryDateInput
{
    bool set = false;
    QDate date; // invalid when the text is no date

    // "dd.mm.yyyy"; an empty (or blank) text is not set.
    static DeliveryDateInput fromText(const QString &text);
    bool isValid() const { return set && date.isValid(); }
};

// What the delivery-period frame holds when it renders its phrase.
struct DeliveryPeriodState
{
    QString periodText; // T, the chosen delivery period
    QString basisText;  // B, the chosen delivery basis
    DeliveryDateInput start;
    DeliveryDateInput end;
    QDate sessionStart; // S; a null date when unknown, and then no date is earlier than it
};

enum class DeliveryRefusal {
    None,
    PeriodMissing,      // M1
    StartMissing,       // M2
    StartBeforeSession,
    EndBeforeSession,
    EndMissing,         // M3
    EndBeforeStart,
};

// The message shown for a refusal; empty for None.
QString deliveryRefusalMessage(DeliveryRefusal refusal);

struct DeliveryPhrase
{
    QString text; // empty when refused or when the basis gives nothing to render
    DeliveryRefusal refusal = DeliveryRefusal::None;

    bool isRefused() const { return refusal != DeliveryRefusal::None; }
};

// The phrase written into the lot's "delivery_period" cell, or why there is none.
// All word tests ignore letter case.
DeliveryPhrase textPrepare(const DeliveryPeriodState &state);

// Which date editors are open; a closed one is also emptied.
struct DateInputs
{
    bool startOn = false;
    bool endOn = false;

    friend bool operator==(const DateInputs &, const DateInputs &) = default;
};

// Ids that the server's basis and period lists give a meaning to.
inline constexpr int DelivMethodWithStartDate = 3;
inline constexpr int TermWithBothDates = 20;

// After a basis was chosen.
DateInputs datesForBasis(int idDelivMethod, QStringView basisText);
// After a period was chosen, the states set one after the other: first those of the basis,
// which empty the dates it closes, then, for the period that asks for both dates, both open
// (so dates typed before are gone). Nothing changes while the period text is empty.
QList<DateInputs> datesForPeriod(int idDelivMethod, int idTerm, QStringView periodText);
// When a row is loaded. nullopt: both editors are only disabled and keep the row's dates.
std::optional<DateInputs> datesOnLoad(QStringView basisText, QStringView periodText, int idTerm);

// A basis with "-" asks only for an end date and takes the first period of its list.
bool basisTakesEndDateOnly(QStringView basisText);

// How the frame shows and stores dates.
inline constexpr QStringView DeliveryDateFormat = u"dd.MM.yyyy";

} // namespace bid_editing
