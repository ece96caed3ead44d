#include "discovery/zlmPathLoaderMenuFm.h"

#include "platform/dialog_form.h"

#include <QGroupBox>
#include <QPushButton>
#include <QScreen>

using namespace Qt::Literals::StringLiterals;

namespace discovery {

namespace {

// The group box keeps this margin to every side of the window as the window grows.
constexpr int BoxMargin = 8;

const QRect PlaceholderButton1 {16, 24, 282, 30};
const QRect PlaceholderButton2 {16, 64, 282, 30};

QPushButton *placeholderButton(QWidget *parent, const QString &name, const QString &text, const QRect &place)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setVisible(false);
    return button;
}

// A server's connection name is shown as it stands: a "&" in it must not turn the next
// letter into a keyboard shortcut.
QString plainButtonText(QString text)
{
    return text.replace(u'&', u"&&"_s);
}

} // namespace

TfmPathLoaderMenu::TfmPathLoaderMenu(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"fmPathLoaderMenu"_s);
    setFixedSize(DesignClientWidth, DesignClientHeight);
    // Closing the choice ends the program; only the close button does that.
    platform::keepOpenOnEscape(*this);

    gbChoice = new QGroupBox(u"Выберите подключение:"_s, this);
    gbChoice->setObjectName(u"gbChoice"_s);
    gbChoice->setGeometry(BoxMargin, BoxMargin, DesignClientWidth - 2 * BoxMargin, DesignClientHeight - 2 * BoxMargin);

    btnDummy1 = placeholderButton(gbChoice, u"btnDummy1"_s, u"Место для кнопки 1"_s, PlaceholderButton1);
    btnDummy2 = placeholderButton(gbChoice, u"btnDummy2"_s, u"Место для кнопки 2"_s, PlaceholderButton2);
}

void TfmPathLoaderMenu::addChoices(const QStringList &lines)
{
    const int spacing = btnDummy2->y() - btnDummy1->y();
    for (int i = 0; i < lines.size(); ++i) {
        auto *button = new QPushButton(plainButtonText(lines.at(i)), gbChoice);
        button->setObjectName(u"btnChoice%1"_s.arg(i));
        button->setGeometry(btnDummy1->x(), btnDummy1->y() + i * spacing, btnDummy1->width(), btnDummy1->height());
        connect(button, &QPushButton::clicked, this, [this, tag = i] {
            FChoice = tag;
            accept();
        });
        m_choiceButtons.append(button);
    }

    // The placeholders show two buttons; every further line takes one more step of room.
    const int growth = spacing * (static_cast<int>(lines.size()) - 2);
    setFixedSize(width(), height() + growth);
    gbChoice->resize(gbChoice->width(), gbChoice->height() + growth);
}

void TfmPathLoaderMenu::centreOnWorkArea()
{
    // The frame counts into the size to centre; it is known once the window exists.
    create();
    const QRect workArea = screen()->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(workArea.x() + (workArea.width() - outer.width()) / 2,
         workArea.y() + (workArea.height() - outer.height()) / 2);
}

int ChooseConnection(const QString &caption, const QStringList &lines, QWidget *owner)
{
    // During start-up the main window is still hidden: the choice then stands alone, with
    // its own task bar entry, so that the user finds it.
    TfmPathLoaderMenu menu(owner && owner->isVisible() ? owner : nullptr);
    menu.setWindowTitle(caption);
    menu.addChoices(lines);
    menu.centreOnWorkArea();
    return menu.exec() == QDialog::Accepted ? menu.choice() : -1;
}

} // namespace discovery
