#pragma once

#include <QString>

namespace soap {
class SoapClient;
struct SoapResponse;
}

namespace noticeboard {

// The notices service: the exchange's notices for the users of one client application.
class IZELMInfo
{
public:
    static inline const QString Namespace = QStringLiteral("urn:ZELMInfoIntf-IZELMInfo");
    // Appended to the notices base URL discovery hands out (".../scripts/ZELMInfo.dll").
    static inline const QString EndpointPath = QStringLiteral("/soap/IZELMInfo");

    // Calls go through the given client, which must outlive this.
    explicit IZELMInfo(soap::SoapClient &rio) : m_rio(rio) { }

    // Request is the application's SoftwareID. True: Response is the notices text, lines
    // separated by LF, blank when there is nothing to show. False: Response says why.
    // Throws the client's errors.
    bool GetNotices(const QString &Request, QString &Response);

private:
    soap::SoapClient &m_rio;
};

// Takes a GetNotices answer as the client does: the result, and Response (empty when the
// server left it out). Throws platform::UserError when the answer has no result.
bool takeNoticesAnswer(const soap::SoapResponse &answer, QString &Response);

// The endpoint for a notices base URL: trimmed, then the interface's path.
QString noticesEndpoint(const QString &URL);

// The notices as the notices window shows them: an empty line between two lines of the
// service's text (a CR before an LF is taken as part of the line break). Empty when the
// text holds nothing but blanks and line breaks, so that no window is shown.
QString noticesDisplayText(const QString &Response);

// The text of a failed request as the user reads it: an HTTP status in parentheses before
// the message; a refusal by the service (-1) or another failure (0) shows the message alone.
QString noticesErrorText(const QString &ErrorMessage, int ErrorCode);

} // namespace noticeboard
