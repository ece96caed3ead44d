#pragma once

// Driving the login dialog's modal helpers (message boxes, the file and password dialogs)
// the way a trader answers them.

#include "support/scripted_http_server.h"
#include "support/soap_answer.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace logintest {

// Waits (up to ~30 s) for the next modal window of type T and answers it with `answer`.
// Returns a flag that turns true once answered. Call before the action that opens it.
template<typename T>
std::shared_ptr<bool> answerNextModal(std::function<void(T *)> answer)
{
    auto answered = std::make_shared<bool>(false);
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answered, tries, answer = std::move(answer)] {
        auto *modal = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!modal && ++*tries < 3000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!modal)
            return;
        *answered = true;
        answer(modal);
    });
    poll->start();
    return answered;
}

// An answer of the login interface's operation with its parts.
inline testsupport::ScriptedResponse operationAnswer(const QByteArray &operation, const QByteArray &parts)
{
    return testsupport::ScriptedResponse::xml(testsupport::soapResponse("urn:LoginIntf-ILogin", operation, parts));
}

// The login service's signature login: the one-time key, the server's clock, the session.
inline testsupport::ScriptedResponse signatureLoginAnswer(const testsupport::RecordedRequest &request)
{
    const QByteArray action = request.header("SOAPAction");
    if (action.contains("#GetTempKey"))
        return operationAnswer("GetTempKey", "<TempKey xsi:type=\"xsd:string\">KEY-0123456789</TempKey>");
    if (action.contains("#GetServerDateTime"))
        return operationAnswer("GetServerDateTime", "<return xsi:type=\"xsd:double\">46369.5</return>");
    return operationAnswer("LoginByElectronicSignature",
                           "<AuthorizedUserData><SessionKey>SESSION-DS</SessionKey><IDTrader>21</IDTrader>"
                           "<IDFirm>1002</IDFirm><IDRole>4</IDRole></AuthorizedUserData>");
}

} // namespace logintest
