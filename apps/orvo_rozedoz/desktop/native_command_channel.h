#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QLocalServer;
class QLocalSocket;

Q_MOC_INCLUDE("model/player_model.h")

namespace orvo {

class PlayerModel;

// The channel through which the application's host program controls playback: a local socket
// of a fixed name that only the current user can reach, one JSON object per line, each answered
// by one line. {"method":"togglePlayback"} toggles playback and is answered {"result":null} once
// the toggle has finished; any other method is answered the same and does nothing. A line that
// is not a JSON object, or longer than 64 KiB, is answered {"error":{"message":...}} and that
// connection is closed; the player goes on.
class NativeCommandChannel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(orvo::PlayerModel *playerModel READ playerModel WRITE setPlayerModel NOTIFY playerModelChanged FINAL)
    // True installs the handler (listens), false removes it.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    // Whether the handler is installed; false while active when the name is taken by a live
    // server (another running copy) or cannot be bound.
    Q_PROPERTY(bool listening READ isListening NOTIFY activeChanged FINAL)
    // The program's name unless changed (tests); takes effect on the next activation.
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged FINAL)

public:
    static constexpr qsizetype maxLineBytes = 64 * 1024;
    static QString defaultServerName() { return QStringLiteral("vud.ivadezadudu.razide"); }

    explicit NativeCommandChannel(QObject *parent = nullptr);
    ~NativeCommandChannel() override;

    PlayerModel *playerModel() const { return _playerModel; }
    void setPlayerModel(PlayerModel *model);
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
    void activeChanged();
    void serverNameChanged();

private:
    class Connection;

    bool _listen();
    void _close();
    void _accept();

    QPointer<PlayerModel> _playerModel;
    QString _serverName = defaultServerName();
    bool _active = false;
    bool _declaring = false; // between classBegin and componentComplete
    QLocalServer *_server = nullptr;
    QList<QPointer<QObject>> _connections;
};

} // namespace orvo
