#include "base/scene_graph.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvo {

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
            at = lower.indexOf(word, at + 1);
        }
    }
    return false;
}

namespace {

// The renderer string of the platform's default OpenGL context, empty when there is none.
QString probeOpenGLRenderer()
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

} // namespace

SceneGraphChoice chooseSceneGraph()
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
    const QString renderer = probeOpenGLRenderer();
    if (renderer.isEmpty())
        return {true, QStringLiteral("no OpenGL context")};
    if (isSoftwareRasterizer(renderer))
        return {true, QStringLiteral("OpenGL renderer is a software rasteriser: ") + renderer};
    return {false, QStringLiteral("OpenGL renderer: ") + renderer};
}

void applySceneGraph(const SceneGraphChoice &choice)
{
    if (choice.software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace orvo
