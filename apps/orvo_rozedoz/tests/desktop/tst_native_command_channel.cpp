// The native command channel over a real local socket, with a real model playing the local
// station. Each test listens under a name of its own, so parallel runs do not meet.
#include "desktop/native_command_channel.h"
#include "local_station.h"
#include "model/player_model.h"
#include "test_support.h"

#include <QDir>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// One client of the channel.
class Client
{
public:
    explicit Client(const QString &name)
    {
        _socket.connectToServer(name);
        _socket.waitForConnected(5000);
    }
    bool isConnected() const { return _socket.state() == QLocalSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        _socket.write(bytes);
        _socket.flush();
    }
    // The next answer line as JSON; an empty object when none came. The channel lives on this
    // thread: the event loop turns while waiting.
    QJsonObject answer(int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!_socket.canReadLine() && !deadline.hasExpired() && _socket.state() == QLocalSocket::ConnectedState)
            QTest::qWait(5);
        if (!_socket.canReadLine())
            return {};
        return QJsonDocument::fromJson(_socket.readLine()).object();
    }
    bool closedByServer(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (_socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
            QTest::qWait(5);
        return _socket.state() == QLocalSocket::UnconnectedState;
    }

private:
    QLocalSocket _socket;
};

const QJsonObject emptyResult{{u"result"_s, QJsonValue::Null}};
const QByteArray toggleLine = "{\"method\":\"togglePlayback\"}\n";

// A JSON object line of exactly `length` bytes before its line feed.
QByteArray objectLineOfLength(qsizetype length)
{
    const QByteArray head = "{\"method\":\"ping\",\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
}
} // namespace

class TestNativeCommandChannel : public QObject
{
    Q_OBJECT
    std::unique_ptr<testing::LocalStation> _station;
    QTemporaryDir _dir;
    int _names = 0;

    QString newName() { return u"orvo-test-channel-%1-%2"_s.arg(QCoreApplication::applicationPid()).arg(++_names); }

    std::unique_ptr<PlayerModel> startModel()
    {
        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"model-%1.conf"_s.arg(_names));
        config.historyDatabasePath = _dir.filePath(u"history-%1.db"_s.arg(_names));
        config.audio.nullAudioOutput = true;
        config.catalogue = _station->catalogue();
        config.metadata = testing::offlineMetadata();
        auto model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(model->initialized()))
            return nullptr;
        return model;
    }

    // A channel for `model` under a fresh name, listening.
    std::unique_ptr<NativeCommandChannel> startChannel(PlayerModel *model)
    {
        auto channel = std::make_unique<NativeCommandChannel>(model);
        channel->listen(newName());
        return channel;
    }

private slots:
    void initTestCase()
    {
        _station = std::make_unique<testing::LocalStation>();
        QVERIFY2(_station->isReady(), "the local station did not start");
    }

    void cleanupTestCase() { _station.reset(); }

    void toggleWhileIdlePlaysAndWhilePlayingPauses()
    {
        auto model = startModel();
        QVERIFY(model);
        auto channel = startChannel(model.get());
        QVERIFY(channel->isListening());

        Client client(channel->serverName());
        QVERIFY(client.isConnected());
        client.send(toggleLine);
        // The answer waits for the toggle: it comes on the event loop, so turn it meanwhile.
        QCOMPARE(client.answer(), emptyResult);
        QVERIFY(model->playback()->status() != PlaybackStatus::idle); // playback started before the answer
        QTRY_COMPARE_WITH_TIMEOUT(model->playback()->status(), PlaybackStatus::playing, 30000);

        client.send(toggleLine);
        QCOMPARE(client.answer(), emptyResult);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle); // paused before the answer came
    }

    void otherMethodsAreAnsweredAndDoNothing()
    {
        auto model = startModel();
        QVERIFY(model);
        auto channel = startChannel(model.get());
        Client client(channel->serverName());
        // Several lines in one write, one answer each, in order; a blank line is skipped.
        client.send("{\"method\":\"ping\"}\n{}\n\n{\"method\":\"play\",\"args\":[1]}\n");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(client.answer(), emptyResult);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
    }

    void badLinesGetAnErrorAndClose_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("togglePlayback\n");
        QTest::newRow("cut short") << QByteArray("{\"method\":\n");
        QTest::newRow("an array") << QByteArray("[{\"method\":\"togglePlayback\"}]\n");
        QTest::newRow("a string") << QByteArray("\"togglePlayback\"\n");
        QTest::newRow("object over 64 KiB") << objectLineOfLength(64 * 1024 + 1) + '\n';
        // Refused before the line ends: the channel does not hold an endless line.
        QTest::newRow("64 KiB and no end") << QByteArray(64 * 1024 + 1, 'x');
    }

    void badLinesGetAnErrorAndClose()
    {
        QFETCH(QByteArray, bytes);
        auto model = startModel();
        QVERIFY(model);
        auto channel = startChannel(model.get());
        Client bad(channel->serverName());
        bad.send(bytes);
        const QJsonObject answer = bad.answer();
        QVERIFY2(!answer.value(u"error"_s).toObject().value(u"message"_s).toString().isEmpty(),
                 QJsonDocument(answer).toJson().constData());
        QVERIFY(!answer.contains(u"result"_s));
        QVERIFY(bad.closedByServer());

        // The channel and the player go on; a line of exactly 64 KiB is still accepted.
        Client good(channel->serverName());
        good.send(objectLineOfLength(64 * 1024) + '\n');
        QCOMPARE(good.answer(), emptyResult);
        QCOMPARE(model->playback()->status(), PlaybackStatus::idle);
    }

    // The socket stands in a folder only the user can enter, one per profile.
    void defaultNameIsPrivateAndPerProfile_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "open", "relative" or "unset"
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("private runtime folder") << u"private"_s << true;
        QTest::newRow("runtime folder open to others") << u"open"_s << false;
        QTest::newRow("relative runtime folder") << u"relative"_s << false;
        QTest::newRow("no runtime folder") << u"unset"_s << false;
    }

    void defaultNameIsPrivateAndPerProfile()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        auto restore = qScopeGuard([&] {
            savedRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", savedRuntime);
            savedData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedData);
        });
        QTemporaryDir folder;
        const QString runtimePath = folder.filePath(u"run"_s);
        QVERIFY(QDir().mkdir(runtimePath));
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (runtime == u"open"_s)
            permissions |= QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup;
        QVERIFY(QFile::setPermissions(runtimePath, permissions));
        if (runtime == u"unset"_s)
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime == u"relative"_s ? QByteArray("run") : QFile::encodeName(runtimePath));

        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(u"one"_s)));
        const QString one = NativeCommandChannel::defaultServerName();
        QCOMPARE(NativeCommandChannel::defaultServerName(), one);
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(u"other"_s)));
        const QString other = NativeCommandChannel::defaultServerName();
        QVERIFY(one != other);

        const QFileInfo socket(one);
        QVERIFY2(socket.fileName().contains(QRegularExpression(u"^vud\\.ivadezadudu\\.razide\\.[0-9a-f]{16}$"_s)),
                 qPrintable(one));
        const QString expectedFolder =
            inRuntime ? runtimePath : QDir::tempPath() + u"/orvo-rozedoz-"_s + QString::number(::getuid());
        QCOMPARE(socket.path(), expectedFolder);
        QCOMPARE(QFileInfo(expectedFolder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Which folder the socket and its lock go to, given what each candidate is like.
    void channelFolderChoice_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QStringList>("privateFolders"); // those that are, or can be made, private
        QTest::addColumn<int>("nameBytes");
        QTest::addColumn<QString>("expected");
        const QString tmp = u"/tmp/orvo-rozedoz-1000"_s;
        const QString data = u"/home/anna/.local/share/orvo/rozedoz"_s;
        const QStringList all{u"/run/user/1000"_s, tmp, data};
        QTest::newRow("usable runtime folder")
            << u"/run/user/1000"_s << all << 39 << u"/run/user/1000"_s;
        QTest::newRow("runtime folder unset") << QString() << all << 39 << tmp;
        QTest::newRow("runtime folder relative") << u"run/user/1000"_s << all << 39 << tmp;
        QTest::newRow("runtime folder not private")
            << u"/run/user/1000"_s << QStringList{tmp, data} << 39 << tmp;
        QTest::newRow("temporary folder another user's")
            << QString() << QStringList{data} << 39 << data;
        QTest::newRow("runtime and temporary folders unusable")
            << u"/run/user/1000"_s << QStringList{data} << 39 << data;
        // sun_path holds 108 bytes with the closing NUL: 36 + 1 + 70 fits, 36 + 1 + 71 does not.
        QTest::newRow("data folder at the address limit")
            << QString() << QStringList{data} << 70 << data;
        QTest::newRow("data folder past the address limit")
            << QString() << QStringList{data} << 71 << QString();
        QTest::newRow("nothing private") << u"/run/user/1000"_s << QStringList() << 39 << QString();
    }

    void channelFolderChoice()
    {
        QFETCH(QString, runtime);
        QFETCH(QStringList, privateFolders);
        QFETCH(int, nameBytes);
        QFETCH(QString, expected);
        const ChannelFolderCandidates candidates{runtime, u"/tmp/orvo-rozedoz-1000"_s,
                                                 u"/home/anna/.local/share/orvo/rozedoz"_s};
        QStringList made;
        const QString chosen =
            chooseChannelFolder(candidates, nameBytes, [&](const QString &folder, bool make) {
                if (make)
                    made.append(folder);
                return privateFolders.contains(folder);
            });
        QCOMPARE(chosen, expected);
        QVERIFY(!made.contains(runtime)); // the session's folder is never made
    }

    // A server of another user under the name is not another copy of this program: a probe
    // that finds one ignores it and this copy serves under the name.
    void anotherUsersServerIsIgnored()
    {
        if (::geteuid() != 0)
            QSKIP("only root can leave a server of another user behind");
        QTemporaryDir folder;
        const QString path = folder.filePath(u"channel"_s);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        auto closeServer = qScopeGuard([fd] { ::close(fd); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // The kernel gives clients the credentials of whoever called listen(): a child that
        // has become "nobody" does, then ends; the socket stays with this process.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const bool nobody =
                ::syscall(SYS_setgid, 65534) == 0 && ::syscall(SYS_setuid, 65534) == 0;
            ::_exit(nobody && ::listen(fd, 8) == 0 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(NativeCommandChannel::send(path, u"showWindow"_s, 1000).outcome,
                 NativeCommandChannel::Reply::Outcome::noPlayer);

        testing::LogCapture log;
        NativeCommandChannel channel;
        QVERIFY(channel.listen(path));
        QVERIFY(channel.isListening());
        QCOMPARE(
            log.linesStartingWith(
                   u"[desktop] command channel: ignoring a server of another user on "_s + path)
                .size(),
            1);
        Client client(path);
        client.send("{\"method\":\"ping\"}\n");
        QCOMPARE(client.answer(), emptyResult);
    }

    void staleSocketIsReplacedAndALiveServerLeftAlone()
    {
        // A socket file left by a crashed run: bound, never listened on, never removed.
        const QString staleName = newName();
        const QByteArray path = QFile::encodeName(QDir::tempPath() + u'/' + staleName);
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(fd);
        }
        QVERIFY(QFile::exists(QFile::decodeName(path)));
        NativeCommandChannel channel;
        QVERIFY(channel.listen(staleName));
        QVERIFY(channel.isListening());
        {
            Client client(staleName);
            client.send("{\"method\":\"ping\"}\n");
            QCOMPARE(client.answer(), emptyResult);
        }
        // Removing the handler removes the name.
        channel.close();
        QVERIFY(!channel.isListening());
        QVERIFY(!Client(staleName).isConnected());

        // Another running copy keeps its channel.
        QLocalServer other;
        QVERIFY(other.listen(newName()));
        testing::LogCapture log;
        NativeCommandChannel second;
        QVERIFY(!second.listen(other.serverName()));
        QVERIFY(!second.isListening());
        QCOMPARE(log.linesStartingWith(u"[desktop] command channel unavailable: another program answers on "_s).size(), 1);
        QVERIFY(Client(other.serverName()).isConnected()); // its socket file is still there
    }
};

QTEST_GUILESS_MAIN(TestNativeCommandChannel)
#include "tst_native_command_channel.moc"
