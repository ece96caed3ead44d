// The main window as the program opens it.
#include "shell/main.h"

#include <QDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void opensWithCaptionAndMinimumSize();
};

void TestMainWindow::opensWithCaptionAndMinimumSize()
{
    shell::Tmain_Form window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), u"Торги с применением формульного ценообразования. Подача заявок"_s);
    QCOMPARE(window.minimumSize(), QSize(1024, 768));

    const QString dir = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    QVERIFY(window.grab().save(dir + u"/main_window_unconnected.png"_s));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
