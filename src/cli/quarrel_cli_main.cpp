/*
 * Runs cli::runCli with the arguments after the program name and text streams over stdout, stderr
 * and stdin, then flushes output and returns its status.
 */
#include "cli/cli_commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QTextStream in(stdin);
    const int status = cli::runCli(arguments, out, err, &in, stdin);
    out.flush();
    err.flush();
    return status;
}
