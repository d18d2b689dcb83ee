#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QLocalServer;
class QLocalSocket;

Q_MOC_INCLUDE("model/player_model.h")
Q_MOC_INCLUDE("desktop/desktop_shell_controller.h")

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
class NativeCommandChannel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(orvo::PlayerModel *playerModel READ playerModel WRITE setPlayerModel NOTIFY playerModelChanged FINAL)
    // Shows the window on "showWindow".
    Q_PROPERTY(orvo::DesktopShellController *shell READ shell WRITE setShell NOTIFY shellChanged FINAL)
    // True installs the handler (listens), false removes it.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    // Whether the handler is installed; false while active when the name is taken by a live
    // server (another running copy) or cannot be bound.
    Q_PROPERTY(bool listening READ isListening NOTIFY activeChanged FINAL)
    // The profile's channel unless changed (tests); takes effect on the next activation.
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged FINAL)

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

    explicit NativeCommandChannel(QObject *parent = nullptr);
    ~NativeCommandChannel() override;

    PlayerModel *playerModel() const { return _playerModel; }
    void setPlayerModel(PlayerModel *model);
    DesktopShellController *shell() const;
    void setShell(DesktopShellController *shell);
    bool isActive() const { return _active; }
    void setActive(bool active);
    bool isListening() const;
    QString serverName() const { return _serverName; }
    void setServerName(const QString &name);

    // Declared in QML, the channel listens once all its properties are set, whatever their order.
    void classBegin() override;
    void componentComplete() override;

signals:
    void playerModelChanged();
    void shellChanged();
    void activeChanged();
    void serverNameChanged();

private:
    class Connection;

    bool _listen();
    void _close();
    void _accept();

    QPointer<PlayerModel> _playerModel;
    QPointer<DesktopShellController> _shell;
    QString _serverName = defaultServerName();
    bool _active = false;
    bool _declaring = false; // between classBegin and componentComplete
    QLocalServer *_server = nullptr;
    QList<QPointer<QObject>> _connections;
};

} // namespace orvo
