/*
 * Posts a desktop notification on each track change while the window is away, through the
 * Notifications service on the session bus. A new airing bumps a generation counter, drops any
 * queued notification and aborts a cover download. When a cover URL exists, the cover is
 * downloaded with a size cap, then decoded and shrunk on a worker thread. Each stage checks the
 * generation, so work for an older track is discarded. _sendQueued keeps at most one D-Bus call in
 * flight: it asks for the server's capabilities first, then sends Notify with the last id, and
 * sends again if a newer notification was queued meanwhile.
 */
#include "desktop/track_notifier.h"

#include "desktop/desktop_shell_controller.h"
#include "desktop/media_controls.h"
#include "http_client_factory.h"
#include "log_categories.h"
#include "model/player_model.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQuickWindow>
#include <QtConcurrent/QtConcurrentRun>

namespace orvo {
namespace {
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A picture as the "image-data" hint carries it: width, height, bytes per row, alpha, bits
// per sample, samples per pixel, and the pixels (RGBA, 8 bits each).
struct NotificationImage
{
    QImage image; // Format_RGBA8888
};

// Marshals the structure the image-data hint expects: width, height, row stride, alpha true, 8
// bits and 4 channels, then the raw pixel bytes. These constants match only an RGBA8888 image.
QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &picture)
{
    const QImage &image = picture.image;
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()), qsizetype(image.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Never received; the type system wants both directions.
const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &)
{
    return argument;
}

// Off the event loop: the picture decoded and made small.
QImage decodeCover(const QByteArray &bytes, int side)
{
    // Returns a null image when the bytes do not decode, and a null cover adds no image hint. Only
    // larger images are scaled: with side 256, a 1000x500 cover becomes 256x128, while a 200x200
    // one stays as it is.
    QImage image;
    if (!image.loadFromData(bytes))
        return {};
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGBA8888);
}
} // namespace
} // namespace orvo

Q_DECLARE_METATYPE(orvo::NotificationImage)

namespace orvo {

TrackNotifier::TrackNotifier(PlayerModel *model, DesktopShellController *shell, QObject *parent)
    : QObject(parent), _playerModel(model), _shell(shell)
{
    // The type must be registered before a QVariant holding it can be marshalled inside the hints
    // map.
    qDBusRegisterMetaType<NotificationImage>();
    _follow();
}

TrackNotifier::~TrackNotifier()
{
    ++_generation; // a cover still loading announces nothing
    if (_coverReply)
        _coverReply->abort();
}

void TrackNotifier::_follow()
{
    if (!_playerModel)
        return;
    // The track on air when following starts is no change.
    _airings.update(_playerModel->track()->nowPlaying());
    _subscription = connect(_playerModel->track(), &CurrentTrack::changed, this, &TrackNotifier::_onNowPlayingChanged);
}

bool TrackNotifier::_windowAway() const
{
    QQuickWindow *window = _shell ? _shell->window() : nullptr;
    if (!window)
        return true;
    // Counts as away when there is no shell or no window, or when the window is hidden, minimised
    // or not active.
    return !window->isVisible() || (window->windowStates() & Qt::WindowMinimized) || !window->isActive();
}

void TrackNotifier::_onNowPlayingChanged()
{
    const NowPlaying &record = _playerModel->track()->nowPlaying();
    // When update returns false, nothing pending is dropped and nothing is announced.
    if (!_airings.update(record))
        return;
    // Whatever an earlier track still waits for is of no use now.
    ++_generation;
    _queued.reset();
    if (_coverReply)
        _coverReply->abort();
    // The first track of a run is no change of track.
    if (_airings.serial() == 1)
        return;
    // The generation was already bumped above, so a track that goes unannounced still cancels the
    // previous track's cover and queued notification.
    if ((_shell && !_shell->trackNotifications()) || !_windowAway())
        return;
    Notification notification{record.title(), record.artist(), {}};
    // Not a cover the model still holds for the track before.
    if (const QUrl cover = _playerModel->track()->currentCoverUrl(); !cover.isEmpty())
        _loadCover(cover, std::move(notification));
    else
        _submit(std::move(notification));
}

void TrackNotifier::_loadCover(const QUrl &url, Notification notification)
{
    // The network client is made on first use and kept for later covers.
    if (!_network)
        _network = HttpClientFactory::create(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(coverTimeoutMs);
    QNetworkReply *reply = _network->get(request);
    _coverReply = reply;
    // The download is aborted as soon as either the received count or the announced total passes
    // 10 MiB. The abort ends in finished with an error, so the notification goes out without a
    // cover.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxCoverBytes || total > maxCoverBytes)
            reply->abort();
    });
    // The generation is captured now; a track change before the download finishes, or before
    // decoding ends, makes both handlers return without submitting.
    const int generation = _generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, notification]() mutable {
        reply->deleteLater();
        if (generation != _generation)
            return;
        if (reply->error() != QNetworkReply::NoError) {
            qCInfo(lcDesktop).noquote()
                << QStringLiteral("track notification without its cover: ") + reply->errorString();
            _submit(std::move(notification));
            return;
        }
        // Decoding runs on the thread pool, and the continuation comes back on this object's
        // thread, where the generation is checked again.
        QtConcurrent::run(decodeCover, reply->readAll(), int(coverSide))
            .then(this, [this, generation, notification](const QImage &image) mutable {
                if (generation != _generation)
                    return;
                notification.cover = image;
                _submit(std::move(notification));
            });
    });
}

void TrackNotifier::_submit(Notification notification)
{
    // A newer submit overwrites a notification still waiting behind a pending call.
    _queued = std::move(notification);
    _sendQueued();
}

void TrackNotifier::_sendQueued()
{
    // While a call is out, the queued notification waits, and that call's finished handler sends
    // it.
    if (_callPending || !_queued)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        const QString message = bus.lastError().message();
        _failed(message.isEmpty() ? QStringLiteral("no session bus") : message);
        return;
    }

    // The body may be read as markup, the summary never: escape the artist where it would be.
    if (!_bodyMarkup) {
        // The capabilities question counts as the pending call, so a submit in the meantime only
        // replaces what is queued; the answer then goes on to Notify.
        _callPending = true;
        const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                                 notificationsService, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            _callPending = false;
            const QDBusPendingReply<QStringList> reply = *finished;
            if (reply.isError()) {
                _failed(reply.error().message());
                return;
            }
            _bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
            _sendQueued();
        });
        return;
    }

    // Taking the notification empties the queue, so one queued during the call is sent by the
    // finished handler.
    const Notification notification = *std::exchange(_queued, std::nullopt);
    QVariantMap hints{{QStringLiteral("desktop-entry"), MediaControls::desktopEntry()},
                      // The music is the sound.
                      {QStringLiteral("suppress-sound"), true}};
    if (!notification.cover.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{notification.cover}));
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("Notify"));
    // Notify's arguments are: application name, the id to replace (0 makes a new notification),
    // icon, summary, body, actions, hints, and -1 as the expiry for the server's default.
    call << MediaControls::identity() << _lastId << MediaControls::desktopEntry() << notification.title
         << (*_bodyMarkup ? notification.artist.toHtmlEscaped() : notification.artist) << QStringList() << hints
         << int(-1);
    _callPending = true;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        _callPending = false;
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            _failed(reply.error().message());
            return;
        }
        // The id is kept so that the next Notify replaces this notification.
        _lastId = reply.value();
        _sendQueued(); // a newer track may have come meanwhile
    });
}

// Logs only the first failure. After the reset, the next notification asks for capabilities again
// and starts a new notification instead of replacing the old one.
void TrackNotifier::_failed(const QString &reason)
{
    if (!_unavailableLogged)
        qCInfo(lcDesktop).noquote() << QStringLiteral("track notifications unavailable: ") + reason;
    _unavailableLogged = true;
    // A server that comes later starts afresh, with the next track.
    _queued.reset();
    _bodyMarkup.reset();
    _lastId = 0;
}

} // namespace orvo
