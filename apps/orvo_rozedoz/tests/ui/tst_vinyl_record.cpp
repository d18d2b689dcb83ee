/*
 * Tests the VinylRecord QML item inside a 300 by 300 scene: how large it is and where it sits, how
 * it turns while playing, that it turns only while the window and the item are shown, and what it
 * paints, checked by sampling pixels of a grabbed frame. Each test builds its own QuickScene from
 * recordScene, finds the record and its inner "vinylDisc" by object name, and drives them through
 * the isPlaying, coverUrl and visible properties. The helpers in the anonymous namespace turn an
 * angle and a distance into a sampled pixel and sort colours into label yellow or dark face.
 */
#include "quick_scene.h"
#include "ui/vinyl_disc.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <cmath>
#include <numbers>

// Links the module's static QML plugin so that the scene's "import OrvoRozedoz" resolves.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace orvo;
using orvo::testing::QuickScene;

namespace {

// The record fills a 300 by 300 root item; the tests reach it through its objectName 'record'.
const QByteArray recordScene = QByteArrayLiteral(
    "import QtQuick\nimport OrvoRozedoz\n"
    "Item { width: 300; height: 300\n"
    "  VinylRecord { objectName: 'record'; anchors.fill: parent } }");

qreal angleOf(QQuickItem *record)
{
    // Read through the meta-object, because the record is a QML type with no C++ class here.
    return record->property("angle").toReal();
}

// How far the record turned clockwise from `from` to `to`, in degrees 0…360.
qreal turnedBetween(qreal from, qreal to)
{
    // Adding 360 before fmod keeps the result positive across the wrap: from 350 to 10 gives
    // fmod(20, 360) = 20.
    return std::fmod(to - from + 360, 360);
}

QRgb pixelAround(const QImage &image, QPointF centre, qreal degrees, qreal distance)
{
    // Image y grows downward, so angles go clockwise from the positive x axis: 90 degrees at
    // distance 28.7 from (150, 150) samples pixel (150, 178).
    const qreal radians = degrees * std::numbers::pi / 180;
    return image.pixel(int(std::floor(centre.x() + distance * std::cos(radians))),
                       int(std::floor(centre.y() + distance * std::sin(radians))));
}

bool isLabelYellow(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) > 215 && qBlue(pixel) < 50;
}

bool isDarkFace(QRgb pixel)
{
    return qRed(pixel) < 50 && qGreen(pixel) < 50 && qBlue(pixel) < 50;
}

QString describe(QRgb pixel)
{
    // Gives #rrggbb for failure messages, without alpha.
    return QColor(pixel).name();
}

} // namespace

class TestVinylRecord : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test function, so each scene and grab uses the same renderer.
    void initTestCase() { QuickScene::useSoftwareRenderer(); }

    void sizeAndPlace_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<qreal>("side");
        // The side follows the smaller of width and height: 300 in either direction gives 198, a
        // large area stops at 420, and an empty one gives 0.
        QTest::newRow("capped at 420") << QSizeF(1000, 800) << 420.0;
        QTest::newRow("two thirds of the width") << QSizeF(300, 500) << 198.0;
        QTest::newRow("two thirds of the height") << QSizeF(500, 300) << 198.0;
        QTest::newRow("empty") << QSizeF(0, 0) << 0.0;
    }

    void sizeAndPlace()
    {
        QFETCH(QSizeF, area);
        QFETCH(qreal, side);
        QuickScene scene(recordScene, QSize(300, 300));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        // The record anchors to the root, so resizing the root resizes the record to the tested
        // area.
        scene.root()->setSize(area);
        QQuickItem *record = scene.find("record");
        QQuickItem *disc = scene.find("vinylDisc");
        QCOMPARE(record->property("side").toReal(), side);
        QCOMPARE(disc->width(), side);
        QCOMPARE(disc->height(), side);
        // Centred in the area (to the whole pixel).
        const QPointF place = disc->mapToItem(record, QPointF(0, 0));
        // For a 300 by 500 area and side 198 the disc's corner is expected at (51, 151); half a
        // pixel of slack allows for rounding.
        QVERIFY(std::abs(place.x() - (area.width() - side) / 2) <= 0.5);
        QVERIFY(std::abs(place.y() - (area.height() - side) / 2) <= 0.5);
    }

    // Real time is the point here: a turn takes 6.2 s, stepped at about 30 a second.
    void turnsWhilePlayingAndStopsAtItsAngle()
    {
        QuickScene scene(recordScene, QSize(300, 300));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *record = scene.find("record");
        QQuickItem *disc = scene.find("vinylDisc");
        QVERIFY(scene.show());

        // Not playing: the label stands upright and nothing turns.
        QCOMPARE(record->property("turning").toBool(), false);
        QCOMPARE(angleOf(record), 0.0);

        // Counts every angle step, to bound the step rate further down.
        QSignalSpy steps(record, SIGNAL(angleChanged()));
        QElapsedTimer elapsed;
        elapsed.start();
        record->setProperty("isPlaying", true);
        QVERIFY(record->property("turning").toBool());
        // At one turn in 6.2 s, 20 degrees takes about 0.34 s; the long timeout only allows for a
        // slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(angleOf(record) >= 20, 20000);
        const qreal seconds = elapsed.nsecsElapsed() / 1e9;
        const qreal angle = angleOf(record);
        // Clockwise (a growing item rotation), never faster than a turn in 6.2 s, and at a
        // bounded rate of steps.
        QCOMPARE(disc->rotation(), angle);
        // After 0.5 s at most 0.5 / 6.2 * 360 ≈ 29 degrees are allowed, plus one degree of slack.
        QVERIFY2(angle <= seconds / 6.2 * 360 + 1, qPrintable(QString::number(angle)));
        // About 30 steps a second are expected; 40 a second plus two leaves room without letting a
        // free-running timer pass.
        QVERIFY2(steps.size() <= seconds * 40 + 2, qPrintable(QString::number(steps.size())));

        // Stopped, it keeps its angle; started again, it goes on from there.
        record->setProperty("isPlaying", false);
        QVERIFY(!record->property("turning").toBool());
        const qreal stoppedAt = angleOf(record);
        // A step can land between reading angle and stopping, so the stop angle may only be equal
        // or larger.
        QVERIFY(stoppedAt >= angle);
        QTest::qWait(200);
        QCOMPARE(angleOf(record), stoppedAt);
        record->setProperty("isPlaying", true);
        QTRY_VERIFY(angleOf(record) != stoppedAt);
        const qreal resumed = turnedBetween(stoppedAt, angleOf(record));
        // Had the record restarted from 0, the turn from, say, 20 to 5 would read 345, far above
        // 90.
        QVERIFY2(resumed > 0 && resumed < 90, qPrintable(QString::number(resumed)));
    }

    void standsStillWhileHidden()
    {
        QuickScene scene(recordScene, QSize(300, 300));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *record = scene.find("record");
        record->setProperty("isPlaying", true);
        QVERIFY(scene.show());
        QVERIFY(record->property("turning").toBool());
        QTRY_VERIFY(angleOf(record) >= 10);

        // The check runs right after hide, with no wait: turning must stop at once.
        scene.window().hide();
        QVERIFY(!record->property("turning").toBool());
        const qreal hiddenAt = angleOf(record);
        QTest::qWait(200);
        QCOMPARE(angleOf(record), hiddenAt);

        QVERIFY(scene.show());
        QVERIFY(record->property("turning").toBool());
        QTRY_VERIFY(angleOf(record) != hiddenAt);
        const qreal resumed = turnedBetween(hiddenAt, angleOf(record));
        QVERIFY2(resumed > 0 && resumed < 90, qPrintable(QString::number(resumed)));

        scene.window().showMinimized();
        // QTRY, because minimising and restoring may take effect after the call returns.
        QTRY_VERIFY(!record->property("turning").toBool());
        scene.window().showNormal();
        QTRY_VERIFY(record->property("turning").toBool());

        // An item that is not shown (the cover view in its place) does not turn either.
        record->setVisible(false);
        QVERIFY(!record->property("turning").toBool());
        record->setVisible(true);
        QVERIFY(record->property("turning").toBool());
    }

    void drawsLabelFaceAndShadow()
    {
        // A grey ground, so that the shadow shows.
        QuickScene scene(recordScene, QSize(300, 300), QColor(128, 128, 128));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QVERIFY(scene.show());
        const QImage image = scene.grab();
        const QPointF centre(150, 150);
        // The side a 300 by 300 area gives, as in sizeAndPlace.
        const qreal side = 198;
        // The yellow label between the logo and its border, all round.
        for (const qreal degrees : {0, 90, 200, 300}) {
            // 0.145 * 198 ≈ 28.7 px from the centre, between the logo and the label's border.
            const QRgb pixel = pixelAround(image, centre, degrees, 0.145 * side);
            QVERIFY2(isLabelYellow(pixel), qPrintable(describe(pixel)));
        }
        // The black logo in the middle of the label.
        const QRgb logo = image.pixel(int(centre.x()), int(centre.y() - 0.115 * side + 1));
        QVERIFY2(qRed(logo) < 80, qPrintable(describe(logo)));
        // The dark face without a cover.
        const QRgb face = pixelAround(image, centre, 180, 0.4 * side);
        // 0.4 * 198 = 79.2 px left of the centre; red above 8 means the face is a dark grey rather
        // than pure black.
        QVERIFY2(isDarkFace(face) && qRed(face) > 8, qPrintable(describe(face)));
        // The shadow falls below the record.
        const QRgb below = image.pixel(150, int(150 + side / 2 + 15));
        const QRgb above = image.pixel(150, int(150 - side / 2 - 15));
        QVERIFY2(qRed(below) < 110 && qRed(above) > qRed(below) + 30,
                 qPrintable(describe(below) + u" "_qs + describe(above)));
        const QRgb corner = image.pixel(2, 2);
        // The shadow must not reach the corner, which keeps the ground's grey.
        QVERIFY2(std::abs(qRed(corner) - 128) <= 3, qPrintable(describe(corner)));
    }

    void showsTheCoverOrTheDarkFace()
    {
        QTemporaryDir dir;
        // A non-square picture, so the cover has to be cut to the circle.
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(QColor(220, 0, 0));
        const QString coverPath = dir.filePath(u"cover.png"_qs);
        QVERIFY(red.save(coverPath));

        QuickScene scene(recordScene, QSize(300, 300));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QQuickItem *record = scene.find("record");
        auto *disc = scene.find<VinylDisc>("vinylDisc");
        QVERIFY(scene.show());
        const QPointF centre(150, 150);
        const qreal side = 198;

        record->setProperty("coverUrl", QUrl::fromLocalFile(coverPath));
        // The cover loads asynchronously; QTRY waits until it is ready before grabbing.
        QTRY_COMPARE(disc->coverStatus(), VinylDisc::CoverStatus::Ready);
        QImage image = scene.grab();
        // Cut to the circle: just inside the edge is cover, just outside is not.
        for (const qreal degrees : {0, 90, 180, 270}) {
            // 0.46 * 198 ≈ 91 px lies inside the edge at 99 px, and 0.5 * 198 + 3 = 102 px lies
            // outside it.
            const QRgb inside = pixelAround(image, centre, degrees, 0.46 * side);
            QVERIFY2(qRed(inside) > 150 && qGreen(inside) < 90, qPrintable(describe(inside)));
            const QRgb outside = pixelAround(image, centre, degrees, 0.5 * side + 3);
            QVERIFY2(qRed(outside) < 60, qPrintable(describe(outside)));
        }
        // The label is still drawn over the cover.
        QVERIFY(isLabelYellow(pixelAround(image, centre, 0, 0.145 * side)));

        // A cover that fails to load leaves the dark face under the grooves and label.
        record->setProperty("coverUrl", QUrl::fromLocalFile(dir.filePath(u"missing.png"_qs)));
        QTRY_COMPARE(disc->coverStatus(), VinylDisc::CoverStatus::Failed);
        image = scene.grab();
        const QRgb face = pixelAround(image, centre, 180, 0.4 * side);
        QVERIFY2(isDarkFace(face), qPrintable(describe(face)));
        QVERIFY(isLabelYellow(pixelAround(image, centre, 0, 0.145 * side)));

        // No cover at all.
        record->setProperty("coverUrl", QUrl());
        // An empty URL gives None at once, without a wait.
        QCOMPARE(disc->coverStatus(), VinylDisc::CoverStatus::None);
    }
};

QTEST_MAIN(TestVinylRecord)
#include "tst_vinyl_record.moc"
