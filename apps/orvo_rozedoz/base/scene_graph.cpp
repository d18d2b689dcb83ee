/*
 * Picks Qt Quick's software or OpenGL scene graph without loading an OpenGL driver into this
 * process. Forcing variables come first. With no render node, the software renderer is chosen.
 * Otherwise an identity string is built from the render nodes' sysfs data, the Qt version and the
 * session, and a cached renderer answer is used when its identity matches. If nothing matches, a
 * child process run with the probe argument reports the renderer, and a successful answer is
 * cached.
 */
#include "base/scene_graph.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSaveFile>
#include <QSGRendererInterface>
#include <QStandardPaths>

namespace orvo {

// Each name is tried at every place it occurs; a hit counts only when it has no letter or digit on
// either side, so "swr" in "swrast" is passed over.
bool isSoftwareRasterizer(const QString &glRenderer)
{
    static const char *const names[] = {"llvmpipe", "softpipe", "swrast", "swr", "software rasterizer",
                                        "basic render driver", "lavapipe"};
    const QString lower = glRenderer.toLower();
    for (const char *name : names) {
        // Whole words only: "swr" must not match inside another name.
        const QString word = QString::fromLatin1(name);
        qsizetype at = lower.indexOf(word);
        while (at >= 0) {
            const qsizetype end = at + word.size();
            const bool startsWord = at == 0 || !lower.at(at - 1).isLetterOrNumber();
            const bool endsWord = end == lower.size() || !lower.at(end).isLetterOrNumber();
            if (startsWord && endsWord)
                return true;
            // Searching again from at + 1 finds a later whole-word occurrence after a partial one.
            at = lower.indexOf(word, at + 1);
        }
    }
    return false;
}

// An offscreen surface needs no window; an empty result means no usable context or no renderer
// string.
QString openGLRendererOfThisProcess()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface))
        return {};
    const auto *renderer =
        reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QString name = renderer ? QString::fromLatin1(renderer) : QString();
    context.doneCurrent();
    return name;
}

QStringList renderNodes(const QString &driDirectory)
{
    // Render nodes are device files, so QDir::System is needed to list them; sorting keeps the
    // identity string stable from one run to the next.
    QStringList nodes = QDir(driDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    nodes.sort();
    return nodes;
}

// Each node adds its name, the file name of its driver symlink's target, and vendor:device from
// the first line of each sysfs file; a missing file adds empty text. An example part is
// "renderD128 i915 0x8086:0x1234".
QString graphicsIdentity(const QStringList &nodes, const QString &sysfsDrmDirectory, const QString &session)
{
    auto firstLine = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readLine(256)).trimmed() : QString();
    };
    QStringList parts{QStringLiteral("qt ") + QString::fromLatin1(qVersion()), session};
    for (const QString &node : nodes) {
        const QString device = sysfsDrmDirectory + u'/' + node + QStringLiteral("/device");
        const QString driver = QFileInfo(QFileInfo(device + QStringLiteral("/driver")).symLinkTarget()).fileName();
        parts << node + u' ' + driver + u' ' + firstLine(device + QStringLiteral("/vendor")) + u':' +
                     firstLine(device + QStringLiteral("/device"));
    }
    return parts.join(QStringLiteral("; "));
}

namespace {

// `how` is appended to the reason so the log can tell a cached answer from a fresh one.
SceneGraphChoice fromRenderer(const QString &renderer, const QString &how)
{
    if (renderer.isEmpty())
        return {true, QStringLiteral("no OpenGL context") + how};
    if (isSoftwareRasterizer(renderer))
        return {true, QStringLiteral("OpenGL renderer is a software rasteriser: ") + renderer + how};
    return {false, QStringLiteral("OpenGL renderer: ") + renderer + how};
}

// At most 64 KiB is parsed; a different identity or a non-string renderer counts as no cache. An
// empty cached renderer string is still a valid answer, meaning no context.
std::optional<QString> cachedRenderer(const QString &cacheFile, const QString &identity)
{
    QFile file(cacheFile);
    if (cacheFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    if (kept.value(QStringLiteral("identity")).toString() != identity ||
        !kept.value(QStringLiteral("renderer")).isString())
        return std::nullopt;
    return kept.value(QStringLiteral("renderer")).toString();
}

// Failures here are silent: the next start simply asks again. QSaveFile replaces the file only on
// commit, so a reader never sees half of it.
void keepRenderer(const QString &cacheFile, const QString &identity, const QString &renderer)
{
    if (cacheFile.isEmpty())
        return;
    const QString folder = QFileInfo(cacheFile).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(cacheFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QJsonObject kept{{QStringLiteral("identity"), identity}, {QStringLiteral("renderer"), renderer}};
    file.write(QJsonDocument(kept).toJson(QJsonDocument::Compact));
    file.commit();
}

// Runs this program again with the probe argument on the same platform and display.
std::optional<QString> askChildProcess()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments{QString::fromLatin1(openGLProbeArgument)};
    if (QGuiApplication::instance())
        arguments << QStringLiteral("-platform") << QGuiApplication::platformName();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // A child that hangs is killed after 10 seconds and counts as a failed probe.
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(1000);
        return std::nullopt;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QByteArray line = child.readAllStandardOutput().trimmed();
    if (!line.startsWith("renderer:"))
        return std::nullopt;
    // mid(9) skips the nine characters of "renderer:".
    return QString::fromUtf8(line.mid(9)).trimmed();
}

} // namespace

// Precedence: ORVO_SCENE_GRAPH, then QT_QUICK_BACKEND, then the render nodes, then the cache, then
// the child process.
SceneGraphChoice chooseSceneGraph(const SceneGraphProbe &probe)
{
    const QString forced = qEnvironmentVariable("ORVO_SCENE_GRAPH").trimmed().toLower();
    if (forced == QLatin1String("software"))
        return {true, QStringLiteral("ORVO_SCENE_GRAPH=software")};
    if (forced == QLatin1String("opengl"))
        return {false, QStringLiteral("ORVO_SCENE_GRAPH=opengl")};
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) {
        const QString backend = qEnvironmentVariable("QT_QUICK_BACKEND");
        return {backend == QLatin1String("software"), QStringLiteral("QT_QUICK_BACKEND=") + backend};
    }
    const QStringList nodes = renderNodes(probe.driDirectory);
    if (nodes.isEmpty())
        return {true, QStringLiteral("no graphics processor: no render node in ") + probe.driDirectory};
    const QString identity = graphicsIdentity(nodes, probe.sysfsDrmDirectory, probe.session);
    if (const std::optional<QString> kept = cachedRenderer(probe.cacheFile, identity))
        return fromRenderer(*kept, QStringLiteral(", as asked before"));
    // A missing askRenderer counts as a failed probe, so the choice falls back to software.
    const std::optional<QString> renderer = probe.askRenderer ? probe.askRenderer() : std::nullopt;
    if (!renderer)
        return {true, QStringLiteral("the OpenGL probe failed")};
    // Only an answer is cached; a failed probe is asked again on the next start.
    keepRenderer(probe.cacheFile, identity, *renderer);
    return fromRenderer(*renderer, {});
}

SceneGraphChoice chooseSceneGraph()
{
    SceneGraphProbe probe;
    // With no writable cache location, cacheFile stays empty and nothing is kept.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        probe.cacheFile = cache + QStringLiteral("/scene-graph.json");
    // The same graphics processor may be reached through another display server.
    probe.session = QGuiApplication::platformName() + u' ' +
                    qEnvironmentVariable("WAYLAND_DISPLAY", qEnvironmentVariable("DISPLAY"));
    probe.askRenderer = askChildProcess;
    return chooseSceneGraph(probe);
}

// Nothing is set for OpenGL, so Qt keeps its default graphics API.
void applySceneGraph(const SceneGraphChoice &choice)
{
    if (choice.software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace orvo
