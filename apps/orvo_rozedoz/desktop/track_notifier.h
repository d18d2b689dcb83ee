#pragma once

#include "desktop/airing_tracker.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvo {

class DesktopShellController;
class PlayerModel;

// Announces each new track on the desktop (org.freedesktop.Notifications on the session bus)
// while the window is hidden, minimised or not active and the listener has not turned it off:
// the title, the artist and the cover once it has loaded. Each notification replaces the one
// before. Without a notification server it logs why once and tries again at the next track.
class TrackNotifier : public QObject
{
    Q_OBJECT

public:
    // A cover larger than this is not read.
    static constexpr qint64 maxCoverBytes = 10 * 1024 * 1024;
    // How long a notification waits for its cover before it goes without one.
    static constexpr int coverTimeoutMs = 5000;
    // The cover is sent at most this many pixels wide and high: servers show it small.
    static constexpr int coverSide = 256;
    static constexpr int callTimeoutMs = 10000;

    // Follows `model` from now on; `shell` holds the window and the listener's choice, and
    // without one every new track is announced.
    TrackNotifier(PlayerModel *model, DesktopShellController *shell, QObject *parent = nullptr);
    ~TrackNotifier() override;

private:
    struct Notification
    {
        QString title;
        QString artist;
        QImage cover;
    };

    void _follow();
    void _onNowPlayingChanged();
    bool _windowAway() const;
    void _loadCover(const QUrl &url, Notification notification);
    void _submit(Notification notification);
    void _sendQueued();
    void _failed(const QString &reason);

    QPointer<PlayerModel> _playerModel;
    QPointer<DesktopShellController> _shell;
    QMetaObject::Connection _subscription;
    AiringTracker _airings;
    // Grows with each new track, so that work for an earlier one is dropped.
    int _generation = 0;
    QNetworkAccessManager *_network = nullptr;
    QPointer<QNetworkReply> _coverReply;
    // The next notification to send; a newer track replaces it.
    std::optional<Notification> _queued;
    bool _callPending = false;
    uint _lastId = 0; // the server's id of the notification on show; 0: none
    // Whether the server reads the body as markup; unknown until asked.
    std::optional<bool> _bodyMarkup;
    bool _unavailableLogged = false;
};

} // namespace orvo
