#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

namespace orvo {

class TimeShiftAudioSource;

// No audio output could be opened (no sound server, no sound device): no fault of the stream, so
// another endpoint would fare no better.
class NoAudioOutputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class ProcessingState
{
    idle,
    loading,
    buffering,
    ready,
    completed
};
QString processingStateName(ProcessingState state);

// What the player reports: whether playback is requested, and what it is doing.
struct AudioPlayerState
{
    bool playing = false;
    ProcessingState processing = ProcessingState::idle;
    friend bool operator==(const AudioPlayerState &, const AudioPlayerState &) = default;
};

// The audio player of the program: plays a TimeShiftAudioSource and reports what it does. The
// engine behind it is GStreamer's (gst_audio_player.h), kept out of every other file. Nothing here waits on the engine: calls answer with futures, and the engine's
// own threads reach this object only through queued calls on the UI thread.
class AudioPlayer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Tests and headless tools decode into nothing instead of opening a sound device.
        bool nullAudioOutput = false;
    };

    static std::unique_ptr<AudioPlayer> create(Options options, QObject *parent = nullptr);
    // Initialises the engine's library before the first player exists.
    static void initializeBackend();

    ~AudioPlayer() override = default;

    // Volume from 0 to 1; completes when the engine has applied it.
    virtual QFuture<void> setVolume(double volume) = 0;
    double volume() const { return _volume; }
    // The volume the engine itself reports, from 0 to 1 (the sound server's stream volume where
    // that carries it).
    virtual QFuture<double> queryVolume() = 0;

    // Loads the source; completes once the engine has opened it, fails when it cannot be loaded
    // or a newer load or a stop replaced it. Giving the same source again reloads it, which makes
    // it answer from its current rewind position.
    virtual QFuture<void> setSource(std::shared_ptr<TimeShiftAudioSource> source) = 0;
    // Requests playback; completes once the engine accepted it (playback may start later, once
    // the audio output is open).
    virtual QFuture<void> play() = 0;
    // Stops output and lets go of the source; completes once the engine has done so.
    virtual QFuture<void> stop() = 0;
    // Lets `source` follow the current one without a break: it is opened ahead and plays on once
    // the current stream has been read to its end. The player then says `advancedToQueued`
    // instead of going idle.
    virtual QFuture<void> queueNext(std::shared_ptr<TimeShiftAudioSource> source) = 0;
    // Forgets the queued source. Callers stop or replace the source next: should the current one
    // have ended already, nothing follows it.
    virtual void dropQueued() = 0;
    std::shared_ptr<TimeShiftAudioSource> queuedSource() const { return _next; }

    // Whether an audio output can be opened now; answers from the engine's worker.
    virtual QFuture<bool> probeAudioOutput() = 0;

    // The output to play on, by its name in AudioOutputs; empty: the system default, which a
    // playing stream reaches by its own name, `defaultName`. A playing stream moves there without
    // stopping where the sound server carries it; otherwise the next stream opens there.
    // Completes when the sink has been told.
    virtual QFuture<void> setOutputDevice(const QString &name, const QString &defaultName) = 0;
    QString outputDevice() const { return _outputDevice; }
    // Evens out loudness (LoudnessLeveler) from now on, in the playing stream too.
    virtual void setLoudnessLeveling(bool on) = 0;
    bool isLevelingLoudness() const { return _levelingLoudness; }

    AudioPlayerState state() const { return _state; }
    std::shared_ptr<TimeShiftAudioSource> source() const { return _source; }

    // Releases the engine off the UI thread; completes when it is gone. Later calls fail.
    virtual QFuture<void> dispose() = 0;
    virtual bool isDisposed() const = 0;

signals:
    // Every change of the state.
    void stateChanged(orvo::AudioPlayerState state);
    // Playback failures (network, decoding). A source that failed lands here; one that ended
    // normally makes the player idle.
    void playbackError(const QString &error);
    // The audio output failed under a playing stream (the sound server went away, the device was
    // unplugged); the player is idle, and no playbackError follows.
    void audioOutputLost(const QString &error);
    // The engine started producing audio after a load or a reload.
    void audioStarted();
    // The queued source took over from the one that ended; source() is now that one.
    void advancedToQueued();

protected:
    explicit AudioPlayer(QObject *parent = nullptr);

    void _setProcessing(ProcessingState processing);
    void _setPlaying(bool playing);

    double _volume = 1.0;
    QString _outputDevice;
    bool _levelingLoudness = false;
    AudioPlayerState _state;
    std::shared_ptr<TimeShiftAudioSource> _source;
    std::shared_ptr<TimeShiftAudioSource> _next; // queued behind the current stream

private:
    void _emitState();

    AudioPlayerState _reported;
};

} // namespace orvo

Q_DECLARE_METATYPE(orvo::AudioPlayerState)
