/*
 * Builds the modal report that the Open command shows when a bid file fails some checks. It shows
 * a summary of lots in the file against lots that passed, and a read-only table with one row per
 * refused value. A label of columns the template lacks appears only when there are any. The dialog
 * ends with two buttons whose roles map to accept and reject.
 */
#include "shell/bid_file_problems_dialog.h"

#include "bid_editing/bid_file_check.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace shell {

BidFileProblemsDialog::BidFileProblemsDialog(const bid_editing::BidFileCheck &check, int lotsInFile, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"BidFileProblemsDialog"_s);
    setWindowTitle(u"Проверка файла заявок"_s);
    setModal(true);
    resize(760, 420);

    auto *layout = new QVBoxLayout(this);
    auto *summary = new QLabel(this);
    summary->setObjectName(u"summaryLabel"_s);
    summary->setWordWrap(true);
    // Plain text, so that values coming from the file are shown literally and not read as markup.
    summary->setTextFormat(Qt::PlainText);
    QString text = u"Лотов в файле: %1, из них прошли проверку: %2."_s.arg(lotsInFile).arg(check.validLots.size());
    if (!check.problems.isEmpty())
        text += u" Эти значения не приняты правилами редактора:"_s;
    summary->setText(text);
    layout->addWidget(summary);

    // One row per problem and four columns matching the header labels; cells cannot be edited, and
    // a click selects a whole row.
    problemsTable = new QTableWidget(int(check.problems.size()), 4, this);
    problemsTable->setObjectName(u"problemsTable"_s);
    problemsTable->setHorizontalHeaderLabels({u"Лот"_s, u"Столбец"_s, u"Значение"_s, u"Причина"_s});
    problemsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    problemsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    problemsTable->verticalHeader()->hide();
    problemsTable->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < check.problems.size(); ++r) {
        const bid_editing::BidFileProblem &problem = check.problems.at(r);
        // A subLot of 0 stands for the lot itself: lot 3 shows "3", and lot 3 with subLot 2 shows
        // "3, подлот 2".
        const QString lot = problem.subLot == 0 ? QString::number(problem.lot)
                                                : u"%1, подлот %2"_s.arg(problem.lot).arg(problem.subLot);
        const QStringList cells {lot, problem.column, problem.value, problem.reason};
        for (int c = 0; c < cells.size(); ++c)
            problemsTable->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    problemsTable->resizeColumnsToContents();
    // When only columns were lost, the table is hidden and the summary has no sentence pointing at
    // it.
    problemsTable->setVisible(!check.problems.isEmpty());
    layout->addWidget(problemsTable, 1);

    if (!check.lostColumns.isEmpty()) {
        auto *lost = new QLabel(this);
        lost->setObjectName(u"lostColumnsLabel"_s);
        lost->setWordWrap(true);
        lost->setTextFormat(Qt::PlainText);
        lost->setText(u"Столбцов нет в шаблоне редактора, их значения не будут открыты: %1."_s.arg(
            check.lostColumns.join(u", "_s)));
        layout->addWidget(lost);
    }

    auto *buttons = new QDialogButtonBox(this);
    takeValidButton = buttons->addButton(u"Взять прошедшие проверку лоты"_s, QDialogButtonBox::AcceptRole);
    takeValidButton->setObjectName(u"takeValidButton"_s);
    // Disabled when no lot passed, so accepting always has something to take.
    takeValidButton->setEnabled(!check.validLots.isEmpty());
    takeNothingButton = buttons->addButton(u"Ничего не брать"_s, QDialogButtonBox::RejectRole);
    takeNothingButton->setObjectName(u"takeNothingButton"_s);
    // The default button, so Enter takes nothing from the file.
    takeNothingButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace shell
