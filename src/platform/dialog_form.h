#pragma once

#include <QFont>

class QWidget;

namespace platform {

// The font the dialogs were laid out in: Tahoma 8 where the desktop has it, else the
// application's font at 8 points, so the fixed layouts keep their room.
QFont formFont();

// Centres the window, frame included, in the work area of its parent's screen (the primary
// screen without a parent).
void centreOnScreen(QWidget &window);

} // namespace platform
