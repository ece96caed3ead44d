#pragma once

#include <QString>

namespace signature {

// One POST of a one-member JSON object to the local identity-card signing service, waited
// for in a local event loop: the caller (a login worker or the GUI thread) gets the answer
// as a plain return. Everything network-related is made inside the call, so an object may
// be created on one thread and used on another.
class TIdCardPostRequestManager
{
public:
    // The service answers once the user has put the card in and typed the PIN, so the wait
    // is long; the body of a JSON status and a signature is a few kilobytes at most.
    static constexpr int kDefaultTimeoutMs = 300'000;
    static constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

    explicit TIdCardPostRequestManager(QString aIdCardReaderUrl);

    // `aRequest` is "name:value": the text before the first colon names the member, all
    // after it is its value (without a colon the object is sent empty). `aResponse` is the
    // answer's body; a 400 answer keeps its body, other error statuses give an empty text.
    // Raises platform::UserError, naming the service's address, when no answer comes.
    void SendRequestAndReceiveResponse(const QString &aRequest, QString &aResponse);

    // The JSON text of the last request, as sent.
    const QString &requestJson() const { return fsJSON; }

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    QString fIdCardReaderUrl;
    QString fsJSON;
    int m_timeoutMs = kDefaultTimeoutMs;
};

} // namespace signature
