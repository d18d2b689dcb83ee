#pragma once

#include "now_playing.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace orvo {

class PlayerModel;
class SettingsStore;
class TimeShiftAudioSource;

namespace detail {
// Whether a stream's own title (ICY StreamTitle) announces what a now-playing report names: a
// song when it holds the song's whole title, a station break only when it says just that.
bool streamTitleNames(const QString &streamTitle, const NowPlaying &record);
} // namespace detail

// Time shift: how far behind live the listener is and how much is buffered, the step control,
// and where in the buffered audio each track begins, so that the track heard is known and can
// be played again from its start.
class TimeShift : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // Changes with the 1 s buffer tick: only what shows the buffer follows this part.
    Q_PROPERTY(double rewindDelaySeconds READ rewindDelaySeconds NOTIFY changed FINAL)
    Q_PROPERTY(double rewindBufferSeconds READ rewindBufferSeconds NOTIFY changed FINAL)
    Q_PROPERTY(bool rewindFollowsBuffer READ rewindFollowsBuffer NOTIFY changed FINAL)
    // Why "Restart this song" cannot go back to the start of the song heard; None when it can.
    Q_PROPERTY(orvo::TimeShift::RestartBlock restartBlock READ restartBlock NOTIFY changed FINAL)
    // How long is kept behind live: 1 minute in memory, or 30 or 120 minutes on disk.
    Q_PROPERTY(int keepBehindLiveMinutes READ keepBehindLiveMinutes NOTIFY diskChanged FINAL)
    // How far back the buffer reaches, in minutes: the length chosen, or 1 while memory alone
    // keeps audio (also after the disk failed).
    Q_PROPERTY(int reachMinutes READ reachMinutes NOTIFY diskChanged FINAL)
    // With a disk buffer: after the machine sleeps, play goes on from the moment sleep cut in
    // (true), or at live (false, the default).
    Q_PROPERTY(bool goOnAfterSleep READ goOnAfterSleep NOTIFY diskChanged FINAL)
    // The disk buffer just failed (full or unwritable): shown for a while, once.
    Q_PROPERTY(bool diskBufferNotice READ diskBufferNotice NOTIFY diskChanged FINAL)
    // Moves on whenever a track start comes into or leaves the buffer: what can be played again.
    Q_PROPERTY(int marksRevision READ marksRevision NOTIFY marksChanged FINAL)

public:
    enum class RestartBlock
    {
        None,
        Idle,
        NoSong,
        StartUnknown,
        StartGone
    };
    Q_ENUM(RestartBlock)

    // Where in the buffered audio a track begins, for the source being played.
    struct TrackMark
    {
        qint64 offset = 0;
        NowPlaying record;
        std::optional<QUrl> cover;
        std::optional<QString> key;
        bool startKnown = false; // false: the track was already on when the source opened
        bool exact = false;      // from the stream's own title change
        qint64 reportedAtMs = 0; // when the report named it, as the history's airing time
    };

    explicit TimeShift(PlayerModel &model);

    double rewindDelaySeconds() const { return _rewindDelaySeconds; }
    double rewindBufferSeconds() const { return _rewindBufferSeconds; }
    bool rewindFollowsBuffer() const { return _rewindFollowsBuffer; }
    RestartBlock restartBlock() const;
    // The block's name in log lines ("idle", "noSong", "startUnknown", "startGone").
    static QString restartBlockName(RestartBlock block);

    // Bytes behind live for a delay at a nominal bit rate, rounded half away from zero.
    static qint64 rewindOffsetBytes(int bitrateKbps, double seconds);

    // Sets the delay to the start of the song heard, while that start is buffered. A failure is
    // also reported as uncaught.
    Q_INVOKABLE QFuture<void> restartCurrentSong();

    // The track the listener hears behind live; none at the live edge.
    const TrackMark *heardMark() const;

    // The lengths "Keep behind live" offers, in minutes; the first is the memory window.
    static constexpr int keepChoices[] = {1, 30, 120};
    int keepBehindLiveMinutes() const { return _keepMinutes; }
    // Seconds kept on disk for new and running connections; 0 while memory alone keeps audio.
    qint64 diskKeepSeconds() const;
    int reachMinutes() const { return diskKeepSeconds() > 0 ? _keepMinutes : 1; }
    Q_INVOKABLE QFuture<void> setKeepBehindLiveMinutes(int minutes);
    bool goOnAfterSleep() const { return _goOnAfterSleep; }
    Q_INVOKABLE QFuture<void> setGoOnAfterSleep(bool on);
    bool diskBufferNotice() const { return _diskNotice; }
    // The most the delay can be: the memory window, or what the disk buffer keeps.
    double maxDelaySeconds() const;

    // Play again from the history: whether the airing of `trackKey` reported at `playedAtMs`
    // (a history row) starts within the buffer, and putting the playhead on its first byte.
    int marksRevision() const { return _marksRevision; }
    Q_INVOKABLE bool isAiringBuffered(const QString &trackKey, qint64 playedAtMs) const;
    Q_INVOKABLE QFuture<void> playAiring(const QString &trackKey, qint64 playedAtMs);

signals:
    void changed();
    void diskChanged();
    void marksChanged();

private:
    friend class PlayerModel;
    friend class Playback;
    friend class CurrentTrack;
    friend class SongKeeping;
    friend struct PlayerModelTestAccess;

    // One press of the step control; or a delay chosen directly.
    QFuture<void> _cycleRewindDelay();
    QFuture<void> _setRewindDelaySeconds(double seconds, bool followsBuffer);
    // The stored delay, shown until the first connection or pause.
    void _restore(double delaySeconds, bool followsBuffer);
    void _resetRewindToLive();
    void _startBufferTicker();
    void _stopBufferTicker();
    QFuture<void> _restartCurrentSong();
    qint64 _rewindOffsetBytesFor(int bitrateKbps) const;
    void _updateRewindBufferSeconds();

    void _beginTrackMarks();
    void _noteTrackOnAir();
    void _onStreamTitle(qint64 offset, const QString &title);
    void _trimTrackMarks();
    const TrackMark *_restartMark() const;
    void _notifyIfHeardChanged();

    using Announced = std::tuple<double, double, bool, RestartBlock>;
    Announced _currentValues() const
    {
        return {_rewindDelaySeconds, _rewindBufferSeconds, _rewindFollowsBuffer, restartBlock()};
    }
    void _announce();
    void _restoreKeep(const SettingsStore &store);
    void _onDiskBufferFailed(const QString &why);
    // The airing's mark, in the current connection's marks or a past segment's, and its source.
    struct Airing
    {
        const TrackMark *mark = nullptr;
        std::shared_ptr<TimeShiftAudioSource> source;
    };
    Airing _findAiring(const QString &trackKey, qint64 playedAtMs) const;
    const TrackMark *_airingMark(const QString &trackKey, qint64 playedAtMs) const
    {
        return _findAiring(trackKey, playedAtMs).mark;
    }
    QFuture<void> _playFrom(qint64 offset);
    // The source whose audio `mark` is in: the current connection or a past segment.
    std::shared_ptr<TimeShiftAudioSource> _markSource(const TrackMark *mark) const;
    // How long ago the byte at `offset` of `source` came (wall time); 0 when it is not kept.
    double _wallSecondsBehind(const TimeShiftAudioSource &source, qint64 offset) const;
    // Playing a past segment: the delay and the buffer's reach follow wall time.
    bool _updateSegmentSeconds();
    void _marksMoved();

    PlayerModel &_model;
    double _rewindDelaySeconds = 0;
    double _rewindBufferSeconds = 0;
    bool _rewindFollowsBuffer = true;
    QTimer *_bufferTicker = nullptr;
    std::optional<qint64> _playingSince;
    std::vector<TrackMark> _trackMarks;
    const TimeShiftAudioSource *_marksSource = nullptr;
    bool _trackOnAirKnown = false; // a refresh has reported what is on air
    Announced _announced;
    int _keepMinutes = 1;
    bool _goOnAfterSleep = false;
    bool _diskNotice = false;
    bool _diskFailed = false; // this run: memory only from then on
    QTimer *_noticeTimer = nullptr;
    int _marksRevision = 0;
    bool _frontReplayable = false; // the oldest mark's start is still in the buffer
};

} // namespace orvo
