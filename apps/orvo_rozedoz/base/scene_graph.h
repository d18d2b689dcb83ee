#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvo {

// Which Qt Quick scene graph draws the window. Software rasterisers (Mesa's llvmpipe on machines
// without a GPU: virtual machines, remote desktops) spend far more CPU running OpenGL than Qt's
// own software renderer spends drawing the same scene, so they get the software renderer.
//
// Asking OpenGL which renderer it has loads the driver into the asking process, and a driver
// stays mapped for good once loaded (llvmpipe brings LLVM: about 50 MB). So the program never
// asks in its own process: no render node means no GPU, and otherwise a short child process
// asks, and its answer is kept in the cache folder for as long as the graphics stack stays the
// same.
struct SceneGraphChoice
{
    bool software = false;
    QString reason; // for the log line
};

// True when an OpenGL renderer string names a software rasteriser.
bool isSoftwareRasterizer(const QString &glRenderer);

// What the choice depends on, and how to ask; the defaults are the machine's own.
struct SceneGraphProbe
{
    QString driDirectory = QStringLiteral("/dev/dri");
    QString sysfsDrmDirectory = QStringLiteral("/sys/class/drm");
    // The file that keeps the last answer; empty: nothing is kept.
    QString cacheFile;
    // What else the answer depends on (platform, display); part of the cache key.
    QString session;
    // Asks OpenGL for its renderer somewhere else: the renderer string, empty for no OpenGL
    // context, none when the asking failed (crashed, hung).
    std::function<std::optional<QString>()> askRenderer;
};

// The render nodes of `driDirectory` ("renderD128", ...), sorted.
QStringList renderNodes(const QString &driDirectory);
// The graphics stack as far as the kernel tells it without loading a driver: each render node
// with its kernel driver, vendor and device id, and the Qt version.
QString graphicsIdentity(const QStringList &nodes, const QString &sysfsDrmDirectory, const QString &session);

// Decides from the environment and, when nothing is forced, as described above.
// ORVO_SCENE_GRAPH=software|opengl forces a choice; Qt's own QT_QUICK_BACKEND is respected as it
// stands. Needs the application object; call before the first window.
SceneGraphChoice chooseSceneGraph();
SceneGraphChoice chooseSceneGraph(const SceneGraphProbe &probe);

// The argument that makes the program print its OpenGL renderer and end (the child's side).
inline constexpr char openGLProbeArgument[] = "--probe-opengl-renderer";
// The child's side: the renderer of the platform's default OpenGL context, empty when there is
// none. Needs a QGuiApplication.
QString openGLRendererOfThisProcess();

// Applies the choice to every window created afterwards.
void applySceneGraph(const SceneGraphChoice &choice);

} // namespace orvo
