// The built program itself, started as a trader starts it, on a real X display: the
// first dialog of "Подключить БД" must reach the screen painted, not as an empty frame.
// The dialog's pixels are read from its own X window: on the virtual display, reading the
// root window returns a modal dialog's area black even when the screen memory holds the
// dialog, so only the window's own pixels tell whether it painted.
#include "support/connect_driver.h"
#include "support/sim_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// A client window of `program` that is transient for another: the program's modal dialog.
class DialogFinder
{
public:
    DialogFinder() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~DialogFinder() { xcb_disconnect(m_connection); }

    bool isValid() const { return !xcb_connection_has_error(m_connection); }

    xcb_window_t find(const QByteArray &program)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        return search(root, program);
    }

    // The window's own pixels (24 or 32 bits per pixel, as the screen's TrueColor visual).
    QImage image(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return {};
        const int width = geometry->width;
        const int height = geometry->height;
        free(geometry);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
        if (!reply)
            return {};
        QImage picture;
        if (xcb_get_image_data_length(reply) == width * height * 4)
            picture = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32).copy();
        free(reply);
        return picture;
    }

private:
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 256), nullptr);
        if (!reply)
            return {};
        const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    bool isViewable(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }

    xcb_window_t search(xcb_window_t window, const QByteArray &program)
    {
        // WM_CLASS holds the instance and the class, each ended by a zero byte.
        if (property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).startsWith(program + '\0')
            && !property(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).isEmpty() && isViewable(window))
            return window;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        xcb_window_t found = XCB_WINDOW_NONE;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_WINDOW_NONE; ++i)
            found = search(children[i], program);
        free(tree);
        return found;
    }

    xcb_connection_t *m_connection;
};

// How a picture of a dialog is made up: the share of near-black pixels (a window that never
// painted shows the black behind it) and the share of its commonest colour (a window whose
// controls never painted is one flat background).
struct Makeup
{
    double dark = 1.0;
    double commonest = 1.0;

    bool looksPainted() const { return dark <= 0.05 && commonest <= 0.9; }
};

Makeup makeupOf(const QImage &image)
{
    Makeup makeup;
    if (image.isNull())
        return makeup;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, qint64> counts;
    qint64 dark = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            dark += qRed(row[x]) < 24 && qGreen(row[x]) < 24 && qBlue(row[x]) < 24;
            ++counts[row[x] & RGB_MASK];
        }
    }
    const double pixels = double(rgb.width()) * rgb.height();
    makeup.dark = dark / pixels;
    makeup.commonest = *std::max_element(counts.cbegin(), counts.cend()) / pixels;
    return makeup;
}

} // namespace

class TestProgramScreen : public QObject
{
    Q_OBJECT

private slots:
    void firstDialogOfConnectIsPainted();
};

void TestProgramScreen::firstDialogOfConnectIsPainted()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    testsupport::SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    // The program reads its settings file beside itself, so it runs from a copy.
    testsupport::ClientFolder client(sim.port());
    QVERIFY(client.isValid());
    QVERIFY(QFile::copy(QStringLiteral(QUARREL_PROGRAM_PATH), client.executablePath()));
    QVERIFY(QFile::setPermissions(client.executablePath(), QFile::ReadOwner | QFile::ExeOwner));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(client.executablePath(), {u"--connect"_s});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    DialogFinder finder;
    QVERIFY(finder.isValid());
    // The dialog is looked up afresh each time: a dialog of the sequence may close and the
    // next one open meanwhile. Each is painted within a few seconds, or never.
    QImage onScreen;
    Makeup makeup;
    QDeadlineTimer deadline(30000);
    do {
        QTest::qWait(200);
        const xcb_window_t dialog = finder.find("quarrel");
        onScreen = dialog == XCB_WINDOW_NONE ? QImage() : finder.image(dialog);
        makeup = makeupOf(onScreen);
    } while (!makeup.looksPainted() && !deadline.hasExpired());
    const QString screenshots = qEnvironmentVariable("QUARREL_SCREENSHOT_DIR");
    if (!screenshots.isEmpty() && QDir().mkpath(screenshots))
        onScreen.save(screenshots + u"/screen_program_first_dialog.png"_s);
    QVERIFY2(onScreen.width() > 100 && onScreen.height() > 100,
             qPrintable(u"the dialog is %1x%2"_s.arg(onScreen.width()).arg(onScreen.height())));
    QVERIFY2(makeup.looksPainted(), qPrintable(u"%1 % of the dialog is black, %2 % is of one colour"_s
                                                   .arg(qRound(makeup.dark * 100))
                                                   .arg(qRound(makeup.commonest * 100))));
}

QTEST_MAIN(TestProgramScreen)
#include "test_program_screen.moc"
