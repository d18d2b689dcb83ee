#pragma once

#include "base/async_lock.h"
#include "metadata.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <memory>
#include <optional>
#include <tuple>

namespace orvo {

class PlayerModel;

// Now playing: what is on air, asked of the station when the model starts and every 10 s after,
// with a cover looked up for each track; and what the listener hears, which behind live is the
// track at the playhead.
class CurrentTrack : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    Q_PROPERTY(orvo::NowPlaying nowPlaying READ nowPlaying NOTIFY changed FINAL)
    Q_PROPERTY(QUrl coverArtUrl READ coverArtUrlOrEmpty NOTIFY changed FINAL)
    Q_PROPERTY(QString currentTrackKey READ currentTrackKeyText NOTIFY changed FINAL)
    Q_PROPERTY(bool currentTrackLiked READ isCurrentTrackLiked NOTIFY changed FINAL)
    // The cover to show for `nowPlaying`: empty unless it was found for that very track, so a
    // cover that belongs to an earlier track never stands for the next one.
    Q_PROPERTY(QUrl currentCoverUrl READ currentCoverUrl NOTIFY changed FINAL)

public:
    // Artist, U+0000, title: the key by which the whole program knows a track.
    static QString coverTrackKey(const NowPlaying &record);

    explicit CurrentTrack(PlayerModel &model);
    // Stops polling and closes the now-playing client; a refresh still queued never starts.
    ~CurrentTrack() override;

    // The track the listener hears: behind live, the one at the playhead; else the one on air.
    const NowPlaying &nowPlaying() const;
    const std::optional<QUrl> &coverArtUrl() const;
    QUrl coverArtUrlOrEmpty() const { return coverArtUrl().value_or(QUrl()); }
    const std::optional<QString> &currentTrackKey() const;
    QString currentTrackKeyText() const { return currentTrackKey().value_or(QString()); }
    bool isCurrentTrackLiked() const;
    QUrl currentCoverUrl() const;

    // The track on air now, whatever the listener hears.
    const NowPlaying &liveNowPlaying() const { return _nowPlaying; }
    const std::optional<QUrl> &liveCoverArtUrl() const { return _coverArtUrl; }
    const std::optional<QString> &liveTrackKey() const { return _currentTrackKey; }

signals:
    void changed();

private:
    friend class PlayerModel;
    friend class Playback; // polling starts with the first connection at the latest
    friend class TimeShift;
    friend struct PlayerModelTestAccess;

    // Stops polling and closes the client; a refresh on its way ends at once.
    void _close();
    void _startMetadataPolling();
    // After a wake: a refresh now, and the timer counts its period from here.
    void _restartMetadataPolling();
    QFuture<void> _refreshMetadata(const QString &trigger);
    QFuture<void> _runRefresh(const QString &trigger);
    void _logMetadata(const NowPlaying &record) const;

    using Announced = std::tuple<NowPlaying, std::optional<QUrl>, std::optional<QString>, bool>;
    Announced _currentValues() const
    {
        return {nowPlaying(), coverArtUrl(), currentTrackKey(), isCurrentTrackLiked()};
    }
    bool _unannounced() const { return _currentValues() != _announced; }
    void _announce();

    PlayerModel &_model;
    bool _closed = false; // declared before the lock, so that it outlives it
    std::unique_ptr<RadioMetadataClient> _metadataClient;
    QTimer *_metadataTimer = nullptr;
    QElapsedTimer _metadataClock;
    qint64 _lastTick = 0;
    bool _metadataPollingActive = false;
    NowPlaying _nowPlaying;
    std::optional<QUrl> _coverArtUrl;
    std::optional<QString> _currentTrackKey;
    std::optional<QString> _coverResolvedTrackKey;
    int _coverLookupAttempts = 0;
    Announced _announced;
    AsyncLock _refreshLock; // refreshes run one at a time
};

} // namespace orvo
