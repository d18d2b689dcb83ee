#pragma once

#include "audio/audio_player.h"
#include "audio/engine_log_limiter.h"

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace orvo {

class SourceByteStream;

// The GStreamer engine: one small pipeline, made of named elements only (appsrc, the codec's
// parser and decoder, concat, conversion, the sink), so that no other plugin is loaded. A queued
// stream of another codec brings its own appsrc, parser and decoder, which concat plays after
// the current ones, so the sink's stream never stops between them. appsrc
// pulls the source's bytes on its own streaming thread; the pipeline's messages and what that
// thread sees reach this object as queued calls on the UI thread. Building, state changes and
// teardown run on one worker thread, in order, so the UI thread never waits on GStreamer or the
// sound server.
class GstAudioPlayer final : public AudioPlayer
{
    Q_OBJECT
public:
    explicit GstAudioPlayer(Options options, QObject *parent = nullptr);
    ~GstAudioPlayer() override;

    QFuture<void> setVolume(double volume) override;
    QFuture<double> queryVolume() override;
    QFuture<void> setSource(std::shared_ptr<TimeShiftAudioSource> source) override;
    QFuture<void> play() override;
    QFuture<void> stop() override;
    // The queued source is requested at once. Of the same codec, its bytes follow the current
    // stream's in the same parser; of another, its own parser and decoder join the pipeline and
    // take over at the current stream's end.
    QFuture<void> queueNext(std::shared_ptr<TimeShiftAudioSource> source) override;
    void dropQueued() override;
    QFuture<bool> probeAudioOutput() override;
    QFuture<void> setOutputDevice(const QString &name, const QString &defaultName) override;
    void setLoudnessLeveling(bool on) override;
    QFuture<void> dispose() override;
    bool isDisposed() const override { return _disposed; }

    enum class Codec
    {
        mpeg,
        aac
    };
    static Codec codecFor(const QString &contentType);

    // Shared with the engine's threads; defined beside the code (a stream's branch, its feed and
    // the relay to this player in gst_stream_branch.h).
    struct Feed;
    struct Relay;
    struct Built;
    struct Leveling;

private:
    void _startPipeline(std::shared_ptr<SourceByteStream> body, std::optional<Codec> codec);
    void _buildPipeline(int generation, Codec codec);
    void _install(int generation, const Built &built);
    QFuture<void> _retirePipeline();
    void _onBusMessage(int generation, GstMessage *message);
    void _joinNext(Codec codec);
    void _removeBranch(std::shared_ptr<Feed> feed);
    void _onStarved(int generation, const Feed *feed, bool starved);
    void _onAdvanced(int generation, const Feed *feed);
    void _onFeedEnded(int generation, const Feed *feed, const QString &error);
    void _onBranchActive(int generation, const void *feed);
    void _onEndOfStream();
    void _fail(const QString &error, bool noOutput = false);
    void _failPendingLoad(const QString &why, bool noOutput = false);
    void _dropNextBody();
    void _writeLog(const QStringList &lines);
    void _admitLog(const QString &element, const QString &text);

    const Options _options;
    bool _disposed = false;
    int _generation = 0;                 // of the current pipeline; older ones' reports are ignored
    GstElement *_pipeline = nullptr;     // owned; torn down on the worker
    GstElement *_volumeTarget = nullptr; // the sink's stream volume, or a volume element
    GstElement *_sink = nullptr;         // owned by the pipeline
    GstElement *_concat = nullptr;       // owned by the pipeline; plays its streams in turn
    std::shared_ptr<Leveling> _leveling; // shared with every pipeline's streaming thread
    std::shared_ptr<Feed> _feed;
    std::optional<Codec> _codec;                 // of the current pipeline, once known
    std::shared_ptr<SourceByteStream> _nextBody; // the queued source's answer
    std::shared_ptr<Feed> _nextFeed;             // its elements, when of another codec
    Codec _nextCodec = Codec::mpeg;
    std::shared_ptr<QPromise<void>> _load; // the setSource waiting for the first audio
    bool _restarted = false;               // audio reached the sink after loading
    QString _endError;                     // why the current feed ended, if it failed
    EngineLogLimiter _log;
    QTimer _logWindow; // ends a window that dropped messages, so their count is written
};

} // namespace orvo
