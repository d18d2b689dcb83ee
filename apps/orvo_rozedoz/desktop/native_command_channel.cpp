#include "desktop/native_command_channel.h"

#include "base/error_hooks.h"
#include "base/private_files.h"
#include "desktop/command_channel_protocol.h"
#include "desktop/desktop_shell_controller.h"
#include "log_categories.h"
#include "model/player_model.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace orvo {
namespace {
// The socket file only admits its owner; the kernel's word on the peer makes sure of it. On a
// client's socket the peer is the server, so a client never talks to another user's server
// either.
bool peerIsCurrentUser(QLocalSocket *socket)
{
#ifdef __linux__
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}

#ifdef Q_OS_UNIX
// A folder that only the current user can enter, and not a link to somewhere else.
bool isPrivateDirectory(const QByteArray &path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}
#endif

// Whether `folder` is the user's alone, made (0700) first when `make` is set.
bool isPrivateFolder(const QString &folder, bool make)
{
#ifdef Q_OS_UNIX
    if (make)
        makePrivateFolder(folder);
    return isPrivateDirectory(QFile::encodeName(folder));
#else
    Q_UNUSED(folder);
    Q_UNUSED(make);
    return false;
#endif
}
} // namespace

QString chooseChannelFolder(const ChannelFolderCandidates &candidates, qsizetype nameBytes,
                            const std::function<bool(const QString &folder, bool make)> &isPrivate)
{
#ifdef Q_OS_UNIX
    constexpr qsizetype addressBytes = sizeof(sockaddr_un::sun_path); // with its closing NUL
#else
    constexpr qsizetype addressBytes = 108;
#endif
    const auto fits = [nameBytes](const QString &folder) {
        return !folder.isEmpty() && QFile::encodeName(folder).size() + 1 + nameBytes < addressBytes;
    };
    // The session's folder is the system's to make; a relative one would depend on where the
    // program was started.
    if (candidates.runtime.startsWith(u'/') && fits(candidates.runtime) &&
        isPrivate(candidates.runtime, false))
        return candidates.runtime;
    // No session folder (a bare terminal, a test): one of the user's own, made private before
    // use. Another user may have taken its name first: then the profile's own folder.
    for (const QString &own : {candidates.temporary, candidates.data}) {
        if (fits(own) && isPrivate(own, true))
            return own;
    }
    return {};
}

QString NativeCommandChannel::defaultServerName()
{
    const QString profileFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString name = baseName() + u'.' +
                         QString::fromLatin1(QCryptographicHash::hash(profileFolder.toUtf8(),
                                                                      QCryptographicHash::Sha256)
                                                 .toHex()
                                                 .left(16));
#ifdef Q_OS_UNIX
    const QString temporary =
        QDir::tempPath() + QStringLiteral("/orvo-rozedoz-") + QString::number(::getuid());
#else
    const QString temporary;
#endif
    const QString directory = chooseChannelFolder(
        {QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")), temporary, profileFolder},
        QFile::encodeName(name).size(), isPrivateFolder);
    // Without a private folder (every path too long) the name stands in the temporary folder,
    // where the socket's own permissions and the peer checks still keep other users out.
    return directory.isEmpty() ? name : directory + u'/' + name;
}

NativeCommandChannel::Reply NativeCommandChannel::send(const QString &serverName, const QString &method,
                                                       int answerTimeoutMs)
{
    Reply reply;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // A socket file that nobody listens on (left by a crashed run) refuses at once.
    if (!socket.waitForConnected(2000) || !peerIsCurrentUser(&socket))
        return reply;
    reply.outcome = Reply::Outcome::noAnswer;
    socket.write(QJsonDocument(QJsonObject{{QStringLiteral("method"), method}}).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(answerTimeoutMs);
    QByteArray received;
    while (!received.contains('\n') && received.size() <= maxLineBytes) {
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0))))
            break; // no answer in time, or the connection closed
        received += socket.readAll();
    }
    socket.abort();
    const qsizetype end = received.indexOf('\n');
    if (end < 0 || end > maxLineBytes)
        return reply;
    reply.outcome = Reply::Outcome::answered;
    reply.answer = received.left(end);
    if (reply.answer.endsWith('\r'))
        reply.answer.chop(1);
    return reply;
}

// One client: its lines are handled one at a time, so answers come back in request order.
class NativeCommandChannel::Connection : public QObject
{
public:
    Connection(QLocalSocket *socket, NativeCommandChannel *channel)
        : QObject(channel), _socket(socket), _channel(channel)
    {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &Connection::_handleInput);
        connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        _handleInput();
    }

private:
    void _handleInput()
    {
        if (_closing)
            return;
        _buffer += _socket->readAll();
        while (!_busy && !_closing) {
            const CommandChannelLine next = takeCommandChannelLine(_buffer, maxLineBytes);
            if (next.status == CommandChannelLine::Status::tooLong) {
                _fail(QStringLiteral("line longer than %1 bytes").arg(maxLineBytes));
                return;
            }
            if (next.status == CommandChannelLine::Status::incomplete)
                return; // wait for the rest of the line
            _handleLine(next.line);
        }
    }

    void _handleLine(const QByteArray &line)
    {
        const CommandChannelRequest request = parseCommandChannelLine(line);
        if (request.error) {
            _fail(*request.error);
            return;
        }
        if (request.method == CommandChannelRequest::Method::showWindow) {
            // A second start of the program hands over here.
            qCInfo(lcDesktop).noquote() << QStringLiteral("command channel: showing the window");
            if (DesktopShellController *shell = _channel ? _channel->shell() : nullptr)
                shell->showWindow();
            _socket->write(commandChannelResultLine());
            return;
        }
        PlayerModel *model = _channel ? _channel->playerModel() : nullptr;
        if (request.method != CommandChannelRequest::Method::togglePlayback || !model) {
            _socket->write(commandChannelResultLine());
            return;
        }
        _busy = true;
        QPointer<Connection> self(this);
        // Answered once the toggle has finished; the connection may be gone by then.
        model->togglePlayback()
            .then(model, [self] {
                if (self)
                    self->_answer(commandChannelResultLine());
            })
            .onFailed(model, [self] {
                const QString what = describeException(std::current_exception());
                qCInfo(lcDesktop).noquote()
                    << QStringLiteral("command channel: togglePlayback failed: ") + what;
                if (self)
                    self->_answer(commandChannelErrorLine(what));
            });
    }

    void _answer(const QByteArray &line)
    {
        _busy = false;
        if (_closing)
            return;
        _socket->write(line);
        _handleInput();
    }

    // The error answer goes out, then the connection closes; other clients and the player go on.
    void _fail(const QString &message)
    {
        qCInfo(lcDesktop).noquote() << QStringLiteral("command channel: ") + message +
                                           QStringLiteral("; closing the connection");
        _closing = true;
        _buffer.clear();
        _socket->write(commandChannelErrorLine(message));
        _socket->disconnectFromServer(); // after the pending answer is written
    }

    QLocalSocket *_socket;
    QPointer<NativeCommandChannel> _channel;
    QByteArray _buffer;
    bool _busy = false;
    bool _closing = false;
};

NativeCommandChannel::NativeCommandChannel(PlayerModel *model, DesktopShellController *shell, QObject *parent)
    : QObject(parent), _playerModel(model), _shell(shell)
{
}

NativeCommandChannel::~NativeCommandChannel()
{
    close();
}

DesktopShellController *NativeCommandChannel::shell() const
{
    return _shell;
}

bool NativeCommandChannel::isListening() const
{
    return _server && _server->isListening();
}

bool NativeCommandChannel::listen(const QString &serverName)
{
    close();
    _serverName = serverName;
    return _listen();
}

bool NativeCommandChannel::_listen()
{
    // A live server of this user under the name is another running copy: leave it alone.
    // Binding would replace its socket file (Qt binds privately, then renames over the name).
    // Another user's server is no copy of ours, whatever it answers: it is not believed.
    {
        QLocalSocket probe;
        probe.connectToServer(_serverName);
        if (probe.waitForConnected(1000)) {
            const bool ours = peerIsCurrentUser(&probe);
            probe.abort();
            if (ours) {
                qCInfo(lcDesktop).noquote()
                    << QStringLiteral("command channel unavailable: another program answers on ") +
                           _serverName;
                return false;
            }
            qCInfo(lcDesktop).noquote()
                << QStringLiteral("command channel: ignoring a server of another user on ") +
                       _serverName;
        }
    }
    // Nothing of ours answers: a socket file left by a crashed run goes.
    QLocalServer::removeServer(_serverName);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &NativeCommandChannel::_accept);
    if (!_server->listen(_serverName)) {
        qCInfo(lcDesktop).noquote()
            << QStringLiteral("command channel unavailable: ") + _server->errorString();
        delete std::exchange(_server, nullptr);
        return false;
    }
    qCInfo(lcDesktop).noquote() << QStringLiteral("command channel listening on ") +
                                       _server->fullServerName();
    return true;
}

void NativeCommandChannel::close()
{
    if (_server) {
        _server->close(); // removes the socket file
        delete std::exchange(_server, nullptr);
    }
    // Connections still open end with the handler.
    for (const QPointer<QObject> &connection : std::exchange(_connections, {}))
        delete connection.data();
}

void NativeCommandChannel::_accept()
{
    while (QLocalSocket *socket = _server ? _server->nextPendingConnection() : nullptr) {
        if (!peerIsCurrentUser(socket)) {
            qCInfo(lcDesktop).noquote()
                << QStringLiteral("command channel: refused a connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        _connections.removeAll(nullptr);
        _connections.append(new Connection(socket, this));
    }
}

} // namespace orvo
