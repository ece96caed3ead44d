/*
 * Runs one notices round from the component's settings: checks that a URL and a SoftwareID are
 * set, lets the wait window fetch the notices modally, and shows an answer that is not blank in
 * the notices window.
 */
#include "noticeboard/zlmMessageBoard.h"

#include "noticeboard/zlmBackgroundFm.h"
#include "noticeboard/zlmMessageBoardFm.h"
#include "noticeboard/zlmMessageBoardIntf.h"

#include <QLoggingCategory>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcMessageBoard, "quarrel.noticeboard", QtWarningMsg)

namespace noticeboard {

TMessageBoard::TMessageBoard(QObject *parent) : QObject(parent) { }

void TMessageBoard::Execute()
{
    // Cleared first, so a message from an earlier call does not outlive a call that gets past both
    // checks.
    FErrorMessage.clear();
    if (FURL.isEmpty()) {
        FErrorMessage = u"Не задан путь подключения"_s;
        qCDebug(lcMessageBoard) << FErrorMessage;
        return;
    }
    if (FSoftwareID.isEmpty()) {
        FErrorMessage = u"Не задан идентификатор приложения"_s;
        qCDebug(lcMessageBoard) << FErrorMessage;
        return;
    }

    QString text;
    {
        // Scoped so that the wait window is destroyed before the notices window opens.
        TfmBackground background;
        background.setRequest(FCaption, {FSoftwareID, FURL, FProxy, FProxyUserName, FProxyPassword});
        if (background.exec() != QDialog::Accepted)
            return;
        text = noticesDisplayText(background.response());
    }
    if (text.isEmpty())
        return;

    TfmMessageBoard board;
    board.setWindowTitle(FCaption);
    board.setNotices(text);
    board.exec();
}

} // namespace noticeboard
