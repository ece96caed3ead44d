// "Сохранить" and "Открыть": the lots of the editor shown, to and from a bid file.
#include "shell/main.h"

#include "bid_editing/bid_file_check.h"
#include "bid_editing/uni_form.h"
#include "drafts/bid_file.h"
#include "platform/user_error.h"
#include "server/data_Unit.h"
#include "shell/main_context.h"
#include "shell/bid_file_problems_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

const QString BidFileFilter = u"Файлы заявок (*.json);;Все файлы (*)"_s;

// With Open, it returns the chosen existing file. With Save, it proposes `suggested` in the
// documents folder. It returns an empty string when the dialog is cancelled.
QString chooseWithDialog(QWidget *parent, Tmain_Form::BidFileDialog kind, const QString &suggested)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (kind == Tmain_Form::BidFileDialog::Open)
        return QFileDialog::getOpenFileName(parent, u"Открыть файл заявок"_s, folder, BidFileFilter);
    QString path = QFileDialog::getSaveFileName(parent, u"Сохранить заявки в файл"_s,
                                                QDir(folder).filePath(suggested), BidFileFilter);
    // A name typed without a suffix gets ".json", so "Заявки" becomes "Заявки.json". A name with
    // any suffix stays as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += u".json"_s;
    return path;
}

} // namespace

void Tmain_Form::updateBidFileCommands(int page)
{
    // Both commands need the editing page and an existing editor form, so they are disabled on
    // every other page.
    const bool editorShown = page == EditingPage && getUniFormObj();
    saveCommand->setEnabled(editorShown);
    openCommand->setEnabled(editorShown);
}

void Tmain_Form::tool_save_TBClick()
{
    bid_editing::TUniForm *form = getUniFormObj();
    if (!form)
        return;
    platform::reportFailures(
        [&] {
            // An empty editor stops the save before any dialog opens.
            if (form->model().lotCount() == 0)
                throw platform::UserError(u"В редакторе нет лотов для сохранения."_s);
            drafts::BidFile file;
            file.goodsGroup = current_form;
            // saArray is read as name/id pairs, and the last pair whose id matches wins. For
            // {"A","3","B","5"} with current_form 5, the name is "B". The i + 1 bound skips a
            // trailing unpaired entry.
            for (qsizetype i = 0; i + 1 < saArray.size(); i += 2) {
                if (saArray.at(i + 1) == QString::number(current_form))
                    file.goodsGroupName = saArray.at(i);
            }
            file.typeMarket = id_type_market;
            file.snapshot = form->snapshot();
            // The file is serialized before a path is chosen, so a writer failure comes before any
            // dialog.
            const QByteArray bytes = drafts::writeBidFile(file);

            const QString suggested = u"Заявки %1.json"_s.arg(QDate::currentDate().toString(u"dd.MM.yyyy"_s));
            // When m_bidFileChooser is set, it replaces the file dialog for both Save and Open.
            const QString path = m_bidFileChooser ? m_bidFileChooser(BidFileDialog::Save, suggested)
                                                  : chooseWithDialog(this, BidFileDialog::Save, suggested);
            // An empty path means the choice was cancelled: nothing is written and no message is
            // shown.
            if (path.isEmpty())
                return;
            // Written beside the target and renamed over it, so a failure keeps the old file whole.
            QSaveFile out(path);
            // A failed open, a short write or a failed commit all end in one UserError with the
            // path and the file's error text.
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
                throw platform::UserError(u"Не удалось сохранить файл заявок «%1»: %2"_s.arg(
                    QDir::toNativeSeparators(path), out.errorString()));
            }
        },
        [this](const QString &text) { showMessage(text, platform::MessageIcon::Critical); });
}

void Tmain_Form::tool_open_TBClick()
{
    bid_editing::TUniForm *form = getUniFormObj();
    if (!form)
        return;
    platform::reportFailures(
        [&] {
            const QString path = m_bidFileChooser ? m_bidFileChooser(BidFileDialog::Open, QString())
                                                  : chooseWithDialog(this, BidFileDialog::Open, QString());
            // A cancelled choice leaves the editor as it was.
            if (path.isEmpty())
                return;
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                throw platform::UserError(
                    u"Не удалось открыть файл «%1»: %2"_s.arg(QDir::toNativeSeparators(path), in.errorString()));
            }
            // One byte past the limit is enough for the reader to refuse the file.
            const drafts::BidFile file = drafts::readBidFile(in.read(drafts::MaxBidFileSize + 1));
            // A file without lots is refused before any check against the editor's rules.
            if (file.snapshot.lots.isEmpty())
                throw platform::UserError(u"В файле заявок нет лотов."_s);

            const bid_editing::BidFileCheck check =
                bid_editing::checkBidFile(form->editor(), workspaceContext(), m_data.loader(), file);
            // For a file of another goods group, check.foreignGroup itself is the message text.
            if (check.foreign())
                throw platform::UserError(check.foreignGroup);
            // The trader is asked only when something was refused or a column was lost. The
            // handler, when set, replaces the dialog, and true means "take the lots that passed".
            if (!check.problems.isEmpty() || !check.lostColumns.isEmpty()) {
                const int lots = int(file.snapshot.lots.size());
                bool takeValid = false;
                if (m_bidFileProblemsHandler) {
                    takeValid = m_bidFileProblemsHandler(check, lots);
                } else {
                    BidFileProblemsDialog dialog(check, lots, this);
                    takeValid = dialog.exec() == QDialog::Accepted;
                }
                // Refusing, or accepting when no lot passed, leaves the editor unchanged.
                if (!takeValid || check.validLots.isEmpty())
                    return;
            }
            // Only the lots listed in check.validLots are restored into the form, and the bid
            // count is shown again afterwards.
            form->restore(bid_editing::selectLots(file.snapshot, check.validLots));
            showBidCount();
        },
        [this](const QString &text) { showMessage(text, platform::MessageIcon::Critical); });
}

} // namespace shell
