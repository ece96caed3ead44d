#pragma once

#include <QDialog>

class QComboBox;
class QPushButton;

namespace login {

// Lets the user choose the certificate to sign with: one line per key container.
class TChooseSignerForm : public QDialog
{
    Q_OBJECT

public:
    explicit TChooseSignerForm(QWidget *parent = nullptr);

    QComboBox *edtCertName() const { return m_edtCertName; }
    QPushButton *btnChoose() const { return m_btnChoose; }
    QPushButton *btnCancel() const { return m_btnCancel; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void edtCertNameChange();

    QComboBox *m_edtCertName;
    QPushButton *m_btnChoose;
    QPushButton *m_btnCancel;
};

} // namespace login
