#pragma once

#include <QString>

namespace orvo {

// Which Qt Quick scene graph draws the window. Software rasterisers (Mesa's llvmpipe on machines
// without a GPU: virtual machines, remote desktops) spend far more CPU running OpenGL than Qt's
// own software renderer spends drawing the same scene, so they get the software renderer.
struct SceneGraphChoice
{
    bool software = false;
    QString reason; // for the log line
};

// True when an OpenGL renderer string names a software rasteriser.
bool isSoftwareRasterizer(const QString &glRenderer);

// Decides from the environment and, when nothing is forced, from the OpenGL renderer the
// platform offers. ORVO_SCENE_GRAPH=software|opengl forces a choice; Qt's own QT_QUICK_BACKEND
// is respected as it stands. Needs the application object; call before the first window.
SceneGraphChoice chooseSceneGraph();

// Applies the choice to every window created afterwards.
void applySceneGraph(const SceneGraphChoice &choice);

} // namespace orvo
