#pragma once

#include <QFont>

class QDialog;
class QWidget;

namespace platform {

// The font the dialogs were laid out in: Tahoma 8 where the desktop has it, else the
// application's font at 8 points, so the fixed layouts keep their room.
QFont formFont();

// Centres the window, frame included, in the work area of its parent's screen (the primary
// screen without a parent).
void centreOnScreen(QWidget &window);

// Esc no longer closes `dialog` (Qt would reject it): for a dialog whose closing ends the
// program, a key pressed to dismiss an error text must not. The window's close button and
// the dialog's own buttons close it as before.
void keepOpenOnEscape(QDialog &dialog);

} // namespace platform
