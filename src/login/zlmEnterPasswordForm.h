#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace login {

// Asks for the password of a key container; the caption names the container.
class TEnterPasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit TEnterPasswordForm(QWidget *parent = nullptr);

    QLineEdit *edtPassword() const { return m_edtPassword; }
    QPushButton *btnOk() const { return m_btnOk; }
    QPushButton *btnCancel() const { return m_btnCancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_edtPassword;
    QPushButton *m_btnOk;
    QPushButton *m_btnCancel;
};

} // namespace login
