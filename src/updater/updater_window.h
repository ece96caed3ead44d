#pragma once

#include "platform/message_box.h"
#include "updater/update_run.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace updater {

// The updater's window: what it does, a progress bar, the bytes and the speed of the
// download, and "Отмена". It runs the update it is given; a failure or a manual step is
// shown in a message box (through the handler, which tests replace), then the window closes
// with the run's exit code as its result.
class UpdaterWindow : public QDialog
{
    Q_OBJECT

public:
    explicit UpdaterWindow(UpdateRun &run, QWidget *parent = nullptr);

    void setMessageHandler(platform::MessageHandler handler) { m_showMessage = std::move(handler); }
    // The run's outcome once it ended.
    const std::optional<UpdateOutcome> &outcome() const { return m_outcome; }

protected:
    void reject() override;

private:
    void showProgress(qint64 received, qint64 total, double bytesPerSecond);
    void onEnded(const UpdateOutcome &outcome);

    UpdateRun &m_run;
    QLabel *m_action;
    QProgressBar *m_bar;
    QLabel *m_bytes;
    QLabel *m_speed;
    QPushButton *m_cancel;
    platform::MessageHandler m_showMessage;
    std::optional<UpdateOutcome> m_outcome;
};

} // namespace updater
