#include "platform/tcolor.h"

#include <QGuiApplication>
#include <QTest>

#include <limits>

using platform::colorFromTColor;

static_assert(platform::rgbFromTColor(14607333) == qRgb(0xE5, 0xE3, 0xDE));
static_assert(!platform::paletteColorForTColor(-16777216));

namespace {

// Every role of every group gets its own colour, so a wrong role or group cannot pass.
QColor distinctColor(QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return QColor(10 + 7 * int(role), 100 + 50 * int(group), 33);
}

QPalette distinctPalette()
{
    QPalette palette;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setColor(group, r, distinctColor(group, r));
        }
    }
    return palette;
}

} // namespace

class TestTColor : public QObject
{
    Q_OBJECT

private slots:
    void rgb_data()
    {
        QTest::addColumn<qint32>("tcolor");
        QTest::addColumn<QColor>("expected");

        QTest::newRow("panel 14607333") << qint32(14607333) << QColor(0xE5, 0xE3, 0xDE);
        QTest::newRow("grid 16776176") << qint32(16776176) << QColor(0xF0, 0xFB, 0xFF);
        QTest::newRow("cell 15780518") << qint32(15780518) << QColor(0xA6, 0xCA, 0xF0);
        QTest::newRow("grey 8421504") << qint32(8421504) << QColor(0x80, 0x80, 0x80);
        QTest::newRow("red") << qint32(0x0000FF) << QColor(0xFF, 0, 0);
        QTest::newRow("blue") << qint32(0xFF0000) << QColor(0, 0, 0xFF);
        QTest::newRow("black") << qint32(0) << QColor(0, 0, 0);
        QTest::newRow("high byte ignored") << qint32(0x02008000) << QColor(0, 0x80, 0);
    }

    void rgb()
    {
        QFETCH(qint32, tcolor);
        QFETCH(QColor, expected);

        QCOMPARE(colorFromTColor(tcolor, distinctPalette()), expected);
    }

    void systemColors_data()
    {
        QTest::addColumn<qint32>("tcolor");
        QTest::addColumn<QColor>("expected");

        const auto active = [](QPalette::ColorRole role) {
            return distinctColor(QPalette::Active, role);
        };
        QTest::newRow("clBtnFace") << qint32(-16777201) << active(QPalette::Button);
        QTest::newRow("clWindow") << qint32(-16777211) << active(QPalette::Base);
        QTest::newRow("clWindowText") << qint32(-16777208) << active(QPalette::Text);
        QTest::newRow("clHighlight") << qint32(-16777203) << active(QPalette::Highlight);
        QTest::newRow("clHighlightText") << qint32(-16777202) << active(QPalette::HighlightedText);
        QTest::newRow("clBtnText") << qint32(-16777198) << active(QPalette::ButtonText);
        QTest::newRow("clGrayText") << qint32(-16777199)
                                    << distinctColor(QPalette::Disabled, QPalette::Text);
        QTest::newRow("clInfoBk") << qint32(-16777192) << active(QPalette::ToolTipBase);
        QTest::newRow("clInfoText") << qint32(-16777193) << active(QPalette::ToolTipText);

        const QColor black(Qt::black);
        QTest::newRow("clScrollBar") << qint32(-16777216) << black;
        QTest::newRow("clActiveCaption") << qint32(-16777214) << black;
        QTest::newRow("past the last system colour") << qint32(-16777216 + 40) << black;
        QTest::newRow("most negative") << std::numeric_limits<qint32>::min() << black;
    }

    void systemColors()
    {
        QFETCH(qint32, tcolor);
        QFETCH(QColor, expected);

        QCOMPARE(colorFromTColor(tcolor, distinctPalette()), expected);
    }

    void followsApplicationPalette()
    {
        const QPalette saved = QGuiApplication::palette();
        QGuiApplication::setPalette(distinctPalette());
        const QColor face = colorFromTColor(platform::clBtnFace);
        QGuiApplication::setPalette(saved);

        QCOMPARE(face, distinctColor(QPalette::Active, QPalette::Button));
    }
};

QTEST_MAIN(TestTColor)
#include "tst_tcolor.moc"
