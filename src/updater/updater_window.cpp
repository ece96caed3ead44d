/*
 * Shows an UpdateRun's progress in a dialog. Each stage() resets the bar to busy and updates the
 * text and Cancel button, progress() fills the bar and figures, and ended() shows a message box
 * for every outcome but Installed. The dialog then closes as Accepted only for exit code 0.
 * Escape, the close button and Cancel all go through reject(), which cancels a download before the
 * outcome and closes only after it.
 */
#include "updater/updater_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace updater {

UpdaterWindow::UpdaterWindow(UpdateRun &run, QWidget *parent)
    : QDialog(parent),
      m_run(run),
      m_action(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_bytes(new QLabel(this)),
      m_speed(new QLabel(this)),
      m_cancel(new QPushButton(u"Отмена"_s, this)),
      m_showMessage([this](const QString &text, platform::MessageIcon icon) {
          // The box takes the dialog's title and blocks until it is dismissed.
          const auto box = platform::createMessageBox(this, text, icon);
          box->setWindowTitle(windowTitle());
          box->exec();
      })
{
    setObjectName(u"UpdaterWindow"_s);
    setWindowTitle(u"Обновление программы"_s);
    m_action->setObjectName(u"lbAction"_s);
    m_action->setWordWrap(true);
    m_action->setText(u"Подготовка к обновлению"_s);
    m_bar->setObjectName(u"pbDownload"_s);
    // Zero to zero shows a busy bar until progress() reports a known total.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(true);
    m_bytes->setObjectName(u"lbBytes"_s);
    m_speed->setObjectName(u"lbSpeed"_s);
    m_speed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cancel->setObjectName(u"btnCancel"_s);

    auto *figures = new QHBoxLayout;
    figures->addWidget(m_bytes, 1);
    figures->addWidget(m_speed);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_action);
    layout->addWidget(m_bar);
    layout->addLayout(figures);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_cancel, &QPushButton::clicked, this, &UpdaterWindow::reject);
    connect(&m_run, &UpdateRun::stage, this, [this](const QString &text) {
        m_action->setText(text);
        // Cancel stays enabled only while a download object exists; once verifyAndInstall()
        // releases it, the button greys out.
        m_cancel->setEnabled(m_run.canCancel());
        // Each download starts its bar afresh; the steps after them show a busy bar.
        m_bar->setRange(0, 0);
        m_bytes->clear();
        m_speed->clear();
    });
    connect(&m_run, &UpdateRun::progress, this, &UpdaterWindow::showProgress);
    connect(&m_run, &UpdateRun::ended, this, &UpdaterWindow::onEnded);
}

void UpdaterWindow::showProgress(qint64 received, qint64 total, double bytesPerSecond)
{
    if (total > 0) {
        m_bar->setRange(0, 1000);
        // Per mille: 256 MiB of 512 MiB gives 500, and min() caps a count that runs past total.
        // With an unknown total, the bar stays busy while the figures still update.
        m_bar->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
    }
    m_bytes->setText(bytesProgressText(received, total));
    m_speed->setText(speedText(bytesPerSecond));
}

void UpdaterWindow::reject()
{
    // Esc, the close button and "Отмена" stop a download; once installing, the window waits.
    if (m_outcome) {
        // After ended(), reject() really closes the dialog.
        QDialog::reject();
        return;
    }
    // While installing, reject() neither cancels nor closes, so the window stays until ended().
    if (m_run.canCancel())
        m_run.cancel();
}

void UpdaterWindow::onEnded(const UpdateOutcome &outcome)
{
    // Stored first, so any reject() during the message box closes the dialog instead of trying to
    // cancel.
    m_outcome = outcome;
    m_cancel->setEnabled(false);
    switch (outcome.kind) {
    case UpdateOutcome::Kind::Installed:
        break;
    case UpdateOutcome::Kind::Failed:
        m_showMessage(outcome.message, platform::MessageIcon::Critical);
        break;
    case UpdateOutcome::Kind::Cancelled:
    case UpdateOutcome::Kind::ManualStep:
        m_showMessage(outcome.message, platform::MessageIcon::Information);
        break;
    }
    // ManualStep maps to exit code 2 and therefore closes as Rejected, like Failed and Cancelled.
    done(exitCodeOf(outcome) == 0 ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace updater
