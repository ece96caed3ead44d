#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QGroupBox;
class QPushButton;

namespace discovery {

// Lets the user pick one of several connections the discovery service offers: one button
// per connection, stacked in the group box. The two hidden placeholder buttons only give
// the buttons' place, size and spacing, so that the look is set in one spot.
class TfmPathLoaderMenu : public QDialog
{
    Q_OBJECT

public:
    static constexpr int DesignClientWidth = 330;
    static constexpr int DesignClientHeight = 141;

    explicit TfmPathLoaderMenu(QWidget *parent = nullptr);

    // Adds one button per line, tag = its index, and grows the window to hold them.
    void addChoices(const QStringList &lines);
    // Places the window in the middle of its screen's available area.
    void centreOnWorkArea();

    // The buttons addChoices made, in line order.
    const QList<QPushButton *> &choiceButtons() const { return m_choiceButtons; }
    // The tag of the button clicked last; 0 until one is.
    int choice() const { return FChoice; }

    QGroupBox *gbChoice = nullptr;
    QPushButton *btnDummy1 = nullptr;
    QPushButton *btnDummy2 = nullptr;

private:
    int FChoice = 0;
    QList<QPushButton *> m_choiceButtons;
};

// Shows the choice modally with `caption` as its title and one button per line; the index
// of the line chosen, or -1 when the window is closed without a choice. `owner` is the
// window the choice belongs to while that window is shown; otherwise the choice is a window
// of its own in the task bar.
int ChooseConnection(const QString &caption, const QStringList &lines, QWidget *owner = nullptr);

} // namespace discovery
