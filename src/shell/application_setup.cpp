#include "shell/application_setup.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

void loadWindowFont(QApplication &app)
{
    // Tahoma comes with Wine's font package (Debian 12 keeps it in Wine's own folder, other
    // releases under the system fonts); Liberation Sans stands in without it.
    QString family = u"Liberation Sans"_s;
    for (const QString &tahoma : {u"/usr/share/wine/fonts/tahoma.ttf"_s, u"/usr/share/fonts/truetype/wine/tahoma.ttf"_s}) {
        if (!QFile::exists(tahoma))
            continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(tahoma));
        if (!families.isEmpty()) {
            family = families.first();
            break;
        }
    }
    QFont font(family);
    font.setPointSize(8);
    app.setFont(font);
}

} // namespace

void setNumberAndDateSettings()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void setUpApplication(QApplication &app)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    auto *translator = new QTranslator(&app);
    if (translator->load(russian, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);

    loadWindowFont(app);
}

} // namespace shell
