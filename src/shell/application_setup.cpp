#include "shell/application_setup.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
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

// Password fields show "*" for each character, as the windows were designed, instead of the
// style's own mask character.
class AsteriskPasswordStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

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
    app.setStyle(new AsteriskPasswordStyle(app.style()->name()));
}

} // namespace shell
