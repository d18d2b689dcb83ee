#include "base/scene_graph.h"

#include <QTest>

using namespace orvo;

class TestSceneGraph : public QObject
{
    Q_OBJECT

private slots:
    void softwareRasterizers_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swr") << "SWR (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("windows basic") << "Microsoft Basic Render Driver" << true;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("radeon") << "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)" << false;
        QTest::newRow("nvidia") << "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2" << false;
        QTest::newRow("word inside a name") << "Mesa DRI swrx9000" << false;
        QTest::newRow("empty") << "" << false;
    }
    void softwareRasterizers()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRasterizer(renderer), software);
    }

    // The override wins over whatever the machine offers, in both directions.
    void environmentOverride()
    {
        qputenv("ORVO_SCENE_GRAPH", "software");
        QVERIFY(chooseSceneGraph().software);
        qputenv("ORVO_SCENE_GRAPH", "OpenGL");
        QVERIFY(!chooseSceneGraph().software);
        qunsetenv("ORVO_SCENE_GRAPH");
    }
};

QTEST_MAIN(TestSceneGraph)
#include "tst_scene_graph.moc"
