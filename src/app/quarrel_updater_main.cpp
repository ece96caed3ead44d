/*
 * Entry point of the updater. It parses its own argument list and then either prints usage, asks
 * the user's VersionStore to roll back, or runs an update. Messages go either to a modal message
 * box or, when --no-window is the very first argument, to stdout and stderr under Qt's offscreen
 * platform. Failures while parsing, rolling back or reading the password reach tell() through
 * platform::reportFailures, and the program then ends with 1 or UsageError. An update is an
 * updater::UpdateRun started from the event loop, and exitCodeOf turns its outcome into the exit
 * code.
 */
#include "platform/message_box.h"
#include "platform/user_error.h"
#include "updater/secret_line.h"
#include "updater/update_run.h"
#include "updater/update_signature.h"
#include "updater/updater_arguments.h"
#include "updater/updater_window.h"
#include "updater/version_store.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Exit code for a command line that cannot be parsed or a password that cannot be read. Rollback
// and update failures end with 1 or the code exitCodeOf gives.
constexpr int UsageError = 64;

void printLine(std::FILE *stream, const QString &text)
{
    // Each line is flushed at once, so a process reading the output sees each stage as it is
    // reported.
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void tell(bool window, const QString &text, platform::MessageIcon icon)
{
    if (window) {
        const auto box = platform::createMessageBox(nullptr, text, icon);
        box->setWindowTitle(u"Обновление программы"_s);
        box->exec();
    }
    else {
        // Without a window, only critical messages go to stderr; all others go to stdout.
        printLine(icon == platform::MessageIcon::Critical ? stderr : stdout, text);
    }
}

void loadRussianButtons(QApplication &app)
{
    // The translator is parented to the application, so it lives as long as the application does.
    // If the qtbase translation is not found, the buttons keep their default texts.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), u"qtbase"_s, u"_"_s,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}

int rollback(bool window)
{
    updater::VersionStore store = updater::VersionStore::userDefault();
    QString version;
    const bool done = platform::reportFailures([&] { version = store.rollback(); },
                                               [window](const QString &message) {
                                                   tell(window, message, platform::MessageIcon::Critical);
                                               });
    if (!done)
        return 1;
    tell(window, u"Программа возвращена к версии %1."_s.arg(version), platform::MessageIcon::Information);
    return 0;
}

int update(bool window, const updater::UpdaterArguments &arguments)
{
    updater::UpdateRunSettings settings;
    settings.arguments = arguments;
    settings.trustFolders = updater::defaultTrustFolders();
    if (arguments.passwordOnStdin) {
        const bool read = platform::reportFailures(
            [&] { settings.proxyPassword = updater::readSecretLine(STDIN_FILENO); },
            [window](const QString &message) { tell(window, message, platform::MessageIcon::Critical); });
        if (!read)
            return UsageError;
    }
    updater::UpdateRun run(std::move(settings));
    // start is queued rather than called, so it runs only after the dialog's exec() or the event
    // loop has begun and the connections below are in place.
    QTimer::singleShot(0, &run, &updater::UpdateRun::start);
    if (window) {
        updater::UpdaterWindow dialog(run);
        dialog.exec();
        // A dialog closed before the run reported an outcome gives exit code 1.
        return dialog.outcome() ? updater::exitCodeOf(*dialog.outcome()) : 1;
    }
    QObject::connect(&run, &updater::UpdateRun::stage, &run, [](const QString &text) { printLine(stdout, text); });
    // Stays 1 if the event loop ends without ended being emitted.
    int code = 1;
    QObject::connect(&run, &updater::UpdateRun::ended, &run, [&code](const updater::UpdateOutcome &outcome) {
        code = updater::exitCodeOf(outcome);
        printLine(code == 0 ? stdout : stderr, outcome.message);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    // Taken before the application reads its own options, so that no item of the client's
    // list is mistaken for one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // --no-window counts only as the first argument. It is checked here, before parsing, because
    // QT_QPA_PLATFORM must be set before QApplication is constructed.
    const bool window = arguments.value(0) != u"--no-window";
    if (!window)
        qputenv("QT_QPA_PLATFORM", "offscreen"); // nothing is shown: no display needed
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"quarrel-updater"_s);
    loadRussianButtons(app);

    updater::UpdaterInvocation invocation;
    const bool parsed = platform::reportFailures([&] { invocation = updater::parseUpdaterArguments(arguments); },
                                                 [window](const QString &message) {
                                                     tell(window, message, platform::MessageIcon::Critical);
                                                 });
    // Until parsing succeeds, errors are shown according to this early window flag. From here on,
    // invocation.window decides.
    if (!parsed)
        return UsageError;
    switch (invocation.command) {
    case updater::UpdaterCommand::Help:
        printLine(stdout, updater::updaterUsage());
        return 0;
    case updater::UpdaterCommand::Rollback:
        return rollback(invocation.window);
    case updater::UpdaterCommand::Update:
        break;
    }
    return update(invocation.window, invocation.arguments);
}
