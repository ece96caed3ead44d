#pragma once

#include <QString>

#include <exception>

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

} // namespace platform
