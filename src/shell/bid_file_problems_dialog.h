#pragma once

#include <QDialog>

class QTableWidget;
class QPushButton;

namespace bid_editing {
struct BidFileCheck;
}

namespace shell {

// Lists what of a bid file the editor's rules refused (lot, column, value, reason) and the
// columns the template no longer has, and lets the trader take the lots that passed or
// nothing. Accepted means "take the lots that passed".
class BidFileProblemsDialog : public QDialog
{
    Q_OBJECT

public:
    BidFileProblemsDialog(const bid_editing::BidFileCheck &check, int lotsInFile, QWidget *parent = nullptr);

    QTableWidget *problemsTable = nullptr;
    QPushButton *takeValidButton = nullptr;
    QPushButton *takeNothingButton = nullptr;
};

} // namespace shell
