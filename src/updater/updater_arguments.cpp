/*
 * Parses the updater's command line. An optional leading --no-window comes first, then either a
 * lone --help or --rollback, or exactly ten positional items, each checked in order. Every
 * rejection goes through refuse(), which adds a common prefix to the UserError. isSafeVersion()
 * guards versions that later become folder and file names.
 */
#include "updater/updater_arguments.h"

#include "platform/user_error.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace updater {

namespace {

// The client keeps the positions of empty items with a blank (a quoted blank before the
// list was split into arguments).
bool isPlaceholder(const QString &item)
{
    // A blank or whitespace-only item counts as empty.
    return item.trimmed().isEmpty();
}

[[noreturn]] void refuse(const QString &reason)
{
    throw platform::UserError(u"Неверные параметры программы обновления: "_s + reason);
}

bool hasControlOrBlank(const QString &text)
{
    // Any whitespace or control character fails, not just spaces.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

QString checkedVersion(const QString &item, const QString &name)
{
    if (!isSafeVersion(item))
        refuse(u"недопустимая версия %1 «%2»"_s.arg(name, item));
    return item;
}

quint16 checkedPort(const QString &item)
{
    // Only up to five digits pass, so toInt() cannot overflow. "8080" passes, while "", " " and
    // "+80" are refused; the port has no blank placeholder.
    if (item.isEmpty() || item.size() > 5 || !std::all_of(item.cbegin(), item.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        refuse(u"порт прокси «%1» не является числом от 0 до 65535"_s.arg(item));
    const int port = item.toInt();
    // Five digits can still exceed the range: "65536" and "99999" are refused here, while "0"
    // passes.
    if (port > 65535)
        refuse(u"порт прокси «%1» не является числом от 0 до 65535"_s.arg(item));
    return quint16(port);
}

QUrl checkedLink(const QString &item)
{
    const QUrl url(item, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() || hasControlOrBlank(item))
        refuse(u"ссылка для загрузки «%1» не является адресом http или https"_s.arg(item));
    return url;
}

QString checkedFolder(const QString &item)
{
    // The path must be absolute, free of NUL and of any ".." segment. A slash is appended, so
    // "/opt/q/bin" becomes "/opt/q/bin/".
    if (!item.startsWith(u'/') || item.contains(QChar(0)) || item.split(u'/').contains(u".."_s))
        refuse(u"папка программы «%1» не является полным путём"_s.arg(item));
    return item.endsWith(u'/') ? item : item + u'/';
}

UpdaterArguments parseParameters(const QStringList &items)
{
    // The count is checked first, so every at() below is in range.
    if (items.size() != ParameterCount)
        refuse(u"получено %1 вместо %2"_s.arg(items.size()).arg(ParameterCount));
    UpdaterArguments arguments;
    // Trimmed, then checked for inner blanks, so "my app" is refused.
    arguments.moduleName = items.at(0).trimmed();
    if (arguments.moduleName.isEmpty() || hasControlOrBlank(arguments.moduleName))
        refuse(u"не задано имя программы"_s);
    // Versions are not trimmed, so " 2.1" fails isSafeVersion().
    arguments.curVersion = checkedVersion(items.at(1), u"установленной программы"_s);
    arguments.actVersion = checkedVersion(items.at(2), u"обновления"_s);

    if (!isPlaceholder(items.at(3))) {
        arguments.proxyHost = items.at(3);
        // The host is kept untrimmed, and "/" and "@" are refused in it.
        if (hasControlOrBlank(arguments.proxyHost) || arguments.proxyHost.contains(u'/') || arguments.proxyHost.contains(u'@'))
            refuse(u"недопустимое имя прокси-сервера «%1»"_s.arg(arguments.proxyHost));
    }
    // The port is checked even when no proxy host is given.
    arguments.proxyPort = checkedPort(items.at(4));
    if (!isPlaceholder(items.at(5)))
        arguments.proxyUser = items.at(5);

    // The password is never given here: a blank says there is none, "-" that it follows on
    // standard input. Anything else would be a password readable by every local user.
    const QString password = items.at(6);
    if (password == u"-")
        arguments.passwordOnStdin = true;
    else if (!isPlaceholder(password))
        refuse(u"пароль прокси-сервера не передаётся в командной строке"_s);

    arguments.initialDir = checkedFolder(items.at(7));
    arguments.downloadUrl = checkedLink(items.at(8));
    // Compared lower-cased, so "RU" becomes "ru"; the error shows the item as given.
    arguments.language = items.at(9).toLower();
    if (arguments.language != u"ru" && arguments.language != u"en")
        refuse(u"неизвестный язык «%1»"_s.arg(items.at(9)));
    return arguments;
}

} // namespace

bool isSafeVersion(const QString &version)
{
    // More than 64 characters or any ".." fails at once.
    if (version.isEmpty() || version.size() > 64 || version.contains(u".."_s))
        return false;
    const auto allowed = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.'
               || c == u'-' || c == u'+' || c == u'_';
    };
    const QChar first = version.front();
    // The first character must be an ASCII letter or digit. "2.1.0-rc1" passes, while "-1", ".1"
    // and "2..1" fail.
    return first.isLetterOrNumber() && allowed(first) && std::all_of(version.cbegin(), version.cend(), allowed);
}

UpdaterInvocation parseUpdaterArguments(const QStringList &arguments)
{
    UpdaterInvocation invocation;
    QStringList items = arguments;
    // --no-window is recognised only as the very first item.
    if (!items.isEmpty() && items.front() == u"--no-window") {
        invocation.window = false;
        items.removeFirst();
    }
    // After that, any "--" item must stand alone: "--no-window --help" works, "--help x" is
    // refused.
    if (!items.isEmpty() && items.front().startsWith(u"--")) {
        const QString option = items.front();
        if (items.size() != 1)
            refuse(u"после «%1» параметров быть не должно"_s.arg(option));
        if (option == u"--help")
            invocation.command = UpdaterCommand::Help;
        else if (option == u"--rollback")
            invocation.command = UpdaterCommand::Rollback;
        else
            refuse(u"неизвестный ключ «%1»"_s.arg(option));
        return invocation;
    }
    // Anything else, including an empty list, goes to the ten-item parser and its count check.
    invocation.command = UpdaterCommand::Update;
    invocation.arguments = parseParameters(items);
    return invocation;
}

QString updaterUsage()
{
    return u"Программа обновления Quarrel.\n"
           "\n"
           "quarrel-updater [--no-window] МОДУЛЬ ВЕРСИЯ НОВАЯ_ВЕРСИЯ ПРОКСИ ПОРТ ПОЛЬЗОВАТЕЛЬ ПАРОЛЬ ПАПКА ССЫЛКА ЯЗЫК\n"
           "    загружает обновление по ссылке, проверяет его подпись (ссылка + «.p7s») и устанавливает его\n"
           "    в ~/.local/share/quarrel/versions; ПАРОЛЬ — «-», тогда пароль прокси-сервера читается\n"
           "    одной строкой со стандартного ввода, или пробел, когда пароля нет.\n"
           "quarrel-updater [--no-window] --rollback\n"
           "    возвращает предыдущую установленную версию.\n"
           "quarrel-updater --help\n"
           "    показывает эту справку.\n"_s;
}

} // namespace updater
