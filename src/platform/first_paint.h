#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace platform {

// Runs an action once, right after the widget has painted for the first time: the moment a
// user first sees the window (the start-up benchmark ends a run there).
void afterFirstPaint(QWidget &widget, std::function<void()> action);

} // namespace platform
