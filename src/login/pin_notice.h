#pragma once

#include "signature/key_provider.h"

#include <QString>

namespace login {

// What the login dialog tells the trader about a token's PIN before it is typed or sent.
struct PinNotice
{
    QString text;            // empty: nothing to say
    bool pinOnReader = false; // typed on the reader's own pad: no PIN field in our window
    bool warning = false;     // tries are running out or gone
    bool blocksLogin = false; // the PIN is locked: no attempt may be made
};

QString pinCountLowText();
QString pinFinalTryText();
QString pinLockedText();
QString pinOnReaderText();

PinNotice pinNotice(const signature::PinStatus &status);

// Right before a PIN is sent: raises platform::UserError when the PIN is locked, or when the
// token now reports fewer tries than the trader was shown (`shown`), so that the trader reads
// the warning before a PIN is spent.
void checkPinBeforeLogin(const signature::PinStatus &now, const signature::PinStatus &shown);

} // namespace login
