// The history list on screen with 300 rows: the controls panel over the player model, its list
// filled by a jump query over a history of 320 plays, the now-playing service a fake on 127.0.0.1.
//  1. The list is scrolled from one end to the other and back, 4 s each way, by an animation and
//     paced by the wall clock; frames per second (frames swapped over the wall time) and the
//     slowest frame. Target: above 50 fps.
//  2. Scrolled to the middle by the jump query, a new play arrives from the service: the
//     delegates made must be at most 1 (0 while the new row is out of view). Scrolled to the
//     top, a row put at the top of the list model must make exactly 1.
// Without arguments it runs itself once with the software scene graph (the one chosen on
// machines without a GPU) and once with OpenGL, since a process picks its renderer once.
// Usage: xvfb-run -a -s '-screen 0 1280x1024x24' bench_history_scroll [--renderer software|opengl]
#include "history/history_seed.h"
#include "history/song_history_store.h"
#include "http_client_factory.h"
#include "model/player_model.h"
#include "test_http_server.h"
#include "test_support.h"
#include "ui/quick_scene.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace orvo {
struct PlayerModelTestAccess
{
    static QFuture<void> refresh(PlayerModel &model, const QString &trigger)
    {
        return model._track->_refreshMetadata(trigger);
    }
};
} // namespace orvo

namespace {
constexpr int rows = 300;
constexpr int seeded = rows + 20;
constexpr int middle = rows / 2;
constexpr int passMs = 4000;
constexpr double targetFps = 50.0;

bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Times of the frames the window swaps while recording; swaps may come from the render thread.
class FrameClock
{
public:
    explicit FrameClock(QQuickWindow &window)
    {
        _clock.start();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            QMutexLocker lock(&_mutex);
            if (_recording)
                _swaps.push_back(_clock.nsecsElapsed());
        }, Qt::DirectConnection);
    }
    void start()
    {
        QMutexLocker lock(&_mutex);
        _swaps.clear();
        _recording = true;
        _startedAt = _clock.nsecsElapsed();
    }
    struct Figures
    {
        int frames = 0;
        double seconds = 0;
        double fps = 0;
        double slowestMs = 0;
    };
    Figures stop()
    {
        QMutexLocker lock(&_mutex);
        _recording = false;
        Figures figures;
        const qint64 end = _clock.nsecsElapsed();
        figures.frames = int(_swaps.size());
        figures.seconds = double(end - _startedAt) / 1e9;
        figures.fps = figures.frames / figures.seconds;
        qint64 previous = _startedAt;
        qint64 slowest = 0;
        for (qint64 at : _swaps) {
            slowest = std::max(slowest, at - previous);
            previous = at;
        }
        figures.slowestMs = double(slowest) / 1e6;
        return figures;
    }

private:
    QElapsedTimer _clock;
    QMutex _mutex;
    bool _recording = false;
    qint64 _startedAt = 0;
    std::vector<qint64> _swaps;
};

// Rows the list makes: every history tile that appears in its content item and was not there.
class DelegateCounter
{
public:
    explicit DelegateCounter(QQuickItem *content)
        : _content(content)
    {
        _look();
        QObject::connect(content, &QQuickItem::childrenChanged, &_alive, [this] { _look(); });
        made = 0;
    }
    int made = 0;

private:
    void _look()
    {
        for (QQuickItem *child : _content->childItems()) {
            if (child->objectName() != u"historyTile"_s)
                continue;
            auto known = _seen.find(child);
            // The same address again after a row was destroyed is a new row.
            if (known != _seen.end() && !known.value().isNull())
                continue;
            _seen.insert(child, child);
            ++made;
        }
    }
    QQuickItem *_content;
    QHash<QQuickItem *, QPointer<QQuickItem>> _seen;
    QObject _alive; // the connection ends with the counter
};

// The tile of a history row, where the list has made one.
QQuickItem *tileOf(QQuickItem *content, qint64 entryId)
{
    for (QQuickItem *child : content->childItems()) {
        if (child->objectName() == u"historyTile"_s && child->property("entryId").toLongLong() == entryId)
            return child;
    }
    return nullptr;
}

int runChildren(const QString &program)
{
    int failures = 0;
    for (const QString &renderer : {u"software"_s, u"opengl"_s}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(program, {u"--renderer"_s, renderer});
        if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::printf("history scroll (%s): FAILED\n", qPrintable(renderer));
            ++failures;
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

int runOnce(const QString &renderer)
{
    // The model's own log lines are not figures; other messages (QML warnings) are.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type != QtInfoMsg && type != QtDebugMsg &&
                !logLine(context.category, message).startsWith(u'['))
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    testing::LogCapture log;
    const auto fail = [&](const char *what) {
        std::printf("history scroll (%s): %s\n", qPrintable(renderer), what);
        for (const QString &line : log.lines()) {
            if (!line.startsWith(u'['))
                std::printf("  %s\n", qPrintable(line));
        }
        return 1;
    };

    QString onAirTitle;
    TestHttpServer server;
    server.handle("/player/getRds", [&](const TestHttpRequest &) {
        if (onAirTitle.isEmpty())
            return TestHttpResponse::statusOnly(500);
        return TestHttpResponse::json(QJsonDocument(QJsonObject{{u"title"_s, onAirTitle},
                                                                {u"author"_s, u"Nowy"_s},
                                                                {u"date_time"_s, u"14:05"_s}})
                                          .toJson(QJsonDocument::Compact));
    });
    server.respond("/covers.php", TestHttpResponse::json("[]"));
    server.respond("/ws/2/release", TestHttpResponse::json(R"({"releases":[]})"));

    // A play every 20 minutes, the newest an hour ago, on whole minutes so that a query of the
    // date and time of one play points at that play alone.
    QTemporaryDir dir;
    const QString database = dir.filePath(u"history.db"_s);
    const qint64 newest = (QDateTime::currentMSecsSinceEpoch() / 60'000 - 60) * 60'000;
    const auto playedAt = [&](int index) { return newest - qint64(index) * 20 * 60'000; };
    {
        QList<SongHistoryStore::PlayValues> plays;
        for (int index = seeded - 1; index >= 0; --index) {
            const qint64 at = playedAt(index);
            plays.append(testing::play(u"Artist %1"_s.arg(index % 37), u"Title %1"_s.arg(index), at,
                                       QDateTime::fromMSecsSinceEpoch(at).toString(u"HH:mm"_s)));
        }
        if (!testing::seedHistory(database, plays))
            return fail("the history was not seeded");
    }

    PlayerModel::Config config;
    config.settingsFile = dir.filePath(u"rozedoz.conf"_s);
    config.historyDatabasePath = database;
    config.audio.nullAudioOutput = true;
    config.metadataPollMs = 3'600'000; // refreshes come from here
    config.metadata.siteOrigin = server.origin();
    config.metadata.coverServiceOrigin = server.origin();
    config.metadata.musicBrainzOrigin = server.origin();
    config.metadata.coverArtArchiveOrigin = server.origin();
    PlayerModel model(config);
    if (!testing::awaitFuture(model.initialized(), 60000))
        return fail("the model did not start");
    if (!waitUntil([&] {
            return !log.linesStartingWith(u"[metadata] refresh done trigger=immediate"_s).isEmpty() ||
                   !log.linesStartingWith(u"[metadata] refresh failed trigger=immediate"_s).isEmpty();
        }))
        return fail("the first refresh did not end");

    // The date and time of the play in the middle: the newest 300 plays, that one the target.
    const QString query = QDateTime::fromMSecsSinceEpoch(playedAt(middle)).toString(u"d.M.yyyy H:mm"_s);
    testing::awaitFuture(model.setHistorySearchQuery(query));
    if (model.history()->entries()->rowCount() != rows || model.history()->historyTargetIndexOrNone() != middle)
        return fail("the jump query did not give 300 rows with the middle one its target");

    testing::QuickScene scene("import QtQuick\nimport OrvoRozedoz\nControlsPanel { width: 360; height: 640 }",
                              QSize(360, 640), QColor(5, 5, 5),
                              {{u"model"_s, QVariant::fromValue(static_cast<QObject *>(&model))},
                               {u"wide"_s, true}});
    if (!scene.isReady())
        return fail(qPrintable(u"the panel did not load: "_s + scene.errors()));
    // The rows' dates in English, as the program writes them on an English system.
    qmlEngine(scene.root())->setUiLanguage(u"en"_s);
    FrameClock frames(scene.window());
    if (!scene.show())
        return fail("the window was not shown");
    auto *view = scene.find("historyListView");
    auto *animation = scene.find<QObject>("historyListScrollAnimation");
    if (!view || !animation)
        return fail("the list is missing");
    auto *content = view->property("contentItem").value<QQuickItem *>();
    const auto scrolled = [&] { return view->property("contentY").toDouble() - view->property("originY").toDouble(); };
    const auto settle = [&] {
        // Until the jump animation, if any, has run and a few frames have been drawn.
        waitUntil([&] { return !animation->property("running").toBool(); }, 10000);
        QTest::qWait(300);
        waitUntil([&] { return !animation->property("running").toBool(); }, 10000);
    };
    if (!waitUntil([&] { return view->property("count").toInt() == rows && scrolled() > 1000; }, 20000))
        return fail("the list did not jump to the middle");
    settle();

    const QString api = [&] {
        switch (scene.window().rendererInterface()->graphicsApi()) {
        case QSGRendererInterface::Software:
            return u"software"_s;
        case QSGRendererInterface::OpenGL:
            return u"opengl"_s;
        default:
            return u"other"_s;
        }
    }();
    const QString platform = QGuiApplication::platformName();

    // 2a. Scrolled to the middle, a new play arrives from the service.
    const auto entries = model.history()->historyEntries();
    // The row nearest the middle of the view that is wholly in view.
    QQuickItem *inView = nullptr;
    const double shownTop = view->property("contentY").toDouble();
    const double centre = shownTop + view->height() / 2;
    for (QQuickItem *child : content->childItems()) {
        if (child->objectName() != u"historyTile"_s || !child->isVisible() || child->y() < shownTop ||
            child->y() + child->height() > shownTop + view->height())
            continue;
        if (!inView || std::abs(child->y() - centre) < std::abs(inView->y() - centre))
            inView = child;
    }
    if (!inView)
        return fail("no row in view at the middle");
    const qint64 inViewId = inView->property("entryId").toLongLong();
    const int shownIndex = int(std::find_if(entries.cbegin(), entries.cend(),
                                            [&](const NowPlayingHistoryEntry &e) { return e.id() == inViewId; }) -
                               entries.cbegin());
    const QPointF inViewAt = inView->mapToScene(QPointF(0, 0));
    const QPointer<QQuickItem> inViewBefore = inView;
    DelegateCounter counter(content);
    onAirTitle = u"Nowy utwór"_s;
    if (!testing::awaitFuture(PlayerModelTestAccess::refresh(model, u"manual"_s)))
        return fail("the refresh failed");
    if (!waitUntil([&] {
            return !model.history()->historyLoading() && model.history()->historyEntries().first().title() == onAirTitle &&
                   view->property("count").toInt() == rows;
        }))
        return fail("the new play did not reach the list");
    settle();
    const int madeAtMiddle = counter.made;
    QQuickItem *inViewAfter = tileOf(content, inViewId);
    const double movedBy = inViewAfter ? inViewAfter->mapToScene(QPointF(0, 0)).y() - inViewAt.y() : 1e9;
    const bool keptRow = inViewBefore && inViewAfter == inViewBefore.data();

    // 1. From the top to the end and back.
    view->setProperty("contentY", view->property("originY"));
    QTest::qWait(300);
    std::vector<FrameClock::Figures> passes;
    std::vector<int> madeByPass;
    bool reachedEnds = true;
    // Two ways of driving it, each from the top to the end and back:
    //  - animated: an animation of the position, as a flick or the jump scroll runs, stepped by
    //    the window's animation driver (a fixed 60 Hz step where the swaps do not wait for a
    //    vertical blank, so it may run faster than its duration);
    //  - paced: each frame takes the position for the wall time elapsed and asks for the next
    //    frame at once, so every renderer covers the same distance in the same time, as fast as
    //    it can draw.
    QStringList passNames;
    for (const bool animated : {true, false}) {
        for (const bool down : {true, false}) {
            const double top = view->property("originY").toDouble();
            const double end = top + std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            const double from = down ? top : end;
            const double to = down ? end : top;
            DelegateCounter made(content);
            QPropertyAnimation scroll(view, "contentY");
            scroll.setStartValue(from);
            scroll.setEndValue(to);
            scroll.setDuration(passMs);
            QElapsedTimer wall;
            bool done = false;
            QObject pacer;
            if (!animated) {
                QObject::connect(&scene.window(), &QQuickWindow::afterAnimating, &pacer, [&] {
                    const double progress = std::min(1.0, double(wall.elapsed()) / passMs);
                    view->setProperty("contentY", from + (to - from) * progress);
                    if (progress < 1.0)
                        scene.window().update();
                    else
                        done = true;
                });
            }
            frames.start();
            wall.start();
            if (animated)
                scroll.start();
            else
                scene.window().update();
            waitUntil([&] { return animated ? scroll.state() == QAbstractAnimation::Stopped : done; },
                      passMs + 30000);
            passes.push_back(frames.stop());
            madeByPass.push_back(made.made);
            passNames.append(QString::fromLatin1(animated ? "animated" : "paced") +
                             (down ? u", top to end"_s : u", end to top"_s));
            QTest::qWait(200);
            reachedEnds = reachedEnds && view->property(down ? "atYEnd" : "atYBeginning").toBool();
        }
    }

    // 2b. At the top, a row put at the top of the list model, in view.
    QTest::qWait(200);
    DelegateCounter atTop(content);
    const NowPlayingHistoryEntry newestEntry = model.history()->historyEntries().first();
    model.history()->entries()->prepend(NowPlayingHistoryEntry(1'000'000, u"top"_s + QChar(u'\0') + u"row"_s,
                                                    NowPlaying(u"Top row"_s, u"Top"_s, u"14:08"_s), std::nullopt,
                                                    u"14:08"_s, newestEntry.playedDate(), false,
                                                    newestEntry.playedAt() + 180'000));
    QTest::qWait(500);
    const int madeAtTop = atTop.made;
    const bool topShown = tileOf(content, 1'000'000) && tileOf(content, 1'000'000)->isVisible();

    QStringList warnings;
    for (const QString &line : log.lines()) {
        if (line.contains(u"OrvoRozedoz/"_s) || line.contains(u"Scene.qml"_s))
            warnings.append(line);
    }

    std::printf("history scroll, %d rows, panel 360x640, renderer %s (asked %s), platform %s:\n",
                rows, qPrintable(api), qPrintable(renderer), qPrintable(platform));
    bool fast = true;
    for (size_t i = 0; i < passes.size(); ++i) {
        std::printf("  %s: %d frames in %.2f s = %.1f fps, slowest frame %.1f ms, %d rows made\n",
                    qPrintable(passNames.at(qsizetype(i))),
                    passes[i].frames, passes[i].seconds, passes[i].fps, passes[i].slowestMs, madeByPass[i]);
        fast = fast && passes[i].fps > targetFps;
    }
    std::printf("  new play from the service, scrolled by the jump to row %d (row %d in view): %d rows made; "
                "the row in view %s, moved by %.0f px\n", middle, shownIndex, madeAtMiddle, keptRow ? "kept" : "MADE ANEW", movedBy);
    std::printf("  new row at the top of the list model, scrolled to the top: %d rows made, the new row %s\n",
                madeAtTop, topShown ? "shown" : "NOT SHOWN");
    for (const QString &warning : warnings)
        std::printf("  QML: %s\n", qPrintable(warning));

    QStringList missed;
    if (api != renderer)
        missed.append(u"the renderer asked for was not used"_s);
    if (!fast)
        missed.append(u"scrolling at or below %1 fps"_s.arg(targetFps));
    if (!reachedEnds)
        missed.append(u"a scroll did not reach its end"_s);
    if (madeAtMiddle > 1 || !keptRow)
        missed.append(u"a new play while scrolled made more than one row or remade the rows in view"_s);
    if (madeAtTop != 1 || !topShown)
        missed.append(u"a new row in view did not make exactly one row"_s);
    if (!warnings.isEmpty())
        missed.append(u"QML warnings"_s);
    if (!missed.isEmpty())
        std::printf("history scroll (%s): FAILED: %s\n", qPrintable(renderer), qPrintable(missed.join(u"; "_s)));
    std::fflush(stdout);
    return missed.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QString renderer;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--renderer")
            renderer = QString::fromLocal8Bit(argv[i + 1]);
    }
    // The figures are for X: under Xvfb, as on a desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (renderer == u"software"_s)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (renderer == u"opengl"_s)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QApplication app(argc, argv);
    if (renderer.isEmpty())
        return runChildren(QCoreApplication::applicationFilePath());
    HttpClientFactory::installDefaults();
    return runOnce(renderer);
}
