/*
 * Reads a password line from a text stream while a guard turns terminal echo off and restores the
 * saved settings when the read ends, even by exception; pipes and files are read unchanged.
 */
#include "cli/secret_input.h"

#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// Turns the terminal's echo off for its lifetime; does nothing for a pipe or a file.
class EchoOff
{
public:
    explicit EchoOff(std::FILE *terminal) : m_fd(terminal ? fileno(terminal) : -1)
    {
        if (!isTerminal(terminal) || tcgetattr(m_fd, &m_saved) != 0) {
            m_fd = -1;
            return;
        }
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH applies the change once pending output is written and discards input not yet
        // read.
        tcsetattr(m_fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (m_fd >= 0)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_fd;
    termios m_saved {};
};

} // namespace

bool isTerminal(std::FILE *stream)
{
    return stream && isatty(fileno(stream));
}

QString readSecretLine(QTextStream &in, std::FILE *terminal)
{
    const EchoOff echoOff(terminal);
    QString line = in.readLine();
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

} // namespace cli
