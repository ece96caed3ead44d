#include "platform/tcolor.h"

#include <QGuiApplication>

namespace platform {

QColor colorFromTColor(qint32 color, const QPalette &palette)
{
    if (!isSystemTColor(color))
        return QColor::fromRgb(rgbFromTColor(color));
    if (const auto entry = paletteColorForTColor(color))
        return palette.color(entry->group, entry->role);
    return QColor(Qt::black);
}

QColor colorFromTColor(qint32 color)
{
    return colorFromTColor(color, QGuiApplication::palette());
}

} // namespace platform
