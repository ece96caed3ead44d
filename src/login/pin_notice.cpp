/*
 * Turns a token's PIN status into the text the dialog shows beside the PIN field, and stops a
 * login whose PIN status has become worse than what the trader was shown. pinNotice builds the
 * notice, and checkPinBeforeLogin compares the current status with the one shown and throws a
 * UserError.
 */
#include "login/pin_notice.h"

#include "platform/user_error.h"

using namespace Qt::Literals::StringLiterals;

namespace login {

QString pinCountLowText()
{
    return u"Предыдущая попытка ввода PIN-кода была неудачной: число оставшихся попыток ограничено."_s;
}

QString pinFinalTryText()
{
    return u"Осталась последняя попытка ввода PIN-кода. При ошибке карта будет заблокирована."_s;
}

QString pinLockedText()
{
    return u"PIN-код смарт-карты заблокирован. Обратитесь к администратору."_s;
}

QString pinOnReaderText()
{
    return u"PIN-код вводится на клавиатуре считывателя."_s;
}

PinNotice pinNotice(const signature::PinStatus &status)
{
    PinNotice notice;
    notice.pinOnReader = status.protectedAuthenticationPath && !status.locked;
    QString warning;
    // When several flags are set, only the most serious warning is shown: locked, then final try,
    // then count low.
    if (status.locked)
        warning = pinLockedText();
    else if (status.finalTry)
        warning = pinFinalTryText();
    else if (status.countLow)
        warning = pinCountLowText();
    notice.warning = !warning.isEmpty();
    notice.blocksLogin = status.locked;
    // On a reader with one try left, the text is the on-reader sentence, a space, then the
    // final-try sentence.
    if (notice.pinOnReader)
        notice.text = warning.isEmpty() ? pinOnReaderText() : pinOnReaderText() + u' ' + warning;
    else
        notice.text = warning;
    return notice;
}

// A lock always stops the login. A worse state stops it only if it was not already shown: if
// count-low was shown and the status is now final-try, the login is stopped, but if final-try was
// shown and is still current, the login goes ahead.
void checkPinBeforeLogin(const signature::PinStatus &now, const signature::PinStatus &shown)
{
    if (now.locked)
        throw platform::UserError(pinLockedText());
    if (now.finalTry && !shown.finalTry)
        throw platform::UserError(pinFinalTryText());
    if (now.countLow && !now.finalTry && !shown.countLow && !shown.finalTry)
        throw platform::UserError(pinCountLowText());
}

} // namespace login
