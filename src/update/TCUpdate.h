#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace soap {
class SoapClient;
}

namespace update {

// The first parameter of the update check that is empty, by its name ("InternalName",
// "CurVersion", "SoftwareID", "InitialDir", "ServerPath"); empty when all are given.
QString missingUpdateParameter(const QString &moduleName, const QString &curVersion, const QString &softwareID,
                               const QString &initialDir, const QString &serverPath);

// The update check at connect time and the hand-over to the updater program. It also knows
// the per-user work folder and settings file.
class TUpdateComp : public QObject
{
    Q_OBJECT

public:
    enum TLanguage { en = 0, ru = 1 };
    Q_ENUM(TLanguage)

    explicit TUpdateComp(QObject *parent = nullptr);
    ~TUpdateComp() override;

    QString SoftwareID;
    QString ProxyServer; // "host:port"
    QString ProxyUser;
    QString ProxyPass;
    QString ServerPath;  // the update base URL
    TLanguage Language = en;

    // 0: go on (no update needed); 1: the updater was started and the program is to end;
    // 2: stop (an error was shown, or the user declined the update). A failure to get the
    // download link is thrown to the caller.
    int Execute();

    // Installs the updater into the work folder, unless the installation keeps its settings
    // beside the executable. Failures are ignored; the result is always 0.
    int PrepareFiles(const QString &strAppPath);
    // Where the per-user settings file is.
    QString GetIniPath(const QString &strAppPath);
    // Whether the marker file beside the executable (its extension ".loc") is there.
    bool IsZELMTrader(const QString &strAppPath);
    static QString GetUserAppDir();
    static QString GetUserDocDir();

private:
    // The boxes of the check, all captioned with the module name.
    void showMessage(const QString &text, bool isError) const;
    int askAndStartUpdater();

    QString FModuleName;
    QString FCurVersion;
    QString FActVersion;
    int FProxyPort = 0;
    QString FInitialDir;
    QString FDownloadURL;
    // The client of the download-link call; dropped after a failed check.
    std::unique_ptr<soap::SoapClient> HTTPRIO;
};

} // namespace update
