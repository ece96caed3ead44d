/*
 * Helpers that make the login dialog's widgets, each with an object name and geometry set here,
 * plus the colours and the card reader picture they use. Colour changes all follow one pattern:
 * copy the widget's palette, set one or more roles, and give it back, so the other roles are kept.
 * The card reader picture is painted in code at the screen's pixel ratio, so no image file is
 * needed.
 */
#include "login/login_form_widgets.h"

#include "platform/tcolor.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>

namespace login::form {

QColor windowColour()
{
    return platform::colorFromTColor(platform::clWindow);
}

QColor windowTextColour()
{
    return platform::colorFromTColor(platform::clWindowText);
}

// Base colours the inside of an edit and Button colours a combo's face, so one call covers both
// kinds of field.
void setFieldColour(QWidget *field, const QColor &colour)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    field->setPalette(palette);
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// An invalid colour, such as QColor(), leaves auto-fill off, so the panel shows its parent's
// background through it.
QFrame *makePanel(QWidget *parent, const QString &name, const QColor &colour)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    if (colour.isValid()) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, colour);
        panel->setPalette(palette);
        panel->setAutoFillBackground(true);
    }
    return panel;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Plain text, so a '<' or '&' in a label is shown as typed and never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const QString &name, const QRect &geometry, bool masked)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QRadioButton *makeRadio(QWidget *parent, const QString &name, const QString &text)
{
    auto *radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    // Every radio takes the same spot at the panel's top left, 8 px in from each side: 408 − 16 =
    // 392 px wide.
    radio->setGeometry(8, 6, kClientWidth - 16, 20);
    setTextColour(radio, kMaroon);
    return radio;
}

void makeBold(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

QPixmap cardReaderPicture(bool enabled, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 it holds
    // 96×96 pixels while the painter still draws in a 64×64 space.
    QPixmap picture(QSize(kCardReaderSize, kCardReaderSize) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap's contents are undefined, so it is cleared before anything is painted on it.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor body = enabled ? QColor(60, 64, 72) : QColor(150, 150, 150);
    const QColor card = enabled ? QColor(40, 110, 200) : QColor(200, 200, 200);
    const QColor chip = enabled ? QColor(230, 190, 60) : QColor(170, 170, 170);
    const QColor light = enabled ? QColor(40, 200, 70) : QColor(120, 120, 120);

    // The card stands out of the reader's slot.
    painter.setPen(QPen(body.darker(130), 1));
    painter.setBrush(card);
    painter.drawRoundedRect(QRectF(18, 4, 28, 36), 3, 3);
    painter.setBrush(chip);
    painter.drawRoundedRect(QRectF(24, 10, 9, 7), 1.5, 1.5);

    // The reader's body with its slot and its light.
    QPainterPath reader;
    // The body is painted after the card and covers the card's lower part (the card spans y 4–40,
    // the body starts at 30), so the card looks half inserted.
    reader.addRoundedRect(QRectF(6, 30, 52, 28), 6, 6);
    painter.setBrush(body);
    painter.drawPath(reader);
    // The slot and the light have no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(body.darker(160));
    painter.drawRect(QRectF(14, 32, 36, 3));
    painter.setBrush(light);
    painter.drawEllipse(QPointF(48, 48), 3, 3);
    return picture;
}

QIcon standardIcon(const QWidget *widget, QStyle::StandardPixmap which)
{
    // Passing the widget lets the style pick the icon for that widget's own style and options.
    return widget->style()->standardIcon(which, nullptr, widget);
}


} // namespace login::form
