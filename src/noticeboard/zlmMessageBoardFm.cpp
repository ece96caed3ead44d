/*
 * Builds the read-only notices dialog, a plain-text area above a right-aligned close button;
 * setNotices and notices write and read the text of that area.
 */
#include "noticeboard/zlmMessageBoardFm.h"

#include "platform/dialog_form.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace noticeboard {

TfmMessageBoard::TfmMessageBoard(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"fmMessageBoard"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    setFont(platform::formFont());
    resize(480, 360);

    // Each widget has the dialog as its parent and is freed with it.
    memNotices = new QPlainTextEdit(this);
    memNotices->setObjectName(u"memNotices"_s);
    memNotices->setReadOnly(true);
    memNotices->setAccessibleName(u"Объявления"_s);
    memNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Not a tab stop: the button keeps the focus, so Enter and Escape close the window.
    memNotices->setFocusPolicy(Qt::ClickFocus);
    // A copy of the form font at 10 points, for the notices only; the button keeps the form font.
    QFont font = platform::formFont();
    font.setPointSize(10);
    memNotices->setFont(font);

    btnClose = new QPushButton(u"Закрыть"_s, this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setDefault(true);
    // The button closes with Rejected, the same result as Escape; Execute does not look at the
    // result.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the text area all the extra height when the window grows.
    layout->addWidget(memNotices, 1);
    layout->addLayout(buttons);
}

void TfmMessageBoard::setNotices(const QString &text)
{
    memNotices->setPlainText(text);
}

QString TfmMessageBoard::notices() const
{
    return memNotices->toPlainText();
}

} // namespace noticeboard
