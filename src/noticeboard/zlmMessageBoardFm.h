#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace noticeboard {

// The read-only window that shows the notices.
class TfmMessageBoard : public QDialog
{
    Q_OBJECT

public:
    explicit TfmMessageBoard(QWidget *parent = nullptr);

    // Shows `text` as it stands: a server's words are never read as markup.
    void setNotices(const QString &text);
    QString notices() const;

private:
    QPlainTextEdit *memNotices = nullptr;
    QPushButton *btnClose = nullptr;
};

} // namespace noticeboard
