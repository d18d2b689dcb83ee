/*
 * Puts the player on the session bus under the MPRIS 2 names and answers the bus from the player
 * model. The constructor exports an object that carries both adaptors, then claims a bus name,
 * then subscribes to playback, track and settings changes. The destructor disconnects those
 * subscriptions and takes the player off the bus. After each change it recomputes status, track
 * and volume, compares them with the values last announced, and sends one PropertiesChanged signal
 * holding only the values that differ. Requests from the bus go to the model, or to the shell for
 * raising and quitting.
 */
#include "desktop/media_controls.h"

#include "base/error_hooks.h"
#include "desktop/desktop_shell_controller.h"
#include "desktop/mpris_adaptors.h"
#include "log_categories.h"
#include "model/player_model.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDebug>

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {
// The interface named in every PropertiesChanged signal sent here.
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The interface's own path for "no track"; every other track id stays outside /org/mpris.
const QString noTrackPath = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
// A track id is this prefix plus the tracker's serial, so serial 3 gives /orvo/rozedoz/airing/3,
// and ids differ exactly when the serial does.
const QString airingPathPrefix = QStringLiteral("/orvo/rozedoz/airing/");
} // namespace

MediaControls::MediaControls(PlayerModel *model, DesktopShellController *shell, QObject *parent)
    : QObject(parent), _playerModel(model), _shell(shell)
{
    _register();
}

MediaControls::~MediaControls()
{
    _unregister();
}

bool MediaControls::_register()
{
    // Logs the reason on the first failure only, then returns false.
    auto unavailable = [this](const QString &reason) {
        if (!_unavailableLogged)
            qCInfo(lcDesktop).noquote() << QStringLiteral("media controls unavailable: ") + reason;
        _unavailableLogged = true;
        return false;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString message = bus.lastError().message();
        return unavailable(message.isEmpty() ? QStringLiteral("no session bus") : message);
    }
    // The exported object owns both adaptors, so each failure path below removes them by deleting
    // it.
    _exported = new QObject(this);
    new MprisRootAdaptor(this, _exported);
    new MprisPlayerAdaptor(this, _exported);
    // ExportAdaptors exposes only the adaptors' interfaces, not this object's own slots.
    if (!bus.registerObject(objectPath(), _exported, QDBusConnection::ExportAdaptors)) {
        delete std::exchange(_exported, nullptr);
        return unavailable(QStringLiteral("the object path %1 is taken").arg(objectPath()));
    }
    // Where another copy holds the name, the interface's convention is a name of one's own.
    QString name = serviceName();
    if (!bus.registerService(name)) {
        // With pid 4242 the fallback is org.mpris.MediaPlayer2.orvo_rozedoz.instance4242.
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            // Both names refused: the object is unregistered and deleted, so nothing
            // half-registered stays on the bus.
            bus.unregisterObject(objectPath());
            delete std::exchange(_exported, nullptr);
            return unavailable(bus.lastError().message());
        }
    }
    _registeredName = name;
    qCInfo(lcDesktop).noquote() << QStringLiteral("media controls on the session bus as ") + name;
    // Subscriptions start only once a name is held, so without a bus the controls never follow the
    // model.
    _follow();
    return true;
}

void MediaControls::_unregister()
{
    // Disconnecting comes first, so no change is announced while the player is being taken off the
    // bus.
    disconnect(_statusSubscription);
    disconnect(_nowPlayingSubscription);
    disconnect(_settingsSubscription);
    // Empty when registration failed or already undone; there is nothing more to remove.
    if (_registeredName.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(std::exchange(_registeredName, QString()));
    bus.unregisterObject(objectPath());
    delete std::exchange(_exported, nullptr);
    // Dropping the baseline lets a later `_follow` take a fresh one.
    _announced.reset();
}

void MediaControls::_follow()
{
    // Old subscriptions go first, so a second call does not connect twice.
    disconnect(_statusSubscription);
    disconnect(_nowPlayingSubscription);
    disconnect(_settingsSubscription);
    if (_playerModel) {
        // Not the model's `changed`: that one also ticks with the buffer.
        _statusSubscription = connect(_playerModel->playback(), &Playback::changed, this,
                                      &MediaControls::_onStatusChanged);
        _nowPlayingSubscription = connect(_playerModel->track(), &CurrentTrack::changed, this,
                                          &MediaControls::_onNowPlayingChanged);
        _settingsSubscription =
            connect(_playerModel, &PlayerModel::settingsChanged, this, &MediaControls::_announceChanges);
        // The remembered status starts from the model's current one, with no pause assumed.
        _lastStatus = _playerModel->playback()->status();
        _paused = false;
        // The tracker sees the current record before the baseline below is taken.
        _airings.update(_playerModel->track()->nowPlaying());
    }
    // What a client reads from now on is the starting point for later changes.
    if (!_announced)
        _announced = _currentValues();
}

void MediaControls::_onStatusChanged()
{
    // Playing then idle sets paused; a further idle keeps it; idle at start (last status idle,
    // paused false) stays unpaused; any non-idle status clears it.
    const PlaybackStatus status = _playerModel->playback()->status();
    // The model is idle both before the first play and after a pause; only the second one is
    // a pause.
    if (status == PlaybackStatus::idle)
        _paused = _paused || _lastStatus != PlaybackStatus::idle;
    else
        _paused = false;
    // Stored after the check above, which needs the previous status.
    _lastStatus = status;
    _announceChanges();
}

void MediaControls::_onNowPlayingChanged()
{
    _airings.update(_playerModel->track()->nowPlaying());
    _announceChanges();
}

bool MediaControls::_wantsPlaying() const
{
    if (!_playerModel)
        return false;
    switch (_playerModel->playback()->status()) {
    case PlaybackStatus::connecting:
    case PlaybackStatus::playing:
    case PlaybackStatus::buffering:
        return true;
    case PlaybackStatus::idle:
    case PlaybackStatus::reconnecting:
        return false;
    }
    // Reached only for a status outside the listed cases.
    return false;
}

QString MediaControls::playbackStatus() const
{
    // Connecting counts as playing: the listener asked for it and the stream is on its way.
    // Reconnecting follows an error, when nothing plays.
    if (_wantsPlaying())
        return QStringLiteral("Playing");
    // Reconnecting is neither playing nor idle, so it reports Stopped.
    if (_playerModel && _playerModel->playback()->status() == PlaybackStatus::idle && _paused)
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

MediaControls::Track MediaControls::_track() const
{
    Track track;
    track.trackId = noTrackPath;
    if (!_playerModel)
        return track;
    const NowPlaying &record = _playerModel->track()->nowPlaying();
    // No track, or a serial of 0, keeps only the NoTrack id with empty fields.
    if (!record.hasTrack() || _airings.serial() == 0)
        return track;
    track.trackId = airingPathPrefix + QString::number(_airings.serial());
    track.title = record.title();
    track.artist = record.artist();
    // The stream endpoint's address stands as the track's URL.
    track.url = _playerModel->playback()->currentEndpoint().url().toString(QUrl::FullyEncoded);
    // Not a cover the model still holds for the track before.
    const QUrl cover = _playerModel->track()->currentCoverUrl();
    if (!cover.isEmpty())
        track.artUrl = cover.toString(QUrl::FullyEncoded);
    return track;
}

QVariantMap MediaControls::metadata() const
{
    const Track track = _track();
    // The track id must travel as a D-Bus object path, so it is wrapped rather than sent as a
    // string.
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track.trackId))}};
    // For no track the map carries the id alone.
    if (track.trackId == noTrackPath)
        return map;
    map.insert(QStringLiteral("xesam:title"), track.title);
    // The interface types xesam:artist as a list, hence the one-element list.
    map.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    map.insert(QStringLiteral("xesam:album"), stationName());
    map.insert(QStringLiteral("xesam:url"), track.url);
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), track.artUrl);
    return map;
}

double MediaControls::volume() const
{
    // Without a model the bus reads volume 0.
    return _playerModel ? _playerModel->volume() : 0.0;
}

MediaControls::Announced MediaControls::_currentValues() const
{
    return {playbackStatus(), _track(), volume()};
}

void MediaControls::_announceChanges()
{
    // Nothing is sent before registration or before `_follow` took a baseline.
    if (_registeredName.isEmpty() || !_announced)
        return;
    const Announced now = _currentValues();
    QVariantMap changedValues;
    if (now.playbackStatus != _announced->playbackStatus)
        changedValues.insert(QStringLiteral("PlaybackStatus"), now.playbackStatus);
    // Compared by the Track fields, but sent as the full metadata map.
    if (!(now.track == _announced->track))
        changedValues.insert(QStringLiteral("Metadata"), metadata());
    if (now.volume != _announced->volume)
        changedValues.insert(QStringLiteral("Volume"), now.volume);
    // The baseline moves before sending, so each difference is announced once.
    _announced = now;
    if (changedValues.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // Arguments: the interface, the changed values, and an empty list of invalidated properties.
    signal << playerInterface << changedValues << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MediaControls::setVolume(double volume)
{
    // Above 1 would amplify, which the player does not; below 0 means silence.
    if (_playerModel && !std::isnan(volume))
        _playerModel->setVolume(std::clamp(volume, 0.0, 1.0));
}

void MediaControls::playPause()
{
    // Connecting or buffering counts as playing, so a toggle then pauses.
    if (_wantsPlaying())
        pause();
    else
        play();
}

void MediaControls::play()
{
    // Skipped while playing or connecting, so a repeated Play does not call the model again.
    if (_playerModel && !_wantsPlaying())
        _playerModel->play();
}

void MediaControls::pause()
{
    // Also while reconnecting: the listener wants it silent, not tried again.
    if (_playerModel && _playerModel->playback()->status() != PlaybackStatus::idle)
        _playerModel->pause();
}

void MediaControls::raise()
{
    // Without a shell, Raise and Quit do nothing.
    if (_shell)
        _shell->showWindow();
}

void MediaControls::quit()
{
    if (_shell)
        _shell->quit();
}

} // namespace orvo
