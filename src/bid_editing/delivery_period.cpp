/*
 * Decides how a lot's delivery term is written and which delivery dates the trader must give.
 * textPrepare chooses a route by matching words in the basis text, then either joins the period
 * and basis texts or checks the start and end dates against each other and against the session
 * start, and returns either a phrase or a refusal. deliveryRefusalMessage turns a refusal into the
 * text shown to the trader. datesForBasis, datesForPeriod and datesOnLoad say which date inputs to
 * ask for when a basis is chosen, when a period is chosen and when a row is loaded again.
 */
#include "bid_editing/delivery_period.h"

using namespace Qt::Literals::StringLiterals;

namespace bid_editing {

namespace {
// Case-insensitive substring match, so "ПОСТАВКИ" inside a longer basis text counts.
bool has(QStringView text, QStringView word)
{
    return text.contains(word, Qt::CaseInsensitive);
}

QString shown(QDate date)
{
    return date.toString(DeliveryDateFormat);
}

// A null session start (label empty or unreadable) lets every date through.
bool isBefore(QDate date, QDate sessionStart)
{
    // The comparison is strict, so a date equal to the session start passes.
    return sessionStart.isValid() && date < sessionStart;
}

DeliveryPhrase refused(DeliveryRefusal refusal)
{
    return {QString(), refusal};
}

DeliveryPhrase phrase(const QString &text)
{
    return {text.trimmed(), DeliveryRefusal::None};
}

DeliveryPhrase fromDeliveryStart(const DeliveryPeriodState &s)
{
    // The checks run in a fixed order and the first failure is returned: start missing, start
    // before the session, end before the session, then the two checks for a "поставки" period.
    if (!s.start.isValid())
        return refused(DeliveryRefusal::StartMissing);
    if (isBefore(s.start.date, s.sessionStart))
        return refused(DeliveryRefusal::StartBeforeSession);
    if (s.end.isValid() && isBefore(s.end.date, s.sessionStart))
        return refused(DeliveryRefusal::EndBeforeSession);
    if (has(s.periodText, u"поставки")) {
        if (!s.end.isValid())
            return refused(DeliveryRefusal::EndMissing);
        if (s.start.date > s.end.date)
            return refused(DeliveryRefusal::EndBeforeStart);
        // A period mentioning "поставки" needs both dates and yields " с <start> по <end>" in
        // DeliveryDateFormat, which phrase then trims to "с ... по ...".
        return phrase(u" с "_s + shown(s.start.date) + u" по "_s + shown(s.end.date));
    }
    // Any other period text is followed by the start date alone, and a valid end date is ignored.
    return phrase(s.periodText + u" с "_s + shown(s.start.date));
}

DeliveryPhrase untilEndDate(const DeliveryPeriodState &s)
{
    if (!s.end.isValid())
        return refused(DeliveryRefusal::EndMissing);
    if (isBefore(s.end.date, s.sessionStart))
        return refused(DeliveryRefusal::EndBeforeSession);
    return phrase(u"по "_s + shown(s.end.date));
}
} // namespace

DeliveryDateInput DeliveryDateInput::fromText(const QString &text)
{
    // Blank text gives the default input; any other text is marked as given even when QDate cannot
    // parse it, and then its date is invalid.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    return {true, QDate::fromString(trimmed, DeliveryDateFormat.toString())};
}

QString deliveryRefusalMessage(DeliveryRefusal refusal)
{
    switch (refusal) {
    case DeliveryRefusal::None:
        return {};
    case DeliveryRefusal::PeriodMissing:
        return u"Не заполнено поле \"Срок поставки\"!"_s;
    case DeliveryRefusal::StartMissing:
        return u"Не заполнено или неправильно заполнено поле \"Дата начала поставки\"!"_s;
    case DeliveryRefusal::StartBeforeSession:
        return u"Дата начала поставки не должна быть меньше даты начала сессии!"_s;
    case DeliveryRefusal::EndBeforeSession:
        return u"Дата окончания поставки не должна быть меньше даты начала сессии!"_s;
    case DeliveryRefusal::EndMissing:
        return u"Не заполнено или неправильно заполнено поле \"Дата окончания поставки\"!"_s;
    case DeliveryRefusal::EndBeforeStart:
        return u"Дата окончания поставки не должна быть меньше даты начала поставки!"_s;
    }
    return {};
}

DeliveryPhrase textPrepare(const DeliveryPeriodState &state)
{
    const QString &t = state.periodText;
    const QString &b = state.basisText;
    // The order of the tests matters: a basis holding both "регистрации" and a hyphen takes the
    // first route. The "поступления " test needs the trailing space, and a basis matching none of
    // them gets a value-initialised phrase.
    if (t.trimmed().isEmpty())
        return refused(DeliveryRefusal::PeriodMissing);
    if (has(b, u"регистрации"))
        return phrase(t + u' ' + b);
    if (has(b, u"поставки"))
        return fromDeliveryStart(state);
    if (basisTakesEndDateOnly(b))
        return untilEndDate(state);
    if (has(b, u"поступления "))
        return phrase(t + u' ' + b);
    return {};
}

bool basisTakesEndDateOnly(QStringView basisText)
{
    return basisText.contains(u'-');
}

DateInputs datesForBasis(int idDelivMethod, QStringView basisText)
{
    if (basisTakesEndDateOnly(basisText))
        return {false, true};
    // Without a hyphen only the start date is asked for, and only for DelivMethodWithStartDate.
    return {idDelivMethod == DelivMethodWithStartDate, false};
}

QList<DateInputs> datesForPeriod(int idDelivMethod, int idTerm, QStringView periodText)
{
    // An empty period asks for nothing. Otherwise the first step follows the method, and
    // TermWithBothDates adds a second step that asks for both dates.
    if (periodText.isEmpty())
        return {};
    QList<DateInputs> steps {DateInputs {idDelivMethod == DelivMethodWithStartDate, false}};
    if (idTerm == TermWithBothDates)
        steps.append(DateInputs {true, true});
    return steps;
}

std::optional<DateInputs> datesOnLoad(QStringView basisText, QStringView periodText, int idTerm)
{
    std::optional<DateInputs> inputs;
    if (has(basisText, u"поставки")) {
        // The period that asks for both dates when chosen must ask for them again when the
        // row comes back, or its saved end date would be dropped.
        const bool both = has(periodText, u"окончания") || idTerm == TermWithBothDates;
        inputs = DateInputs {true, both};
    }
    // Checked after the "поставки" test, so a basis with a hyphen always asks for the end date
    // alone.
    if (basisTakesEndDateOnly(basisText))
        inputs = DateInputs {false, true};
    return inputs;
}

} // namespace bid_editing
