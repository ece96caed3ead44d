#pragma once

class QApplication;

namespace shell {

// The Russian locale as process default: decimal ",", digit groups U+00A0, dates "dd.MM.yyyy".
// Every number and date shown or sent as text goes through it, so it is set before any window
// exists and again when the main window is created.
void setNumberAndDateSettings();

// Process-wide settings every window relies on: Qt's own Russian texts for standard buttons
// and the window font, and "*" as the mask of password fields.
void setUpApplication(QApplication &app);

} // namespace shell
