#include "platform/version_info.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The servers compare these with the published release, so they must match it exactly.
class TestVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void values()
    {
        QCOMPARE(platform::fileVersion(), u"1.0.23.2"_s);
        QCOMPARE(platform::internalName(), u"Quarrel"_s);
    }
};

QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_version_info.moc"
