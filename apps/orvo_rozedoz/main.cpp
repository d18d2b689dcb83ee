// Entry point: the start-up sequence, in order, and nothing else.
#include "audio/audio_player.h"
#include "audio/disk_buffer_store.h"
#include "base/app_logger.h"
#include "base/asset_paths.h"
#include "base/error_hooks.h"
#include "base/heap_upkeep.h"
#include "base/scene_graph.h"
#include "desktop/command_line.h"
#include "desktop/termination_signals.h"
#include "http_client_factory.h"
#include "log_categories.h"
#include "orvo_rozedoz_app.h"
#include "station_file.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>
#include <optional>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

int main(int argc, char *argv[])
{
    using namespace orvo;

    // Until the log is open, diagnostics go to the console, tagged as in the log.
    AppLogger::installConsoleOutput();

    // Where the settings store and the application-support directory live.
    QCoreApplication::setOrganizationName(QStringLiteral("orvo"));
    QCoreApplication::setApplicationName(QStringLiteral("rozedoz"));
    // The installed desktop entry; the desktop ties the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvo-rozedoz"));

    // The child that asks OpenGL for its renderer on the parent's behalf (see scene_graph.h): the
    // driver it loads ends with it.
    if (argc >= 2 && std::strcmp(argv[1], openGLProbeArgument) == 0) {
        QGuiApplication probe(argc, argv);
        std::printf("renderer: %s\n", openGLRendererOfThisProcess().toUtf8().constData());
        return 0;
    }

    // Help, the version, a toggle for the running player and a mistyped option need no display:
    // they are served before the UI toolkit starts (but for the toolkit's own help).
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        const CommandLine command = parseCommandLine(arguments);
        if (command.action != CommandLine::Action::run && command.action != CommandLine::Action::helpAll) {
            QCoreApplication console(argc, argv);
            return runCommandLine(command);
        }
    }

    // A program kept open all day: the heap gives freed memory back (see heap_upkeep.h).
    tuneHeapForLongRuns();

    // 1. The UI toolkit's bindings to the platform.
    OrvoApplication app(argc, argv);
    startHeapUpkeep(&app);
    QApplication::setApplicationDisplayName(QStringLiteral("ORVO Rozedoz"));
    // The toolkit has taken its own options.
    const CommandLine command = parseCommandLine(QCoreApplication::arguments());
    if (command.action != CommandLine::Action::run)
        return runCommandLine(command);

    // The station: a station file that cannot be used stops the program here, on the console and
    // in the log, before it hands over to a running player or plays anything. It never plays
    // another station than the one asked for.
    const StationFile station = StationFile::choose(command.stationFile);
    if (!station.origins) {
        std::fprintf(stderr, "%s: %s\n",
                     qPrintable(QFileInfo(QCoreApplication::arguments().constFirst()).fileName()),
                     qPrintable(station.refusal()));
        AppLogger &logger = AppLogger::instance();
        if (logger.init().result()) {
            qInstallMessageHandler(&AppLogger::debugOutput);
            qCCritical(lcStartup).noquote() << station.refusal();
            logger.waitUntilWritten();
            qInstallMessageHandler(nullptr);
        }
        return 1;
    }
    setCurrentStation(*station.origins);

    // A second start hands over to the player already running for this profile, which shows its
    // window, and ends before it opens the log, the audio back-end, the database or a window.
    const InstanceClaim instance = claimPlayerInstance();
    if (instance.handedOver) {
        std::fprintf(stderr, "ORVO Rozedoz is already running; its window was shown\n");
        if (command.stationFile)
            std::fprintf(stderr, "It plays the station it was started with; quit it to play another.\n");
        return 0;
    }
    const QString &handOverNote = instance.note;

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

    // The audio a killed run kept behind live on disk goes; a running player's stays.
    DiskBufferStore::removeLeftovers();

    if (!handOverNote.isEmpty())
        qCWarning(lcStartup).noquote() << QStringLiteral("starting anyway: ") + handOverNote;
    qCInfo(lcStartup).noquote() << QStringLiteral("station file: ") +
                             (station.path.isEmpty() ? QStringLiteral("none; the build's origins") : station.path);

    // The picture files read from disk, beside the program or in its installed tree.
    if (const QString assets = assetsDirectory(); !assets.isEmpty())
        qCInfo(lcStartup).noquote() << QStringLiteral("assets: ") + assets;
    else
        qCWarning(lcStartup).noquote()
            << QStringLiteral("assets not found in ") +
                   assetsDirectoryCandidates().join(QStringLiteral(" or "));

    // 6 and 7. UI errors are hooked by the root on its QML engine; exceptions escaping event
    // handlers are caught by the application object from here on.
    OrvoApplication::installUncaughtHook(logger);

    // The scene graph that costs least CPU on this machine, chosen before the first window.
    const SceneGraphChoice sceneGraph = chooseSceneGraph();
    applySceneGraph(sceneGraph);
    qCInfo(lcStartup).noquote() << QStringLiteral("scene graph: %1 (%2)")
                                       .arg(sceneGraph.software ? QStringLiteral("software")
                                                                : QStringLiteral("opengl"),
                                            sceneGraph.reason);

    // The session ending (SIGTERM), Ctrl+C and a closed terminal quit the ordinary way.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, [](const QString &name) {
        qCInfo(lcDesktop).noquote() << QStringLiteral("%1 received; quitting").arg(name);
        QCoreApplication::exit(0);
    });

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

    // Quitting loses nothing: the interface goes, the model stops the player and closes the
    // history database (its worker finishes what is queued), the player's teardown completes,
    // and every entry logged on the way is on disk before the process ends.
    root.reset();
    QThreadPool::globalInstance()->waitForDone();
    QDir(DiskBufferStore::runFolder()).removeRecursively();
    qCInfo(lcDesktop).noquote() << QStringLiteral("shutdown complete");
    logger.waitUntilWritten();
    AppLogger::installConsoleOutput(); // the logger is not for static destructors
    return code;
}
