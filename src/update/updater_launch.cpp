/*
 * Starts a program detached and hands it a short input on its standard input.
 * startDetachedWithInput fills a close-on-exec pipe with the whole input and closes the write end.
 * It then spawns the program in a new session with the read end duplicated onto descriptor 0.
 * FileDescriptor closes each end still open when the function returns, by any path.
 */
#include "update/updater_launch.h"

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace update {

namespace {

// The write happens before any reader exists, so the input has to fit into the pipe at once;
// larger inputs are refused rather than left to block writeAll.
constexpr qsizetype MaxInputBytes = 4096;

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        // A write interrupted by a signal is retried; a short write advances `written` and the
        // loop sends the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

bool startDetachedWithInput(const QString &program, const QStringList &arguments, const QByteArray &standardInput)
{
    if (standardInput.size() > MaxInputBytes)
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    // Written first: the program may end at once, and a write to a pipe nobody reads would
    // end this process with SIGPIPE.
    if (!writeAll(writeEnd.get(), standardInput))
        return false;
    writeEnd.close();

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> encoded;
    encoded.reserve(size_t(arguments.size()) + 1);
    encoded.push_back(path);
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // dup2 onto 0 clears close-on-exec for the copy; every other descriptor of ours stays shut.
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // The child's pid is neither kept nor waited on; only the spawn's own result is returned, so a
    // program that fails after starting still gives true.
    const int failed = ::posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0;
}

} // namespace update
