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
    // Tahoma comes with Wine's font package on Debian; Liberation Sans stands in without it.
    const QString tahoma = u"/usr/share/fonts/truetype/wine/tahoma.ttf"_s;
    QString family = u"Liberation Sans"_s;
    if (QFile::exists(tahoma)) {
        const int id = QFontDatabase::addApplicationFont(tahoma);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            family = families.first();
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
