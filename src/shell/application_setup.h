#pragma once

class QApplication;

namespace shell {

// Process-wide settings every window relies on: the Russian locale (decimal ",", dates
// "dd.MM.yyyy"), Qt's own Russian texts for standard buttons, and the window font.
void setUpApplication(QApplication &app);

} // namespace shell
