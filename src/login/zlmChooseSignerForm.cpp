/*
 * Shows a modal, fixed-size dialog with a read-only combo of certificate owners and Choose/Cancel
 * buttons. The caller fills the combo through edtCertName() and reads the choice after exec().
 * Choose accepts and Cancel rejects. Choose is enabled only while the combo's current text is
 * non-empty; this is rechecked on every text change and again when the dialog is shown, which is
 * also when it is centred over its owner.
 */
#include "login/zlmChooseSignerForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace login {

namespace {

// Centres the dialog on the window it was opened over, else on its screen.
void centreOnOwner(QDialog &dialog)
{
    // adjustSize comes first so width() and height() give the laid-out size. For example, a
    // 400x150 dialog over an owner whose frame is centred at (960,540) moves to (760,465).
    dialog.adjustSize();
    const QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const QRect area = owner ? owner->frameGeometry() : dialog.screen()->availableGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

} // namespace

// With no parent given, the active window becomes the owner, and the dialog is centred over it.
// CustomizeWindowHint with only WindowTitleHint leaves a title bar without the usual window
// buttons.
TChooseSignerForm::TChooseSignerForm(QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_edtCertName(new QComboBox(this)),
      m_btnChoose(new QPushButton(u"Выбрать"_s, this)),
      m_btnCancel(new QPushButton(u"Отмена"_s, this))
{
    setObjectName(u"ChooseSignerForm"_s);
    setWindowTitle(u"Выберите сертификат для подписи:"_s);
    m_edtCertName->setObjectName(u"edtCertName"_s);
    m_edtCertName->setEditable(false);
    m_edtCertName->setMinimumWidth(360);
    m_btnChoose->setObjectName(u"btnChoose"_s);
    m_btnChoose->setDefault(true);
    m_btnChoose->setEnabled(false);
    m_btnCancel->setObjectName(u"btnCancel"_s);

    auto *label = new QLabel(u"Владелец:"_s, this);
    label->setBuddy(m_edtCertName);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnChoose);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edtCertName);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumHeight(133);
    setMaximumHeight(174);

    connect(m_edtCertName, &QComboBox::currentTextChanged, this, &TChooseSignerForm::edtCertNameChange);
    connect(m_btnChoose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChooseSignerForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centreOnOwner(*this);
    // Syncs the button and tooltip with whatever the caller put in the combo before showing it.
    edtCertNameChange();
    m_edtCertName->setFocus();
}

void TChooseSignerForm::edtCertNameChange()
{
    const QString text = m_edtCertName->currentText();
    m_btnChoose->setEnabled(!text.isEmpty());
    // The tooltip repeats the full owner name, which may be wider than the combo's 360-pixel
    // minimum.
    m_edtCertName->setToolTip(text);
}

} // namespace login
