#pragma once

#include <QColor>
#include <QPalette>
#include <QRgb>

#include <optional>

namespace platform {

// Colours given as Delphi TColor integers. A non-negative value is $00BBGGRR (red in the low
// byte, the reverse of QRgb); a negative value 0xFF0000nn names the Windows system colour
// number nn, which here means a colour of the application palette.

// The system colours the windows use, under their Delphi names.
constexpr qint32 clMenu = -16777212;
constexpr qint32 clWindow = -16777211;
constexpr qint32 clMenuText = -16777209;
constexpr qint32 clWindowText = -16777208;
constexpr qint32 clHighlight = -16777203;
constexpr qint32 clHighlightText = -16777202;
constexpr qint32 clBtnFace = -16777201;
constexpr qint32 clBtnShadow = -16777200;
constexpr qint32 clGrayText = -16777199;
constexpr qint32 clBtnText = -16777198;
constexpr qint32 clBtnHighlight = -16777196;
constexpr qint32 cl3DDkShadow = -16777195;
constexpr qint32 cl3DLight = -16777194;
constexpr qint32 clInfoText = -16777193;
constexpr qint32 clInfoBk = -16777192;
constexpr qint32 clHotLight = -16777190;

constexpr bool isSystemTColor(qint32 color)
{
    return color < 0;
}

// The RGB of a non-negative TColor; the high byte (a palette-index flag in Delphi) is ignored.
constexpr QRgb rgbFromTColor(qint32 color)
{
    return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

struct PaletteColor
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// The palette colour that stands for a system TColor; nullopt for one with no counterpart.
constexpr std::optional<PaletteColor> paletteColorForTColor(qint32 color)
{
    switch (color) {
    case clMenu:
        return PaletteColor{QPalette::Active, QPalette::Window};
    case clWindow:
        return PaletteColor{QPalette::Active, QPalette::Base};
    case clMenuText:
        return PaletteColor{QPalette::Active, QPalette::WindowText};
    case clWindowText:
        return PaletteColor{QPalette::Active, QPalette::Text};
    case clHighlight:
        return PaletteColor{QPalette::Active, QPalette::Highlight};
    case clHighlightText:
        return PaletteColor{QPalette::Active, QPalette::HighlightedText};
    case clBtnFace:
        return PaletteColor{QPalette::Active, QPalette::Button};
    case clBtnShadow:
        return PaletteColor{QPalette::Active, QPalette::Dark};
    case clGrayText:
        return PaletteColor{QPalette::Disabled, QPalette::Text};
    case clBtnText:
        return PaletteColor{QPalette::Active, QPalette::ButtonText};
    case clBtnHighlight:
        return PaletteColor{QPalette::Active, QPalette::Light};
    case cl3DDkShadow:
        return PaletteColor{QPalette::Active, QPalette::Shadow};
    case cl3DLight:
        return PaletteColor{QPalette::Active, QPalette::Midlight};
    case clInfoText:
        return PaletteColor{QPalette::Active, QPalette::ToolTipText};
    case clInfoBk:
        return PaletteColor{QPalette::Active, QPalette::ToolTipBase};
    case clHotLight:
        return PaletteColor{QPalette::Active, QPalette::Link};
    default:
        return std::nullopt;
    }
}

// A system colour without a palette counterpart gives black.
QColor colorFromTColor(qint32 color, const QPalette &palette);
// As above, with the application palette.
QColor colorFromTColor(qint32 color);

} // namespace platform
