/*
 * Tests the station file that overrides the origins the program connects to. It covers checking
 * one origin text, parsing a file's JSON over a base set of origins, reading a file from disk
 * within its size limit, choosing between the command-line, user and system files and the build's
 * origins, and how the chosen station reaches clients made afterwards. A StationFile carries the
 * path, optional origins and a problem text; it is usable only when origins is set, and any fault
 * leaves origins unset with the reason in problem. The tests that change environment variables or
 * the current station put them back when they end.
 */
#include "endpoints.h"
#include "http_client_factory.h"
#include "metadata.h"
#include "station_file.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace orvo;
using namespace Qt::StringLiterals;

// Registers StationOrigins so that it can serve as a QTest data column.
Q_DECLARE_METATYPE(orvo::StationOrigins)

namespace {

// Origins unlike the build's, so that a value taken from the file shows.
StationOrigins fileStation()
{
    // Loopback, IPv6 and https origins with ports, all of them forms that originProblem accepts.
    return {u"http://127.0.0.1:18080"_s, u"https://covers.test"_s, u"https://mb.test:8443"_s,
            u"https://caa.test"_s,
            StreamOrigins(u"http://127.0.0.1:19221"_s, u"http://127.0.0.1:19229"_s,
                          u"https://[::1]:8001"_s)};
}

// JSON written with single quotes, which this file's texts never hold (the meta-object compiler
// reads a "//" in a raw string as a comment).
QByteArray json(const char *text)
{
    // Replaces every single quote with a double quote, so json("{'a': 'b'}") yields {"a": "b"}.
    return QByteArray(text).replace('\'', '"');
}

bool write(const QString &path, const QByteArray &text)
{
    // Creates the parent folders first, so nested paths such as home/orvo/station.json can be
    // written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only if the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class StationFileTest : public QObject
{
    Q_OBJECT

private slots:
    void origins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("problem"); // empty: accepted
        // An origin is a scheme, a host and an optional port, and nothing more. The scheme must be
        // http or https, user info is not allowed, port 0 is refused, and nothing may follow the
        // authority, not even a lone slash.
        QTest::newRow("https with port") << u"https://stream.example:9221"_s << QString();
        QTest::newRow("http on loopback") << u"http://127.0.0.1:18080"_s << QString();
        QTest::newRow("no port") << u"https://musicbrainz.org"_s << QString();
        QTest::newRow("IPv6 host") << u"https://[::1]:8001"_s << QString();
        QTest::newRow("empty") << QString() << u"not a URL"_s;
        QTest::newRow("other scheme")
            << u"ftp://stream.example"_s << u"the scheme is not http or https"_s;
        QTest::newRow("file") << u"file:///etc/passwd"_s << u"the scheme is not http or https"_s;
        QTest::newRow("host and port alone")
            << u"stream.example:9221"_s << u"the scheme is not http or https"_s;
        QTest::newRow("no host") << u"https://"_s << u"there is no host"_s;
        QTest::newRow("no authority") << u"https:stream.example"_s << u"there is no host"_s;
        QTest::newRow("user") << u"https://listener@stream.example"_s
                              << u"a user name or password is not allowed"_s;
        QTest::newRow("password") << u"https://a:b@stream.example"_s
                                  << u"a user name or password is not allowed"_s;
        QTest::newRow("empty user")
            << u"https://@stream.example"_s << u"a user name or password is not allowed"_s;
        QTest::newRow("port 0") << u"https://stream.example:0"_s
                                << u"port 0 is not a port to connect to"_s;
        // An out-of-range or non-numeric port, and spaces inside or around the text, fail as "not
        // a URL" rather than with a more specific reason.
        QTest::newRow("port too high") << u"https://stream.example:65536"_s << u"not a URL"_s;
        QTest::newRow("port not a number") << u"https://stream.example:http"_s << u"not a URL"_s;
        QTest::newRow("slash") << u"https://stream.example/"_s
                               << u"a path, query or fragment is not allowed"_s;
        QTest::newRow("path") << u"https://stream.example:9221/orvo"_s
                              << u"a path, query or fragment is not allowed"_s;
        QTest::newRow("query") << u"https://stream.example?x=1"_s
                               << u"a path, query or fragment is not allowed"_s;
        QTest::newRow("fragment") << u"https://stream.example#top"_s
                                  << u"a path, query or fragment is not allowed"_s;
        QTest::newRow("space inside") << u"https://stream example"_s << u"not a URL"_s;
        QTest::newRow("space around") << u" https://stream.example"_s << u"not a URL"_s;
    }

    void origins()
    {
        QFETCH(QString, origin);
        QFETCH(QString, problem);
        // An empty problem means that the origin is accepted.
        QCOMPARE(originProblem(origin), problem);
    }

    // Each member replaces one value; what the file leaves out keeps the value it is read over.
    // Any fault makes the whole file unusable.
    void files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem"); // the start of it; empty: usable
        QTest::addColumn<StationOrigins>("expected");
        // Rows start from fileStation so that a value taken from the file differs from the base.
        // whole uses the built origins to show that every member can be set.
        const StationOrigins base = fileStation();
        StationOrigins site = base;
        site.siteOrigin = u"https://www.station.test"_s;
        StationOrigins streams = base;
        streams.streamOrigins =
            StreamOrigins(u"https://a.test:1"_s, u"https://b.test:2"_s, u"https://c.test:3"_s);
        const StationOrigins whole = StationOrigins::built();

        QTest::newRow("empty object keeps every value") << QByteArray("{}") << QString() << base;
        QTest::newRow("one member")
            << json("{'siteOrigin': 'https://www.station.test'}") << QString() << site;
        QTest::newRow("streams only") << json("{'streamOrigins': ['https://a.test:1', "
                                              "'https://b.test:2', 'https://c.test:3']}")
                                      << QString() << streams;
        // Names all seven origins from StationOrigins::built(), so the result must equal built()
        // exactly, whatever the base is.
        QTest::newRow("every member")
            << (u"{\"siteOrigin\": \"%1\", \"coverServiceOrigin\": \"%2\", \"musicBrainzOrigin\": "
                u"\"%3\", "
                "\"coverArtArchiveOrigin\": \"%4\", \"streamOrigins\": [\"%5\", \"%6\", \"%7\"]}"_s)
                   .arg(whole.siteOrigin, whole.coverServiceOrigin, whole.musicBrainzOrigin,
                        whole.coverArtArchiveOrigin, whole.streamOrigins.first,
                        whole.streamOrigins.second, whole.streamOrigins.third)
                   .toUtf8()
            << QString() << whole;

        // For failing rows the expected column is never compared, because files() only checks the
        // problem.
        const StationOrigins none;
        QTest::newRow("empty file") << QByteArray() << u"not JSON: "_s << none;
        // Problems are matched by prefix, so the parser's detail after "not JSON: " may vary.
        QTest::newRow("cut short") << QByteArray("{\"siteOrigin\": \"") << u"not JSON: "_s << none;
        QTest::newRow("array") << json("['https://a.test']") << u"not a JSON object"_s << none;
        // Unknown keys are refused rather than ignored, so a misspelt member cannot quietly leave
        // the base value in place.
        QTest::newRow("misspelt member") << json("{'siteOrign': 'https://www.station.test'}")
                                         << u"unknown member \"siteOrign\""_s << none;
        QTest::newRow("origin a number")
            << json("{'siteOrigin': 8080}") << u"\"siteOrigin\" must be a text"_s << none;
        QTest::newRow("origin null") << json("{'coverServiceOrigin': null}")
                                     << u"\"coverServiceOrigin\" must be a text"_s << none;
        QTest::newRow("streams a text")
            << json("{'streamOrigins': 'https://a.test'}")
            << u"\"streamOrigins\" must be a list of three texts"_s << none;
        QTest::newRow("two streams")
            << json("{'streamOrigins': ['https://a.test', 'https://b.test']}")
            << u"\"streamOrigins\" must be a list of three texts"_s << none;
        QTest::newRow("a stream a number")
            << json("{'streamOrigins': ['https://a.test', 2, 'https://c.test']}")
            << u"\"streamOrigins\" must be a list of three texts"_s << none;
        // A bad origin's problem quotes the member and its value and then gives the originProblem
        // reason; a stream origin also gives its index, here [2] for the third.
        QTest::newRow("bad origin")
            << json("{'musicBrainzOrigin': 'https://musicbrainz.org/ws/2'}")
            << u"\"musicBrainzOrigin\" is \"https://musicbrainz.org/ws/2\", not "
               u"http(s)://host[:port]: a path, "
               "query or fragment is not allowed"_s
            << none;
        QTest::newRow("bad stream origin")
            << json("{'streamOrigins': ['https://a.test', 'https://b.test', 'ftp://c.test']}")
            << u"\"streamOrigins\"[2] is \"ftp://c.test\", not http(s)://host[:port]: the scheme is not http or https"_s
            << none;
        // One bad member makes the whole file unusable, even when another member is good.
        QTest::newRow("a good member beside a bad one")
            << json("{'siteOrigin': 'https://www.station.test', 'coverServiceOrigin': 'covers'}")
            << u"\"coverServiceOrigin\" is \"covers\""_s << none;
    }

    void files()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QFETCH(StationOrigins, expected);
        // fileStation() is the base that omitted members keep.
        const StationFile file = StationFile::parse(text, fileStation());
        if (problem.isEmpty()) {
            QVERIFY2(file.origins, qPrintable(file.problem));
            QCOMPARE(*file.origins, expected);
        } else {
            QVERIFY(!file.origins);
            QVERIFY2(file.problem.startsWith(problem), qPrintable(file.problem));
        }
    }

    // A text from the file stays on one line of the console and the log, and short.
    void problemsShowTheFileTextOnOneShortLine()
    {
        // A value holding a newline, a right-to-left override and 500 more characters must show up
        // as one line under 200 characters, with no override character.
        const StationFile file = StationFile::parse(
            QJsonDocument(
                QJsonObject{{u"siteOrigin"_s, u"https://a\n\u202eb/"_s + QString(500, u'x')}})
                .toJson(),
            fileStation());
        QVERIFY(!file.origins);
        QVERIFY2(!file.problem.contains(u'\n') && !file.problem.contains(QChar(0x202e)),
                 qPrintable(file.problem));
        QVERIFY2(file.problem.size() < 200, qPrintable(file.problem));
    }

    void readingFiles_data()
    {
        QTest::addColumn<QString>("name");    // in a temporary folder; "" names no file at all
        QTest::addColumn<QByteArray>("text"); // written unless null
        QTest::addColumn<QString>("problem");
        QTest::newRow("usable") << u"station.json"_s << json("{'siteOrigin': 'http://127.0.0.1:1'}")
                                << QString();
        // Nothing is written for "missing", so the path does not exist, and "folder" names the
        // folder made below; both fail when read.
        QTest::newRow("missing") << u"missing.json"_s << QByteArray() << u"cannot be read: "_s;
        QTest::newRow("a folder") << u"folder"_s << QByteArray() << u"cannot be read: "_s;
        // Padding of maxBytes plus the member text goes over the size limit that the problem text
        // states.
        QTest::newRow("too large") << u"large.json"_s
                                   << QByteArray("{\"siteOrigin\": \"http://127.0.0.1:1\"" +
                                                 QByteArray(StationFile::maxBytes, ' ') + "}")
                                   << u"larger than 64 KiB"_s;
        QTest::newRow("no name") << QString() << QByteArray() << u"no file name was given"_s;
    }

    void readingFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
        // An empty name leaves path empty, so read gets no file name.
        const QString path = name.isEmpty() ? QString() : dir.filePath(name);
        // Only a null text skips writing; QByteArray() is null, unlike an empty array.
        if (!text.isNull())
            QVERIFY(write(path, text));
        const StationFile file = StationFile::read(path, fileStation());
        // The path is reported as given, even when reading fails.
        QCOMPARE(file.path, path);
        if (problem.isEmpty()) {
            QVERIFY2(file.origins, qPrintable(file.problem));
            QCOMPARE(file.origins->siteOrigin, u"http://127.0.0.1:1"_s);
        } else {
            QVERIFY(!file.origins);
            QVERIFY2(file.problem.startsWith(problem), qPrintable(file.problem));
            // refusal() quotes the path, or two quote marks when it is empty, and then the
            // problem.
            QCOMPARE(file.refusal(), u"cannot use the station file %1: %2"_s.arg(
                                         path.isEmpty() ? u"\"\""_s : path, file.problem));
        }
    }

    // The file named on the command line, else the user's, else the system's (where a package
    // puts one), else the build's origins. A named file that cannot be used is never passed over.
    void choosingTheStation_data()
    {
        QTest::addColumn<bool>("named");       // a usable file on the command line
        QTest::addColumn<bool>("namedBroken"); // a missing file on the command line
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("system");
        QTest::addColumn<QString>("chosen"); // "named", "user", "system", "build" or "refused"
        QTest::newRow("nothing") << false << false << false << false << u"build"_s;
        QTest::newRow("the system's") << false << false << false << true << u"system"_s;
        QTest::newRow("the user's before the system's")
            << false << false << true << true << u"user"_s;
        QTest::newRow("the command line's before all")
            << true << false << true << true << u"named"_s;
        QTest::newRow("a missing named file") << false << true << true << true << u"refused"_s;
    }

    void choosingTheStation()
    {
        QFETCH(bool, named);
        QFETCH(bool, namedBroken);
        QFETCH(bool, user);
        QFETCH(bool, system);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        // Saves the XDG variables; the guard puts them back on every exit, including the early
        // return and failed checks.
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
        auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", configHome);
            qputenv("XDG_CONFIG_DIRS", configDirs);
        });
        // The user file is expected under XDG_CONFIG_HOME/orvo and the system file under a folder
        // listed in XDG_CONFIG_DIRS. The first listed folder holds no file, so the system file
        // must be found in the second one.
        qputenv("XDG_CONFIG_HOME", dir.filePath(u"home"_s).toUtf8());
        qputenv("XDG_CONFIG_DIRS",
                (dir.filePath(u"empty"_s) + u':' + dir.filePath(u"xdg"_s)).toUtf8());
        const auto station = [](const QString &site) {
            return u"{\"siteOrigin\": \"%1\"}"_s.arg(site).toUtf8();
        };
        // Each source gets its own site origin, so the result shows which one was chosen.
        const QHash<QString, QString> sites{{u"named"_s, u"http://127.0.0.1:1"_s},
                                            {u"user"_s, u"http://127.0.0.1:2"_s},
                                            {u"system"_s, u"http://127.0.0.1:3"_s},
                                            {u"build"_s, StationOrigins::built().siteOrigin}};
        const QString userFile = dir.filePath(u"home/orvo/station.json"_s);
        const QString systemFile = dir.filePath(u"xdg/orvo/station.json"_s);
        if (user)
            QVERIFY(write(userFile, station(sites[u"user"_s])));
        if (system)
            QVERIFY(write(systemFile, station(sites[u"system"_s])));
        std::optional<QString> commandLine;
        if (named) {
            commandLine = dir.filePath(u"named.json"_s);
            QVERIFY(write(*commandLine, station(sites[u"named"_s])));
        } else if (namedBroken) {
            commandLine = dir.filePath(u"missing.json"_s);
        }

        const StationFile file = StationFile::choose(commandLine);
        if (chosen == u"refused") {
            QVERIFY(!file.origins);
            // The refusal carries the command-line path.
            QCOMPARE(file.path, *commandLine);
            return;
        }
        QVERIFY2(file.origins, qPrintable(file.problem));
        QCOMPARE(file.origins->siteOrigin, sites[chosen]);
        // The build's origins come with an empty path.
        const QHash<QString, QString> paths{{u"named"_s, commandLine.value_or(QString())},
                                            {u"user"_s, userFile},
                                            {u"system"_s, systemFile},
                                            {u"build"_s, QString()}};
        QCOMPARE(file.path, paths[chosen]);
        // What the file leaves out is the build's.
        QCOMPARE(file.origins->streamOrigins, StationOrigins::built().streamOrigins);
    }

    // The station in use reaches every client made afterwards: the stream catalogue, the
    // metadata client's origins and the User-Agent.
    void currentStationReachesTheClients()
    {
        // Restores the built station on exit, because setCurrentStation changes state that every
        // later client reads.
        auto restore = qScopeGuard([] { setCurrentStation(StationOrigins::built()); });
        QCOMPARE(currentStation(), StationOrigins::built());
        const StationOrigins station = fileStation();
        setCurrentStation(station);

        const QList<RadioEndpoint> catalogue = radioOrvoEndpoints();
        QCOMPARE(catalogue.size(), 4);
        QCOMPARE(catalogue.at(0).url(), QUrl(u"http://127.0.0.1:19221/orvo"_s));
        QCOMPARE(catalogue.at(1).url(), QUrl(u"http://127.0.0.1:19229/orvo.aac"_s));
        QCOMPARE(catalogue.at(2).url(), QUrl(u"https://[::1]:8001/radioorvo"_s));
        // With no preference and normal quality, the first endpoint tried is the catalogue's
        // first.
        QCOMPARE(endpointOrder(std::nullopt, StreamQuality::normal).at(0).url(),
                 catalogue.at(0).url());

        // A config built with no arguments takes its origins from the current station at
        // construction.
        const RadioMetadataConfig metadata;
        QCOMPARE(metadata.siteOrigin, station.siteOrigin);
        QCOMPARE(metadata.coverServiceOrigin, station.coverServiceOrigin);
        QCOMPARE(metadata.musicBrainzOrigin, station.musicBrainzOrigin);
        QCOMPARE(metadata.coverArtArchiveOrigin, station.coverArtArchiveOrigin);
        // The User-Agent carries the current site origin in parentheses.
        QCOMPARE(HttpClientFactory::userAgent(), u"ORVO Rozedoz/1.0 (http://127.0.0.1:18080)"_s);
    }
};

QTEST_GUILESS_MAIN(StationFileTest)
#include "tst_station_file.moc"
