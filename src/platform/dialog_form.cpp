#include "platform/dialog_form.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScreen>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace platform {

QFont formFont()
{
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(u"Tahoma"_s))
        font.setFamily(u"Tahoma"_s);
    font.setPointSize(8);
    return font;
}

void centreOnScreen(QWidget &window)
{
    const QScreen *where = window.parentWidget() ? window.parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    QRect place(QPoint(), window.frameGeometry().size());
    place.moveCenter(where->availableGeometry().center());
    window.move(place.topLeft());
}

} // namespace platform
