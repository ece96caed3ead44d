#pragma once

// The login dialog's building blocks: its measures and colours, and the controls as its
// panels make them. Shared by the files the dialog is made of; no other window uses them.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStyle>

class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QRect;
class QWidget;

namespace login::form {

inline constexpr int kClientWidth = 408;
inline constexpr int kClientHeight = 384;
inline constexpr int kCertificatePanelHeight = 139;
inline constexpr int kIDCardPanelHeight = 126;
inline constexpr int kPasswordPanelHeight = 67;
inline constexpr int kDecisionPanelHeight = 54;
inline constexpr int kDesignItemHeight = 40;
inline constexpr int kDroppedDownItems = 20;
inline constexpr int kCardReaderSize = 64;

inline const QColor kPanelGreen{192, 220, 192};
inline const QColor kPanelSand{248, 236, 215};
inline const QColor kSilver{192, 192, 192};
inline const QColor kMaroon{128, 0, 0};

QColor windowColour();
QColor windowTextColour();
// The background of an input field (and the face of a non-editable combo).
void setFieldColour(QWidget *field, const QColor &colour);
void setTextColour(QWidget *widget, const QColor &colour);

QFrame *makePanel(QWidget *parent, const QString &name, const QColor &colour);
QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);
QLineEdit *makeEdit(QWidget *parent, const QString &name, const QRect &geometry, bool masked);
QRadioButton *makeRadio(QWidget *parent, const QString &name, const QString &text);
void makeBold(QWidget *widget);
// A card reader with a card half inserted: coloured when usable, grey when not.
QPixmap cardReaderPicture(bool enabled, qreal devicePixelRatio);
QIcon standardIcon(const QWidget *widget, QStyle::StandardPixmap which);

// Holds the edit mode for a scope, so that a failure cannot leave the form stuck in it.
class EditModeScope
{
public:
    explicit EditModeScope(bool &flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~EditModeScope() { m_flag = m_previous; }
    EditModeScope(const EditModeScope &) = delete;
    EditModeScope &operator=(const EditModeScope &) = delete;

private:
    bool &m_flag;
    bool m_previous;
};

} // namespace login::form
