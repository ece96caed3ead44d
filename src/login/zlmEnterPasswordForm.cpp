/*
 * Builds the container-password dialog in code: a masked line edit with a buddy label, a default
 * OK button that accepts and a Cancel button that rejects. Each show centres the dialog over its
 * owner window, or over the screen when it has none, and focuses the edit.
 */
#include "login/zlmEnterPasswordForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace login {

TEnterPasswordForm::TEnterPasswordForm(QWidget *parent)
    : QDialog(parent ? parent : QApplication::activeWindow(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_edtPassword(new QLineEdit(this)),
      m_btnOk(new QPushButton(u"Ввод"_s, this)),
      m_btnCancel(new QPushButton(u"Отмена"_s, this))
{
    setObjectName(u"EnterPasswordForm"_s);
    setWindowTitle(u"Введите пароль для доступа к личному ключу"_s);
    m_edtPassword->setObjectName(u"edtPassword"_s);
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_edtPassword->setMinimumWidth(300);
    m_btnOk->setObjectName(u"btnOk"_s);
    m_btnOk->setDefault(true);
    m_btnCancel->setObjectName(u"btnCancel"_s);

    auto *label = new QLabel(u"Пароль:"_s, this);
    label->setBuddy(m_edtPassword);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_edtPassword);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedHeight(133);

    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEnterPasswordForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = owner ? owner->frameGeometry() : screen()->availableGeometry();
    // For an owner frame 800 by 600 at the origin, the centre is (399, 299); a 400 by 133 dialog
    // then moves to (199, 233).
    move(area.center() - QPoint(width() / 2, height() / 2));
    m_edtPassword->setFocus();
}

} // namespace login
