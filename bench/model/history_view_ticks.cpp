// What the buffer ticker costs a screen: a view of the player model with a list of 300 history
// rows and bindings on every property group, driven through 60 buffer ticks. Counts the list
// delegates created and the bindings re-evaluated during the ticks, per property group: only the
// bindings on the rewind values should run, and no delegate should be made.
// Usage: bench_history_view_ticks   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include "model/player_model.h"
#include "history/history_seed.h"
#include "history/song_history_store.h"
#include "http_client_factory.h"
#include "test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Links in the statically registered QML plugin so that `import OrvoRozedoz` in viewSource
// resolves when the view loads.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace orvo;

namespace orvo {
// Reaches the model's _playback and _timeShift members so the bench can inject a player state and
// run buffer ticks by hand instead of waiting for timers.
struct PlayerModelTestAccess
{
    // Hands a player state to the playback part as if the audio player had reported it.
    static void playerState(PlayerModel &model, const AudioPlayerState &state) { model._playback->_handlePlayerState(state); }
    // One buffer tick: the same update the buffer timer would run, here called directly because
    // bufferTickMs is set to an hour.
    static void tick(PlayerModel &model) { model._timeShift->_updateRewindBufferSeconds(); }
};
} // namespace orvo

namespace {
// The jump query must leave exactly this many rows in the list, or main exits with 1.
constexpr int rows = 300;
constexpr int ticks = 60;

// Called from inside the bindings: each call is one evaluation of one binding of that group.
class BindingCounter : public QObject
{
    Q_OBJECT
public:
    // Returns true so it can sit in front of `?` or `&&` without changing the binding's result,
    // while the binding still reads the properties after it and so stays dependent on them.
    Q_INVOKABLE bool hit(const QString &group)
    {
        ++evaluations[group];
        return true;
    }
    // Called from each delegate's Component.onCompleted, so it counts every delegate the list
    // creates.
    Q_INVOKABLE void delegateCreated() { ++delegates; }

    // Keyed by group name; value() gives 0 for a group that was never hit.
    QMap<QString, int> evaluations;
    int delegates = 0;
};

// Each header group has two bindings, and only the two "rewind" bindings read player.timeShift, so
// a tick should re-evaluate exactly two bindings. Each delegate adds four "rows" bindings.
const char *viewSource = R"(
import QtQuick
import OrvoRozedoz

Item {
    id: root
    required property PlayerModel player
    required property QtObject counter
    property alias list: list

    Column {
        id: header
        width: parent.width
        Text { text: counter.hit("rewind") ? "-" + Math.round(player.timeShift.rewindDelaySeconds) + " s of " + Math.round(player.timeShift.rewindBufferSeconds) : "" }
        Text { text: counter.hit("rewind") && player.timeShift.rewindFollowsBuffer ? "live" : "behind" }
        Text { text: counter.hit("playbackStatus") ? player.playback.status + " " + player.playback.currentEndpoint.id : "" }
        Text { text: counter.hit("playbackStatus") && player.playback.playingOrBuffering ? "pause" : "play" }
        Text { text: counter.hit("nowPlaying") ? player.track.nowPlaying.title + " / " + player.track.nowPlaying.artist : "" }
        Text { text: counter.hit("nowPlaying") && player.track.currentTrackLiked ? "liked" : "" + player.track.coverArtUrl + player.track.currentTrackKey }
        Text { text: counter.hit("settings") ? Math.round(player.volume * 100) + "%" + (player.muted ? " muted" : "") : "" }
        Text { text: counter.hit("settings") ? player.languageMode + " " + player.versionLabel + (player.highQuality ? " HQ" : "") : "" }
        Text { visible: counter.hit("settings") && (player.showVinyl || player.autoPlayOnLaunch); text: "vinyl" }
        Text { text: counter.hit("historyState") ? player.history.historyQueryMode + " " + player.history.historySearchQuery : "" }
        Text { visible: counter.hit("historyState") && (player.history.historyLoading || player.history.historyTargetIndex >= 0); text: "…" }
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 10
        model: root.player.history.entries
        delegate: Rectangle {
            required property string artist
            required property string title
            required property bool liked
            required property string reportedAt
            required property real playedAt
            required property url coverArtUrl
            width: ListView.view.width
            height: 84
            color: "#121212"
            Component.onCompleted: root.counter.delegateCreated()
            Column {
                x: 60
                Text { text: root.counter.hit("rows") ? artist + (liked ? " ♥" : "") : "" }
                Text { text: root.counter.hit("rows") ? title : "" }
                Text { text: root.counter.hit("rows") ? new Date(playedAt).toISOString() + " • " + reportedAt : "" }
                Image { width: 40; height: 40; source: root.counter.hit("rows") ? coverArtUrl : "" }
            }
        }
    }
}
)";

// Polls every 10 ms while processing events, then checks once more, so a condition that turns true
// right at the deadline still counts.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults to offscreen so the bench runs without a display, but keeps any platform already
    // chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The model's own log lines are not figures; QML warnings are.
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            // Info and debug messages are dropped, and so are lines that logLine formats with a
            // leading '['. Warnings and errors from QML still reach stderr.
            if (type != QtInfoMsg && type != QtDebugMsg &&
                !logLine(context.category, message).startsWith(u'['))
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
    HttpClientFactory::installDefaults();

    // Holds the database, the settings file and the QML file; all are removed when main returns.
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("history.db"));
    {
        // The 320 plays are spaced 3 minutes apart and end 3 minutes before now: 320 × 180,000 ms
        // is 16 hours, and the last play is at start + 319 × 180,000. Artist names cycle over 37
        // values.
        const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(rows + 20) * 180'000;
        QList<SongHistoryStore::PlayValues> plays;
        for (int i = 0; i < rows + 20; ++i)
            plays.append(testing::play(QStringLiteral("Artist %1").arg(i % 37), QStringLiteral("Title %1").arg(i),
                                       start + qint64(i) * 180'000, QStringLiteral("12:00")));
        // Without seeded history the row check below cannot hold, so the bench stops here.
        if (!testing::seedHistory(database, plays)) {
            std::fprintf(stderr, "the history was not seeded\n");
            return 1;
        }
    }

    PlayerModel::Config config;
    config.settingsFile = dir.filePath(QStringLiteral("settings.conf"));
    config.historyDatabasePath = database;
    config.audio.nullAudioOutput = true;
    config.metadata = testing::offlineMetadata();
    // Both intervals are an hour, so no timer fires on its own during the measurement.
    config.metadataPollMs = 3'600'000;
    config.bufferTickMs = 3'600'000; // the ticks are driven below, one by one
    // The lambda keeps its own copy of the shared_ptr, so the model's clock stays valid and sees
    // every `*clock += 1000` made in the loop.
    auto clock = std::make_shared<qint64>(1'000'000'000);
    config.nowMs = [clock] { return *clock; };
    PlayerModel model(config);
    if (!testing::awaitFuture(model.initialized(), 60000)) {
        std::fprintf(stderr, "the model did not start\n");
        return 1;
    }
    // A jump query shows the newest 300 plays.
    testing::awaitFuture(model.setHistorySearchQuery(QStringLiteral("12:00")));
    if (model.history()->entries()->rowCount() != rows) {
        std::fprintf(stderr, "expected %d rows, the list holds %d\n", rows, model.history()->entries()->rowCount());
        return 1;
    }

    BindingCounter counter;
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QString qmlFile = dir.filePath(QStringLiteral("HistoryView.qml"));
    {
        QFile file(qmlFile);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(viewSource);
    }
    // Set before setSource so the required properties player and counter already have values when
    // the root item is created.
    view.setInitialProperties({{QStringLiteral("player"), QVariant::fromValue(&model)},
                               {QStringLiteral("counter"), QVariant::fromValue(&counter)}});
    // Gives the ListView a bounded height, so it creates delegates only for the rows around the
    // visible area rather than all 300.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 900);
    // The file is already closed when its block ends, so the whole source is on disk before it is
    // loaded.
    view.setSource(QUrl::fromLocalFile(qmlFile));
    // A load or compile error in the QML leaves the status at something other than Ready.
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the view did not load\n");
        return 1;
    }
    view.show();
    // Reached through the `list` alias on the root item.
    auto *list = view.rootObject()->property("list").value<QQuickItem *>();
    // The list has filled once it reports all 300 rows and at least one delegate has been created.
    if (!QTest::qWaitForWindowExposed(&view) || !list ||
        !waitUntil([&] { return list->property("count").toInt() == rows && counter.delegates > 0; })) {
        std::fprintf(stderr, "the list did not fill\n");
        return 1;
    }
    // Scrolled to the middle of the list, as a listener looking back would be.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, rows / 2), Q_ARG(int, 0));
    // Lets the list lay out and create the delegates around row 150, so those count as load, not
    // as tick, delegates.
    QTest::qWait(200);
    const int delegatesAtLoad = counter.delegates;
    const double contentYBefore = list->property("contentY").toDouble();

    // Playing: the start of playback is a status change, then the ticks begin.
    PlayerModelTestAccess::playerState(model, {true, ProcessingState::ready});
    QTest::qWait(50);
    // From here on, only evaluations and delegates caused by the ticks are counted.
    counter.evaluations.clear();
    counter.delegates = 0;

    int rewindSignals = 0;
    // The pass check expects exactly one emission per tick.
    QObject::connect(model.timeShift(), &TimeShift::changed, [&] { ++rewindSignals; });
    std::vector<double> tickMicros;
    for (int i = 0; i < ticks; ++i) {
        *clock += 1000;
        // Times only the synchronous tick, including bindings re-evaluated directly by the signal,
        // and not the layout and drawing in the wait that follows.
        QElapsedTimer timer;
        timer.start();
        PlayerModelTestAccess::tick(model); // the notification and every binding it re-evaluates
        tickMicros.push_back(double(timer.nsecsElapsed()) / 1000.0);
        // About one frame at 60 Hz.
        QTest::qWait(16); // a frame: the list lays out and draws
    }
    const double contentYAfter = list->property("contentY").toDouble();

    // Sorted so that index size/2 (30 of 60) gives the median and back() gives the maximum.
    std::sort(tickMicros.begin(), tickMicros.end());
    const QStringList groups{QStringLiteral("rewind"), QStringLiteral("playbackStatus"),
                             QStringLiteral("nowPlaying"), QStringLiteral("settings"),
                             QStringLiteral("historyState"), QStringLiteral("rows")};
    QStringList counts;
    int others = 0;
    for (const QString &group : groups) {
        const int n = counter.evaluations.value(group);
        counts.append(group + QLatin1Char('=') + QString::number(n));
        // `others` sums every group except rewind, and it must stay 0.
        if (group != QLatin1String("rewind"))
            others += n;
    }
    std::printf("history view, %d buffer ticks over %d rows (list at row %d): %d rewind signals; "
                "delegates created: %d at load, %d during the ticks; binding re-evaluations during the "
                "ticks: %s; list position %s (contentY %.0f -> %.0f); tick with its bindings: median "
                "%.0f us, max %.0f us\n",
                ticks, rows, rows / 2, rewindSignals, delegatesAtLoad, counter.delegates,
                qPrintable(counts.join(QStringLiteral(", "))), contentYBefore == contentYAfter ? "kept" : "MOVED",
                contentYBefore, contentYAfter, tickMicros[tickMicros.size() / 2], tickMicros.back());
    // Passes only with no delegates created, no non-rewind evaluations, 60 signals, 120 rewind
    // evaluations (2 per tick) and an unchanged contentY.
    const bool sound = counter.delegates == 0 && others == 0 && rewindSignals == ticks &&
                       counter.evaluations.value(QStringLiteral("rewind")) == 2 * ticks &&
                       contentYBefore == contentYAfter;
    if (!sound)
        std::printf("history view ticks: FAILED (expected no delegates and only the 2 rewind bindings per tick)\n");
    return sound ? 0 : 1;
}

#include "history_view_ticks.moc"
