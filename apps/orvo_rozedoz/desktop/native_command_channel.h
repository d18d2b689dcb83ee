#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace orvo {

class DesktopShellController;
class PlayerModel;

// The folders the command channel's socket and start lock may stand in, in order of choice.
struct ChannelFolderCandidates
{
    QString runtime;   // $XDG_RUNTIME_DIR as set, possibly empty or relative
    QString temporary; // "orvo-rozedoz-<uid>" in the temporary folder
    QString data;      // the profile's application-support directory
};

// The first candidate that is private to the user (`isPrivate(folder, make)` says so, making
// the folder first when `make` is set; the runtime folder is never made) and leaves a socket
// named `nameBytes` bytes within the length of a socket address. Empty when none is.
QString chooseChannelFolder(const ChannelFolderCandidates &candidates, qsizetype nameBytes,
                            const std::function<bool(const QString &folder, bool make)> &isPrivate);

// The channel through which the host program, and a second start of this program, control the
// running player: a local socket that only the current user can reach, one JSON object per line,
// each answered by one line. {"method":"togglePlayback"} toggles playback and is answered
// {"result":null} once the toggle has finished; {"method":"showWindow"} shows, raises and focuses
// the window and is answered the same; any other method is answered the same and does nothing.
// A line that is not a JSON object, or longer than 64 KiB, is answered {"error":{"message":...}}
// and that connection is closed; the player goes on.
class NativeCommandChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    static QString baseName() { return QStringLiteral("vud.ivadezadudu.razide"); }

    // The socket of this user's player for the current profile: "vud.ivadezadudu.razide." and a
    // digest of the application-support directory, in a folder only the user can enter: the
    // session's runtime folder ($XDG_RUNTIME_DIR), else a folder of the user's own in the
    // temporary folder, else (another user took that name) the application-support directory.
    // One player runs per profile, since the log and the history database are the profile's;
    // other users and other profiles never meet it.
    static QString defaultServerName();

    // What sending one command to a running player came to.
    struct Reply
    {
        enum class Outcome {
            noPlayer, // nothing of this user's listens under the name (a stale socket file included)
            noAnswer, // a server took the connection but did not answer in time
            answered,
        };
        Outcome outcome = Outcome::noPlayer;
        QByteArray answer; // the answer line, without its line feed
    };

    // Sends {"method": method} to the player listening on `serverName` and waits for its answer,
    // blocking: for a program that has no event loop running yet.
    static Reply send(const QString &serverName, const QString &method, int answerTimeoutMs);

    // Toggles `model`'s playback and shows `shell`'s window; either may be none (tests).
    explicit NativeCommandChannel(PlayerModel *model = nullptr, DesktopShellController *shell = nullptr,
                                  QObject *parent = nullptr);
    // Stops listening.
    ~NativeCommandChannel() override;

    PlayerModel *playerModel() const { return _playerModel; }
    DesktopShellController *shell() const;
    // Installs the handler under `serverName`; false when a live server of this user answers
    // there (another running copy) or the name cannot be bound.
    bool listen(const QString &serverName = defaultServerName());
    // Removes the handler and its name; connections still open end with it.
    void close();
    bool isListening() const;
    QString serverName() const { return _serverName; }

private:
    class Connection;

    bool _listen();
    void _accept();

    QPointer<PlayerModel> _playerModel;
    QPointer<DesktopShellController> _shell;
    QString _serverName;
    QLocalServer *_server = nullptr;
    QList<QPointer<QObject>> _connections;
};

} // namespace orvo
