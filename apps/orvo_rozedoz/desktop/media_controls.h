#pragma once

#include "desktop/airing_tracker.h"
#include "model/playback_status.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvo {

class DesktopShellController;
class PlayerModel;

// The player on the session bus as an MPRIS 2 media player, so that the desktop's media keys,
// its lock screen and tools such as playerctl control it: play and pause, what is on air, the
// volume, showing the window and quitting. Changes reach the bus as PropertiesChanged signals
// carrying exactly the values that differ from what was last announced. Without a session bus
// it logs why once and the player goes on without it.
class MediaControls : public QObject
{
    Q_OBJECT

public:
    static QString serviceName() { return QStringLiteral("org.mpris.MediaPlayer2.orvo_rozedoz"); }
    static QString objectPath() { return QStringLiteral("/org/mpris/MediaPlayer2"); }
    static QString identity() { return QStringLiteral("ORVO Rozedoz"); }
    // The installed desktop entry's name, without ".desktop".
    static QString desktopEntry() { return QStringLiteral("orvo-rozedoz"); }
    // The album of every track: the station.
    static QString stationName() { return QStringLiteral("Radio ORVO"); }

    // Puts `model`'s player on the bus at once; `shell` shows the window and quits.
    MediaControls(PlayerModel *model, DesktopShellController *shell, QObject *parent = nullptr);
    // Takes the player off the bus.
    ~MediaControls() override;

    PlayerModel *playerModel() const { return _playerModel; }
    DesktopShellController *shell() const { return _shell; }
    // The bus name held while on the bus; empty otherwise.
    QString registeredName() const { return _registeredName; }

    // What the player interface shows.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double volume() const;

    // What the bus asks for. Stop pauses: a live stream has nothing else to stop.
    void setVolume(double volume);
    void playPause();
    void play();
    void pause();
    void raise();
    void quit();

private:
    // The fields of the metadata, compared to tell what changed.
    struct Track
    {
        QString trackId;
        QString title;
        QString artist;
        QString artUrl;
        QString url;
        bool operator==(const Track &) const = default;
    };
    struct Announced
    {
        QString playbackStatus;
        Track track;
        double volume = 0;
    };

    bool _register();
    void _unregister();
    void _follow();
    void _onStatusChanged();
    void _onNowPlayingChanged();
    void _announceChanges();
    Track _track() const;
    bool _wantsPlaying() const;
    Announced _currentValues() const;

    QPointer<PlayerModel> _playerModel;
    QPointer<DesktopShellController> _shell;
    bool _unavailableLogged = false;
    QString _registeredName;
    QObject *_exported = nullptr; // carries the two interfaces on the bus
    QMetaObject::Connection _statusSubscription;
    QMetaObject::Connection _nowPlayingSubscription;
    QMetaObject::Connection _settingsSubscription;
    AiringTracker _airings;
    // Idle after having played: the listener paused.
    bool _paused = false;
    PlaybackStatus _lastStatus = PlaybackStatus::idle;
    std::optional<Announced> _announced;
};

} // namespace orvo
