#include "platform/dialog_form.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// Swallows the Esc key that reaches the dialog, whether pressed on it or passed up by a
// control that has no use for it.
class EscapeSwallower : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // The key QDialog takes for "reject".
            if (static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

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

void keepOpenOnEscape(QDialog &dialog)
{
    dialog.installEventFilter(new EscapeSwallower(&dialog));
}

} // namespace platform
