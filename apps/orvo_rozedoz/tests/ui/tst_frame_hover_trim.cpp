#include "ui/frame_hover_trim.h"
#include "ui/quick_scene.h"

#include <QMouseEvent>
#include <QtTest>

using namespace orvo;
using orvo::testing::QuickScene;

namespace {
// Counts the moves posted from inside the program (not from the window system).
class PostedMoves : public QObject
{
public:
    int count = 0;
    QPointF lastScenePos;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove && !event->spontaneous()) {
            ++count;
            lastScenePos = static_cast<QMouseEvent *>(event)->scenePosition();
        }
        return false;
    }
};
} // namespace

class TestFrameHoverTrim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QuickScene::useSoftwareRenderer(); }

    // A turning item with a hover handler: each frame Qt Quick sends its own hover.
    void movesAreRepeatedOnlyWhileThePointerIsOver()
    {
        QuickScene scene(R"(
            import QtQuick
            Rectangle {
                width: 200; height: 200; color: "red"
                RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
                HoverHandler {}
            })", QSize(200, 200));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QVERIFY(scene.show());
        new FrameHoverTrim(&scene.window(), 3);
        PostedMoves moves;
        scene.window().installEventFilter(&moves);

        QTest::qWait(300); // frames drawn, but the pointer was never over the window
        QCOMPARE(moves.count, 0);

        QTest::mouseMove(&scene.window(), QPoint(50, 60));
        QTRY_VERIFY(moves.count >= 2);
        QCOMPARE(moves.lastScenePos, QPointF(50, 60)); // where the pointer is: nothing moves

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&scene.window(), &leave);
        QCoreApplication::processEvents(); // a move posted before the leave
        const int afterLeave = moves.count;
        QTest::qWait(300);
        QCOMPARE(moves.count, afterLeave);
    }
};

QTEST_MAIN(TestFrameHoverTrim)
#include "tst_frame_hover_trim.moc"
