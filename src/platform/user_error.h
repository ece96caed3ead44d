#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace platform {

// A failure whose message is the Russian text meant for the user. Every layer throws
// this (or a subclass), and the window's central handler shows what() in a message box.
class UserError : public std::exception
{
public:
    explicit UserError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Runs `step`; a failure it throws goes to `report` as the text for the user instead of
// unwinding into the event loop. Returns whether the step ran to its end.
inline bool reportFailures(const std::function<void()> &step, const std::function<void(const QString &)> &report)
{
    try {
        step();
        return true;
    } catch (const UserError &error) {
        report(error.message());
    } catch (const std::exception &error) {
        report(QString::fromUtf8(error.what()));
    }
    return false;
}

} // namespace platform
