// Entry point: the start-up sequence, in order, and nothing else.
#include "base/app_logger.h"
#include "audio/audio_player.h"
#include "base/error_hooks.h"
#include "base/scene_graph.h"
#include "http_client_factory.h"
#include "orvo_rozedoz_app.h"

#include <QDebug>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

int main(int argc, char *argv[])
{
    using namespace orvo;

    // Where the settings store and the application-support directory live.
    QCoreApplication::setOrganizationName(QStringLiteral("orvo"));
    QCoreApplication::setApplicationName(QStringLiteral("rozedoz"));

    // 1. The UI toolkit's bindings to the platform.
    OrvoApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("ORVO Rozedoz"));
    if (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).isEmpty())
        std::fprintf(stderr, "[startup] application-support directory: no location available\n");

    // 2. Every HTTP client made from now on carries the program's User-Agent.
    HttpClientFactory::installDefaults();

    // 3. The audio back-end.
    AudioPlayer::initializeBackend();

    // 4. The log file.
    AppLogger &logger = AppLogger::instance();
    logger.init().waitForFinished();

    // 5. Every diagnostic line, ours and Qt's, goes to the log once it is open.
    if (logger.path())
        qInstallMessageHandler(&AppLogger::debugOutput);

    // 6 and 7. UI errors are hooked by the root on its QML engine; exceptions escaping event
    // handlers are caught by the application object from here on.
    OrvoApplication::installUncaughtHook(logger);

    // The scene graph that costs least CPU on this machine, chosen before the first window.
    const SceneGraphChoice sceneGraph = chooseSceneGraph();
    applySceneGraph(sceneGraph);
    qInfo().noquote() << QStringLiteral("[startup] scene graph: %1 (%2)")
                             .arg(sceneGraph.software ? QStringLiteral("software")
                                                      : QStringLiteral("opengl"),
                                  sceneGraph.reason);

    // 8. The interface, guarded: an exception escaping the event loop is logged and the loop
    // runs again.
    std::optional<OrvoRozedozApp> root;
    bool rootFailed = false;
    const int code = runGuarded(
        [&] {
            if (rootFailed)
                return 1; // no interface could be built: nothing left to run
            if (!root) {
                rootFailed = true;
                root.emplace();
                root->start(logger);
                rootFailed = false;
                // The start-up benchmark measures process start to first frame, then stops.
                if (qEnvironmentVariableIsSet("ORVO_QUIT_AFTER_FIRST_FRAME"))
                    root->quitAfterFirstFrame();
            }
            return QApplication::exec();
        },
        logger);
    logger.waitUntilWritten();
    return code;
}
