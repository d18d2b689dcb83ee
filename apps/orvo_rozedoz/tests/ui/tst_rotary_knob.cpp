/*
 * Tests a rotary knob two ways: as a QML item loaded from an inline scene and driven with the
 * mouse, wheel and keys, and as a painter drawn alone into an image whose pixels are then sampled.
 * The drag cases check that vertical movement on screen sets a level clamped to 0..100, even with
 * the item rotated, and that the knob reports the level through its changed signal without storing
 * it. The painter cases read alpha at angles along a 270-degree arc to check the value arc, the
 * gauge's buffer arc and the pointer bar.
 */
#include "quick_scene.h"
#include "ui/rotary_knob_painter.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

// Links the QML module in so the scenes' "import OrvoRozedoz" resolves.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace orvo;
using orvo::testing::QuickScene;

namespace {

// Builds the scene text with the rotation spliced in as a number, placing the knob so that the
// point (100, 220) used by the tests falls on its centre.
QByteArray knobScene(qreal rotation)
{
    return QByteArrayLiteral("import QtQuick\nimport OrvoRozedoz\n"
                             "Item { width: 200; height: 340\n"
                             "  RotaryKnob { objectName: 'knob'; x: 79; y: 199; rotation: ")
           + QByteArray::number(rotation)
           + QByteArrayLiteral("; semanticLabel: 'Volume knob' } }");
}

// A painter of 100 × 100 drawn on its own; stroke 7, arc radius 46.5, pointer 41 from the centre.
QImage paintKnob(qreal value, qreal pointerValue, QColor valueColor)
{
    RotaryKnobPainter painter;
    painter.setSize(QSizeF(100, 100));
    painter.setValue(value);
    painter.setPointerValue(pointerValue);
    painter.setValueColor(valueColor);
    // Unpremultiplied ARGB32 keeps the colour channels unscaled by alpha, so painterArcs can
    // demand red 0xFF even on a faint arc; the transparent fill makes anything unpainted read as
    // alpha 0.
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(&p);
    // Ends the painter before the image is returned, so nothing is still drawing into it.
    p.end();
    return image;
}

// The pixel at `degrees` (clockwise from the positive x axis) and `distance` from the centre.
QRgb pixelAt(const QImage &image, qreal degrees, qreal distance)
{
    // Image y grows downwards, so positive degrees turn clockwise; for example -135 degrees at
    // 46.5 gives 50 - 32.88 = 17.12 on both axes, pixel (17, 17).
    const qreal radians = degrees * std::numbers::pi / 180;
    return image.pixel(int(std::floor(50 + distance * std::cos(radians))),
                       int(std::floor(50 + distance * std::sin(radians))));
}

// The angle of a level along the arc.
qreal angleOf(qreal percent)
{
    // Maps 0..100 onto -135..135 degrees: 50 gives 0 degrees, and 116.7 gives about 180, inside
    // the 90-degree gap between the ends.
    return -135 + percent / 100 * 270;
}

} // namespace

class TestRotaryKnob : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every other slot, so each scene is created with the software renderer.
    void initTestCase() { QuickScene::useSoftwareRenderer(); }

    void dragSetsLevelFromScreenMovement_data()
    {
        QTest::addColumn<qreal>("rotation");
        QTest::addColumn<qreal>("value");
        QTest::addColumn<QPoint>("movement");
        QTest::addColumn<qreal>("expected");
        // The rows imply 0.6 of a level per pixel of vertical movement: 40 + 50 × 0.6 = 70, 40 -
        // 100 × 0.6 = -20 clamped to 0, and 130 clamped to 100 then 10 down gives 94.
        QTest::newRow("50 up from 40") << 0.0 << 40.0 << QPoint(0, -50) << 70.0;
        QTest::newRow("100 down from 40 stops at 0") << 0.0 << 40.0 << QPoint(0, 100) << 0.0;
        QTest::newRow("200 up from 40 stops at 100") << 0.0 << 40.0 << QPoint(0, -200) << 100.0;
        QTest::newRow("starts from the clamped 130") << 0.0 << 130.0 << QPoint(0, 10) << 94.0;
        QTest::newRow("starts from the clamped -5") << 0.0 << -5.0 << QPoint(0, -10) << 6.0;
        QTest::newRow("sideways leaves the level") << 0.0 << 40.0 << QPoint(60, 0) << 40.0;
        // Turned a quarter as in the title bar: up on screen still raises the level.
        QTest::newRow("turned knob, 50 up") << -90.0 << 40.0 << QPoint(0, -50) << 70.0;
        // With the item turned -90, a horizontal move on screen is vertical in the item's own
        // coordinates, so this row checks that movement is measured on screen.
        QTest::newRow("turned knob, sideways") << -90.0 << 40.0 << QPoint(-60, 0) << 40.0;
    }

    void dragSetsLevelFromScreenMovement()
    {
        QFETCH(qreal, rotation);
        QFETCH(qreal, value);
        QFETCH(QPoint, movement);
        QFETCH(qreal, expected);
        QuickScene scene(knobScene(rotation), QSize(200, 340));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *knob = scene.find("knob");
        knob->setProperty("value", value);
        QVERIFY(scene.show());
        // Subscribes before the press, so every emission from the drag is recorded.
        QSignalSpy changed(knob, SIGNAL(changed(double)));

        const QPoint start(100, 220); // the knob's centre
        QTest::mousePress(&scene.window(), Qt::LeftButton, {}, start);
        QVERIFY(changed.isEmpty()); // a press alone changes nothing
        // In steps, as a hand moves, so that every movement reports.
        QTest::mouseMove(&scene.window(), start + movement / 2);
        QTest::mouseMove(&scene.window(), start + movement);
        QTest::mouseRelease(&scene.window(), Qt::LeftButton, {}, start + movement);
        QVERIFY(!changed.isEmpty());
        // Compared exactly, so the mapping must give round results for these movements.
        QCOMPARE(changed.last().at(0).toDouble(), expected);
        // The knob never sets its own level: it shows what its owner passes back.
        QCOMPARE(knob->property("value").toReal(), value);
    }

    void tapAndWheelDoNothing()
    {
        QuickScene scene(knobScene(-90), QSize(200, 340));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *knob = scene.find("knob");
        knob->setProperty("value", 40);
        QVERIFY(scene.show());
        QSignalSpy changed(knob, SIGNAL(changed(double)));
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(100, 220));
        // An angle delta of (0, 120) is one wheel notch up, sent at the knob's centre.
        QWheelEvent wheel(QPointF(100, 220), QPointF(100, 220), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&scene.window(), &wheel);
        QTest::keyClick(&scene.window(), Qt::Key_Up);
        QVERIFY(changed.isEmpty());
        // The whole box shows the vertical resize cursor.
        auto *area = scene.find("knobDragArea");
        QCOMPARE(area->cursor().shape(), Qt::SizeVerCursor);
        QCOMPARE(area->width(), 42.0);
    }

    void valueTextAndAccessibility_data()
    {
        QTest::addColumn<qreal>("value");
        QTest::addColumn<QString>("text");
        // valueText clamps before rounding and rounds halves up.
        QTest::newRow("above the range") << 130.0 << u"100 percent"_qs;
        QTest::newRow("below the range") << -5.0 << u"0 percent"_qs;
        QTest::newRow("half goes up") << 70.5 << u"71 percent"_qs;
        QTest::newRow("rounds down") << 45.4 << u"45 percent"_qs;
        QTest::newRow("under a half") << 0.4 << u"0 percent"_qs;
        // NaN is shown as 0 percent.
        QTest::newRow("not a number") << std::numeric_limits<qreal>::quiet_NaN()
                                      << u"0 percent"_qs;
    }

    void valueTextAndAccessibility()
    {
        QFETCH(qreal, value);
        QFETCH(QString, text);
        QuickScene scene(knobScene(-90), QSize(200, 340));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *knob = scene.find("knob");
        knob->setProperty("value", value);
        QCOMPARE(knob->property("valueText").toString(), text);

        // The accessible slider is the drag area, not the knob item itself.
        QAccessibleInterface *accessible =
            QAccessible::queryAccessibleInterface(scene.find("knobDragArea"));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Slider);
        QCOMPARE(accessible->text(QAccessible::Name), u"Volume knob"_qs);
        QCOMPARE(accessible->text(QAccessible::Description), text);
    }

    // Alpha of the arcs at chosen places along them, for the knob and the rewind gauge.
    void painterArcs_data()
    {
        const QColor yellow(0xFF, 0xF2, 0x00);
        QColor faint = yellow;
        // alphaF 0.45 gives an 8-bit alpha near 115, read back here so the rows need no exact
        // figure.
        faint.setAlphaF(0.45);
        const int faintAlpha = faint.alpha();
        QTest::addColumn<qreal>("value");
        QTest::addColumn<qreal>("pointerValue");
        QTest::addColumn<QColor>("valueColor");
        QTest::addColumn<qreal>("atPercent"); // place along the arc, may lie in the gap
        QTest::addColumn<int>("alpha");
        QTest::newRow("inside the arc") << 50.0 << 50.0 << yellow << 20.0 << 255;
        QTest::newRow("past the end") << 50.0 << 50.0 << yellow << 70.0 << 0;
        QTest::newRow("full arc reaches the end") << 130.0 << 130.0 << yellow << 95.0 << 255;
        QTest::newRow("gap stays empty") << 130.0 << 130.0 << yellow << 116.7 << 0;
        QTest::newRow("no arc below 0") << -5.0 << -5.0 << yellow << 20.0 << 0;
        QTest::newRow("equal values: one arc") << 50.0 << 50.0 << faint << 20.0 << faintAlpha;
        // In gauge rows the arc up to the pointer is opaque even though valueColor is faint; only
        // the part from the pointer on to the value carries the faint alpha.
        QTest::newRow("gauge: behind the pointer") << 80.0 << 50.0 << faint << 25.0 << 255;
        QTest::newRow("gauge: buffer past the pointer") << 80.0 << 50.0 << faint << 65.0
                                                        << faintAlpha;
        // With the pointer past the value, the opaque arc still runs up to the pointer.
        QTest::newRow("gauge: pointer past the buffer") << 30.0 << 70.0 << faint << 50.0 << 255;
    }

    void painterArcs()
    {
        QFETCH(qreal, value);
        QFETCH(qreal, pointerValue);
        QFETCH(QColor, valueColor);
        QFETCH(qreal, atPercent);
        QFETCH(int, alpha);
        const QImage image = paintKnob(value, pointerValue, valueColor);
        // 46.5 is 50 minus half the 7-pixel stroke, the middle of the arc's band; the ±3 allows
        // for antialiasing.
        const QRgb pixel = pixelAt(image, angleOf(atPercent), 46.5);
        QVERIFY2(std::abs(qAlpha(pixel) - alpha) <= 3,
                 qPrintable(u"alpha %1, expected %2"_qs.arg(qAlpha(pixel)).arg(alpha)));
        // Colour is checked only where something is painted, since transparent pixels carry no
        // defined colour.
        if (alpha > 0) {
            QCOMPARE(qRed(pixel), 0xFF);
            QVERIFY(std::abs(qGreen(pixel) - 0xF2) <= 2);
        }
    }

    void pointerMarksTheLevel_data()
    {
        QTest::addColumn<qreal>("pointerValue");
        QTest::addColumn<qreal>("atPercent");
        QTest::newRow("at the start for -5") << -5.0 << 0.0;
        QTest::newRow("at the level") << 60.0 << 60.0;
        QTest::newRow("at the end for 130") << 130.0 << 100.0;
    }

    void pointerMarksTheLevel()
    {
        QFETCH(qreal, pointerValue);
        QFETCH(qreal, atPercent);
        // Value 0 and a transparent value colour leave only the pointer to look for.
        const QImage image = paintKnob(0, pointerValue, Qt::transparent);
        // The bar sits 41 from the centre, inside the arcs, and nowhere else along that circle.
        QVERIFY(qAlpha(pixelAt(image, angleOf(atPercent), 41)) >= 200);
        // At radius 41, 40 degrees is about 28.6 pixels along the circle, well clear of a narrow
        // bar.
        QCOMPARE(qAlpha(pixelAt(image, angleOf(atPercent) + 40, 41)), 0);
        QCOMPARE(qAlpha(pixelAt(image, angleOf(atPercent) - 40, 41)), 0);
    }
};

// QTEST_MAIN creates the application and runs each private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestRotaryKnob)
#include "tst_rotary_knob.moc"
