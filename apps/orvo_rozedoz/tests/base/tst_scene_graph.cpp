/*
 * Tests the software scene graph decision. isSoftwareRasterizer is checked against renderer
 * strings. chooseSceneGraph is checked with a SceneGraphProbe pointed at a fake dri folder and
 * sysfs tree in a temporary folder, whose askRenderer is a lambda that counts its calls, so the
 * tests can see when the answer comes from the cache file. A last test sets ORVO_SCENE_GRAPH and
 * removes it again.
 */
#include "base/scene_graph.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvo;

namespace {
// A failed QVERIFY here records the failure but returns only from this helper, so the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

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
        // The rows expect "swr" inside a longer word such as "swrx9000" not to count as a software
        // rasterizer.
        QTest::newRow("word inside a name") << "Mesa DRI swrx9000" << false;
        // An empty renderer string is not a software one.
        QTest::newRow("empty") << "" << false;
    }
    void softwareRasterizers()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(isSoftwareRasterizer(renderer), software);
    }

    // The decision never loads a driver here: no render node means software at once; with one,
    // the child is asked once and its answer kept until the graphics stack changes.
    void decisionWithoutLoadingADriver_data()
    {
        QTest::addColumn<QString>("answer"); // "<failed>" for a probe that crashed or hung
        QTest::addColumn<bool>("software");
        QTest::newRow("gpu") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("no context") << "" << true;
        QTest::newRow("probe failed") << "<failed>" << true;
    }
    void decisionWithoutLoadingADriver()
    {
        QFETCH(QString, answer);
        QFETCH(bool, software);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Builds the tree the probe reads: an empty dri folder, a renderD128 device with vendor
        // and device files, and a driver link to a drivers/i915 folder.
        const QString dri = root.filePath(QStringLiteral("dri"));
        const QString sysfs = root.filePath(QStringLiteral("drm"));
        QVERIFY(QDir().mkpath(dri));
        QVERIFY(QDir().mkpath(sysfs + QStringLiteral("/renderD128/device")));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("drivers/i915"))));
        writeFile(sysfs + QStringLiteral("/renderD128/device/vendor"), "0x8086\n");
        writeFile(sysfs + QStringLiteral("/renderD128/device/device"), "0x5917\n");
        QVERIFY(QFile::link(root.filePath(QStringLiteral("drivers/i915")),
                            sysfs + QStringLiteral("/renderD128/device/driver")));

        int asked = 0;
        SceneGraphProbe probe;
        probe.driDirectory = dri;
        probe.sysfsDrmDirectory = sysfs;
        probe.cacheFile = root.filePath(QStringLiteral("cache/scene-graph.json"));
        probe.session = QStringLiteral("xcb :0");
        // Returns nullopt for "<failed>" and the row's answer otherwise, counting every call.
        probe.askRenderer = [&]() -> std::optional<QString> {
            ++asked;
            return answer == QLatin1String("<failed>") ? std::nullopt : std::optional<QString>(answer);
        };

        // No render node: software, and nobody is asked.
        QVERIFY(chooseSceneGraph(probe).software);
        QCOMPARE(asked, 0);

        // An empty file is enough to make renderD128 count as a render node.
        writeFile(dri + QStringLiteral("/renderD128"), "");
        QCOMPARE(chooseSceneGraph(probe).software, software);
        QCOMPARE(asked, 1);
        // Asked again only when the answer could not be kept.
        const bool failed = answer == QLatin1String("<failed>");
        const SceneGraphChoice again = chooseSceneGraph(probe);
        QCOMPARE(again.software, software);
        // For "gpu" the count stays at 1 because the cached answer is used; for "<failed>" it
        // becomes 2.
        QCOMPARE(asked, failed ? 2 : 1);
        if (!failed)
            QCOMPARE(QFile::permissions(probe.cacheFile) & 0x0077, QFile::Permissions());

        // Another device, or the same one on another display server: asked afresh.
        writeFile(sysfs + QStringLiteral("/renderD128/device/device"), "0x3e92\n");
        // Changing only the device file's content makes the cached answer stale: asked becomes 2,
        // or 3 after failed probes.
        chooseSceneGraph(probe);
        QCOMPARE(asked, failed ? 3 : 2);
        // Same device, different session string: one more probe.
        probe.session = QStringLiteral("wayland wayland-0");
        chooseSceneGraph(probe);
        QCOMPARE(asked, failed ? 4 : 3);
    }

    // The override wins over whatever the machine offers, in both directions.
    void environmentOverride()
    {
        qputenv("ORVO_SCENE_GRAPH", "software");
        QVERIFY(chooseSceneGraph().software);
        // Any value other than "software" is expected to force the non-software path.
        qputenv("ORVO_SCENE_GRAPH", "OpenGL");
        QVERIFY(!chooseSceneGraph().software);
        // Removed so that other tests see the machine's own decision.
        qunsetenv("ORVO_SCENE_GRAPH");
    }
};

QTEST_MAIN(TestSceneGraph)
#include "tst_scene_graph.moc"
