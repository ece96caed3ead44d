// The settings file as the connect sequence reads it: any bytes read as an INI file without
// a crash, its typed readers agree with its strings, integers write back to what they read,
// and ReadSettings on the same bytes on disk gives what the reader gives.
#include "platform/ansi_codec.h"
#include "platform/delimited_text.h"
#include "platform/ini_file.h"
#include "shell/connect_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using platform::IniFile;
using namespace Qt::Literals::StringLiterals;

namespace {

// Stops the run, naming the check that failed.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

QString settingsPath;

// The value of every key of a section, through each typed reader.
void checkSection(const IniFile &ini, const QString &section)
{
    const QStringList keys = ini.sectionKeys(section);
    check(ini.sectionExists(section) == !keys.isEmpty());
    check(ini.sectionKeys(section.toUpper()) == keys);
    for (const QString &key : keys) {
        check(ini.valueExists(section, key));
        check(!key.contains(u'\n') && !key.contains(u'='));
        check(!key.startsWith(u' ') && !key.endsWith(u' ') && !key.startsWith(u'\t') && !key.endsWith(u'\t'));
        const QString text = ini.readString(section, key);
        const std::optional<qint32> number = platform::parseDelphiInteger(text);
        check(ini.readInteger(section, key, 7) == number.value_or(7));
        check(ini.readBool(section, key, true) == (number ? *number != 0 : true));
        if (number) {
            check(platform::parseDelphiInteger(QString::number(*number)) == number);
            check(platform::parseDelphiInteger(u"$"_s + QString::number(quint32(*number), 16)) == number);
        }
    }
}

void checkSettings(const IniFile &ini, bool proxyFromUpdateFile)
{
    // The update component's file is the same file here, or none at all.
    const shell::ConnectSettings settings =
        shell::ReadSettings(settingsPath, [&] { return proxyFromUpdateFile ? settingsPath : QString(); });
    check(settings.MenuID == ini.readString(u"PathLoader", u"MenuID"));
    check(settings.AllowSetProxy == ini.readBool(u"PathLoader", u"AllowSetProxy", true));

    const int type = ini.readInteger(u"PathLoader", u"PathLoaderURLType", 0);
    check(int(settings.URLType) == (type == 1 || type == 2 ? type : 0));
    if (type == 2) {
        const QStringList urls = settings.PathLoaderURL;
        check(urls == platform::parseDelimitedText(ini.readString(u"PathLoader", u"PathLoaderURL"), u';', u'"'));
        // The list written back as the file would hold it reads back the same.
        check(platform::parseDelimitedText(platform::formatDelimitedText(urls, u';', u'"'), u';', u'"') == urls);
    } else {
        check(settings.PathLoaderURL.isEmpty());
    }

    const bool noProxy = settings.AllowSetProxy && !proxyFromUpdateFile;
    const auto proxyValue = [&](QStringView key) {
        return noProxy ? QString() : platform::through8Bit(ini.readString(u"Proxy", key));
    };
    check(settings.ProxyServer == proxyValue(u"ProxyServer"));
    check(settings.ProxyUser == proxyValue(u"ProxyUser"));
    check(settings.ProxyPassword == proxyValue(u"ProxyPassword"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    settingsPath = QDir::temp().filePath(u"quarrel-fuzz-%1.ini"_s.arg(QCoreApplication::applicationPid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const IniFile ini = IniFile::fromBytes(bytes);
    checkSection(ini, u"PathLoader"_s);
    checkSection(ini, u"Proxy"_s);

    QFile file(settingsPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    checkSettings(ini, size % 2 == 0);
    return 0;
}
