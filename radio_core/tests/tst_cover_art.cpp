/*
 * Tests the cover-art lookup of RadioMetadataClient in three groups. First, its pure helpers
 * (query cleaning, title candidates, form encoding, image and release choice, Retry-After parsing)
 * are checked against data rows. Then whole lookups run against a local TestHttpServer, and the
 * requests it saw and the client's "[cover-art]" log lines are compared. Last, the release search
 * runs on a ManualClock that holds every wait the limiter schedules until the test calls
 * advance(), so spacing, rests and back-off are checked at exact times without sleeping. Lookups
 * are futures whose continuations run on this thread, so each is awaited with awaitOutcome(),
 * which turns the event loop.
 */
#include "cover_art.h"
#include "http_client_factory.h"
#include "metadata.h"
#include "radio_core_test_helpers.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTest>

#include <vector>

using namespace orvo;
using namespace orvo::testing;
using namespace std::chrono_literals;

// QTest::addColumn and QFETCH can only carry types known to the meta-type system, so these three
// column types must be declared before any _data function uses them.
Q_DECLARE_METATYPE(orvo::testing::TestHttpResponse)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Both paths are what the server matches on: it picks answers by the part of the target before
// "?", so every search query and every title parameter lands on the same entry.
const QByteArray musicBrainz = "/ws/2/release";
const QByteArray coverService = "/covers.php";

// QJsonDocument only holds an object or an array at top level, so the text is wrapped in "[...]"
// and element 0 is returned; this lets bare scalars such as "640", "true" or "null" be used as
// rows. Bad test data stops the run with qFatal instead of testing a null value.
QJsonValue json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text.constData());
    return document.array().at(0);
}

// The tail every cover-art log line ends with, e.g. logSuffix("A,B", "") gives ` | artist="A,B"
// title=""`.
QString logSuffix(const QString &artist, const QString &title)
{
    return " | artist=\"" + artist + "\" title=\"" + title + "\"";
}

// A clock the test moves by hand: each wait runs when the time it waits for is reached.
class ManualClock : public LimiterClock
{
public:
    // Wall time is start plus the manual offset; Retry-After dates and restUntil() are measured
    // from it, so a date two minutes after start means a rest of 120 s.
    static inline const QDateTime start{QDate(2026, 12, 17), QTime(10, 0), Qt::UTC};

    std::chrono::milliseconds now() const override { return _now; }
    QDateTime wallNow() const override { return start.addMSecs(_now.count()); }
    // Nothing is scheduled on the event loop: the wait is only recorded, due at the current manual
    // time plus delay, and runs in a later advance().
    void callAfter(std::chrono::milliseconds delay, QObject *context,
                   std::function<void()> callback) override
    {
        _waits.push_back({_now + delay, context, std::move(callback)});
    }

    // Moves the time on, running the waits that fall due on the way in time order.
    void advance(std::chrono::milliseconds by)
    {
        // Each pass picks the earliest wait due at or before the target, so waits that callbacks
        // add while the time moves on also run in this call if they fall due before it. Example:
        // waits at 700 ms and 1800 ms, advance(2s) from 0 runs the 700 one, then the 1800 one, and
        // ends at 2000 ms.
        const auto target = _now + by;
        for (;;) {
            auto due = _waits.end();
            for (auto wait = _waits.begin(); wait != _waits.end(); ++wait) {
                // The strict "<" keeps the first one found among equal times, and erase keeps the
                // vector's order, so waits due at the same moment run in the order they were
                // added.
                if (wait->at <= target && (due == _waits.end() || wait->at < due->at))
                    due = wait;
            }
            if (due == _waits.end())
                break;
            // The wait is copied and erased before its callback runs, because the callback may
            // call callAfter, and the push_back there would invalidate an iterator into _waits.
            const Wait wait = *due;
            _waits.erase(due);
            // std::max keeps time from moving backward, e.g. for a wait registered with a negative
            // delay.
            _now = std::max(_now, wait.at);
            // The QPointer turns null once the context object is destroyed; such a wait is dropped
            // without running.
            if (wait.context)
                wait.callback();
        }
        // Time ends at the target even when the last wait fell due earlier, so now() afterwards is
        // always the old time plus `by`.
        _now = target;
    }

private:
    struct Wait
    {
        std::chrono::milliseconds at;
        // A guarded pointer, so the callback never runs for a context that no longer exists.
        QPointer<QObject> context;
        std::function<void()> callback;
    };
    std::chrono::milliseconds _now{0};
    std::vector<Wait> _waits;
};

// Log lines with the manual clock's time at which each was written (one recorder at a time).
class ClockedLog
{
public:
    // Unlike LogCapture, each line is stamped with the manual clock's now() instead of real
    // elapsed time, so the tests can compare when the limiter sent a search against the times they
    // moved the clock to. Every line is also passed on to the previous handler.
    explicit ClockedLog(const ManualClock &clock) : _clock(clock)
    {
        // _active is set before the handler is installed, so any line the handler gets finds a
        // recorder; the destructor restores the previous handler before clearing it.
        _active = this;
        _previous = qInstallMessageHandler(&ClockedLog::_handle);
    }
    ~ClockedLog()
    {
        qInstallMessageHandler(_previous);
        _active = nullptr;
    }
    ClockedLog(const ClockedLog &) = delete;
    ClockedLog &operator=(const ClockedLog &) = delete;

    // The lines whose text begins with `prefix`, in the order they were logged.
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList lines;
        for (const auto &[at, line] : _lines) {
            if (line.startsWith(prefix))
                lines.append(line);
        }
        return lines;
    }
    // The manual times of the matching lines, in order; releaseSearchesTakeTurns compares these
    // against the expected send times.
    QList<std::chrono::milliseconds> timesOf(const QString &prefix) const
    {
        QList<std::chrono::milliseconds> times;
        for (const auto &[at, line] : _lines) {
            if (line.startsWith(prefix))
                times.append(at);
        }
        return times;
    }
    // Counts by log line rather than by server request: a search is counted when the client logs
    // that it sent it, which can be before the server has read it.
    qsizetype searchesSent() const
    {
        return linesStartingWith("[cover-art] musicbrainz-request ").size();
    }
    qsizetype searchesAnswered() const
    {
        return linesStartingWith("[cover-art] musicbrainz-response ").size();
    }

private:
    // Called for every message, from whichever thread logs it; _lines is not locked, so the tests
    // read it only from their own thread after the loop has turned.
    static void _handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_active)
            _active->_lines.append({_active->_clock.now(), logLine(context.category, message)});
        if (_previous)
            _previous(type, context, message);
    }

    static inline ClockedLog *_active = nullptr;
    static inline QtMessageHandler _previous = nullptr;
    const ManualClock &_clock;
    QList<std::pair<std::chrono::milliseconds, QString>> _lines;
};

// The release search and the cover service on a local server, the limiter on a manual clock with
// the program's spacing and back-off. Release searches answer `searchAnswers` in order, then
// `searchAnswer`; a track's first search waits the next of `trackChangeDelays` (0 when none).
struct PacedCatalogue
{
    // Declared before the clock and the answer lists, so it is destroyed after them; its handler
    // reads searchAnswers through `this`, so the struct must stay at one address while the server
    // lives.
    TestHttpServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    QList<TestHttpResponse> searchAnswers;
    // The standing answer once searchAnswers is used up: one release "mb-1", which makes the
    // catalogue the winning source (see fromCatalogue()).
    TestHttpResponse searchAnswer = TestHttpResponse::json(R"({"releases":[{"id":"mb-1"}]})");
    QList<std::chrono::milliseconds> trackChangeDelays;

    PacedCatalogue()
    {
        // takeFirst consumes one queued answer per search, so searchAnswers lists the catalogue's
        // replies in the order the searches arrive.
        server.handle(musicBrainz, [this](const TestHttpRequest &) {
            return searchAnswers.isEmpty() ? searchAnswer : searchAnswers.takeFirst();
        });
        // The cover service always offers one square image, so any lookup that falls through to it
        // finds origin + "/covers/s.jpg".
        server.respond(coverService,
                       TestHttpResponse::json(R"([[["covers/","s.jpg",0,500,1,1]]])"));
    }

    RadioMetadataConfig config()
    {
        RadioMetadataConfig config = configFor(server);
        // Starts from a default ReleaseSearchPacing, so spacing and back-off are the program's
        // own; only the clock and the per-track delay are replaced.
        config.releaseSearch = ReleaseSearchPacing();
        config.releaseSearch.clock = clock;
        // Called for each track's first search; each call pops the next delay, and 0 ms once the
        // list is empty, so later tracks search without waiting.
        config.releaseSearch.trackChangeDelay = [this] {
            return trackChangeDelays.isEmpty() ? std::chrono::milliseconds(0)
                                               : trackChangeDelays.takeFirst();
        };
        return config;
    }

    // The image address built from the release id "mb-1" that the default search answer returns.
    QUrl fromCatalogue() const { return QUrl(server.origin() + "/release/mb-1/front-500"); }
    QUrl fromCoverService() const { return QUrl(server.origin() + "/covers/s.jpg"); }
};

// The image a finished lookup found, or an empty address.
QUrl foundImage(const FutureOutcome<std::optional<CoverArt>> &outcome)
{
    // outcome.value is an optional holding an optional CoverArt: it is empty when the lookup
    // failed or did not finish, and its content is empty when no cover was found; either way the
    // address is empty.
    return outcome.value && *outcome.value ? outcome.value->value().imageUrl() : QUrl();
}

QString restUntil(std::chrono::seconds rest)
{
    // Formats the end of a rest the way the client's log line shows it, in the test machine's
    // local time, so the expected text follows the zone the test runs in.
    return ManualClock::start.addSecs(rest.count()).toLocalTime().toString("yyyy-MM-dd'T'HH:mm:ss");
}

} // namespace

// QTest runs the private slots in declaration order, and each "_data" slot supplies the rows for
// the slot of the same name.
class CoverArtTest : public QObject
{
    Q_OBJECT

private slots:
    // Pure helpers.
    void cleanCoverQuery_data();
    void cleanCoverQuery();
    void titleCandidates_data();
    void titleCandidates();
    void stripOrvoCafeEdition_data();
    void stripOrvoCafeEdition();
    void musicBrainzQueryAndFormEncoding_data();
    void musicBrainzQueryAndFormEncoding();
    void shorten_data();
    void shorten();
    void integerLike_data();
    void integerLike();
    void coverServiceSelection_data();
    void coverServiceSelection();
    void musicBrainzReleaseChoice_data();
    void musicBrainzReleaseChoice();
    void wrongTypesAreTypeErrors_data();
    void wrongTypesAreTypeErrors();
    void releaseIdStaysOnePathSegment();

    // The lookup against a local server.
    void skipsRecordsWithoutTrack();
    void walksBothSourcesInOrder();
    void musicBrainzReleaseWins_data();
    void musicBrainzReleaseWins();
    void emptyTitleAsksWithArtistOnly();
    void wrongShapesMoveOn_data();
    void wrongShapesMoveOn();
    void failuresEndTheLookup_data();
    void failuresEndTheLookup();

    // The shared release search: pace, rest after 503 and 429, waits that end early.
    void retryAfterDelay_data();
    void retryAfterDelay();
    void releaseSearchesTakeTurns();
    void catalogueRestsForRetryAfter_data();
    void catalogueRestsForRetryAfter();
    void backOffDoublesUpToTheCapAndResets();
    void waitingSearchEnds_data();
    void waitingSearchEnds();
};

void CoverArtTest::cleanCoverQuery_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Only the first slash becomes a comma; a parenthesised part is removed together with the
    // blanks around it, so the words beside it join; the result is trimmed; an unclosed "(" is
    // left as it is.
    QTest::newRow("only the first slash") << "AC/DC/Live"
                                          << "AC,DC/Live";
    QTest::newRow("parenthesised part joins words") << "Word (live) Other"
                                                    << "WordOther";
    QTest::newRow("several parts, trimmed") << "  (intro) Song (x) (y)  "
                                            << "Song";
    QTest::newRow("trailing part") << "Song (Radio Edit)"
                                   << "Song";
    QTest::newRow("unclosed parenthesis kept") << "Song (demo"
                                               << "Song (demo";
    QTest::newRow("nothing to do") << "Plain"
                                   << "Plain";
}

void CoverArtTest::cleanCoverQuery()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(_cleanCoverQuery(input), expected);
}

void CoverArtTest::titleCandidates_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("candidates");
    // A trailing " - ORVO" is dropped in any case and with any blanks around the dash, but only as
    // a whole final word; an "ORVO Cafe <digits>" label gives a second candidate without it, and
    // the first candidate always keeps the label.
    QTest::newRow("station suffix removed") << "Song - ORVO" << QStringList{"Song"};
    QTest::newRow("suffix in any case and spacing") << "Song  -orvo" << QStringList{"Song"};
    QTest::newRow("station name elsewhere kept") << "ORVO - Song" << QStringList{"ORVO - Song"};
    QTest::newRow("longer word is no suffix") << "Song - ORVOS" << QStringList{"Song - ORVOS"};
    QTest::newRow("edition label gives two")
        << "Song - ORVO Cafe 12" << QStringList{"Song - ORVO Cafe 12", "Song"};
    QTest::newRow("label and suffix")
        << "Song - ORVO Cafe 12 - ORVO" << QStringList{"Song - ORVO Cafe 12", "Song"};
    QTest::newRow("12a is no label")
        << "Song - ORVO Cafe 12a" << QStringList{"Song - ORVO Cafe 12a"};
    QTest::newRow("empty after cleaning") << "(Intro)" << QStringList{""};
    QTest::newRow("label only") << "ORVO Cafe 3" << QStringList{"ORVO Cafe 3"};
}

void CoverArtTest::titleCandidates()
{
    QFETCH(QString, title);
    QFETCH(QStringList, candidates);
    const NowPlaying record(title, "Artist", QString());
    QCOMPARE(_coverTitleCandidates(record), candidates);
    // _coverTitle must agree with the first candidate, since that is the title logged and tried
    // first.
    QCOMPARE(_coverTitle(record), candidates.first());
}

void CoverArtTest::stripOrvoCafeEdition_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<std::optional<QString>>("expected");
    // An empty optional means "no change": no label, a label not ending on a word boundary, digits
    // that are not ASCII, nothing left once the label is gone, or a title that is only blanks
    // around the text.
    QTest::newRow("dash and label") << "Song - ORVO Cafe 12" << std::optional<QString>("Song");
    QTest::newRow("label inside, blanks fixed")
        << "Intro ORVO Cafe 5 - Outro" << std::optional<QString>("Intro - Outro");
    QTest::newRow("dash runs normalised")
        << "Song -orvo cafe 1 -   Mix" << std::optional<QString>("Song - Mix");
    QTest::newRow("no word boundary") << "Song - ORVO Cafe 12a" << std::optional<QString>();
    QTest::newRow("non-ASCII digits are no number")
        << QString::fromUtf8("Song - ORVO Cafe \u0661\u0662") << std::optional<QString>();
    QTest::newRow("nothing left") << "  ORVO Cafe 3 " << std::optional<QString>();
    QTest::newRow("unchanged") << "  Song  " << std::optional<QString>();
}

void CoverArtTest::stripOrvoCafeEdition()
{
    QFETCH(QString, title);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(_stripOrvoCafeEdition(title), expected);
}

void CoverArtTest::musicBrainzQueryAndFormEncoding_data()
{
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("encoded");
    // The query quotes both fields and escapes '"' and '\' with a backslash; the form encoding
    // turns blanks into '+', keeps "-._~", percent-encodes ',' and '+' and the UTF-8 bytes of
    // non-ASCII characters.
    QTest::newRow("plain") << "Band"
                           << "Song"
                           << "artist:\"Band\" AND release:\"Song\""
                           << "query=artist%3A%22Band%22+AND+release%3A%22Song%22&fmt=json&limit=5";
    QTest::newRow("quote and backslash escaped")
        << "A \"B\""
        << "C\\D"
        << "artist:\"A \\\"B\\\"\" AND release:\"C\\\\D\""
        << "query=artist%3A%22A+%5C%22B%5C%22%22+AND+release%3A%22C%5C%5CD%22"
           "&fmt=json&limit=5";
    // An empty title drops the release clause entirely, leaving only the artist clause.
    QTest::newRow("empty title, UTF-8, unreserved kept")
        << QString::fromUtf8("Zó-._~,+") << "" << QString::fromUtf8("artist:\"Zó-._~,+\"")
        << "query=artist%3A%22Z%C3%B3-._~%2C%2B%22&fmt=json&limit=5";
}

void CoverArtTest::musicBrainzQueryAndFormEncoding()
{
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(QString, query);
    QFETCH(QString, encoded);
    QCOMPARE(_musicBrainzQuery(artist, title), query);
    QCOMPARE(_formEncode({{"query", query}, {"fmt", "json"}, {"limit", "5"}}), encoded);
    // '&' and '=' in a value are encoded so they cannot split fields, and an empty value is
    // written as the bare name with no '='.
    QCOMPARE(_formEncode({{"artist", "A&B=C"}, {"title", ""}}), QString("artist=A%26B%3DC&title"));
}

void CoverArtTest::shorten_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Runs of white space collapse to one blank and the ends are trimmed; at most 220 characters
    // are kept, and "..." is added only when something was cut.
    QTest::newRow("white space runs") << "  a \n\t b  "
                                      << "a b";
    QTest::newRow("exactly 220") << QString(220, 'x') << QString(220, 'x');
    // After collapsing, the text is "<p> " plus 300 x, 304 characters in all; the first 220 ("<p>
    // " and 216 x) are kept and "..." is added, 223 characters in all.
    QTest::newRow("longer is cut")
        << "<p>\n\n" + QString(300, 'x') << "<p> " + QString(216, 'x') + "...";
}

void CoverArtTest::shorten()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(_shorten(input), expected);
}

void CoverArtTest::integerLike_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    // Numbers are cut toward zero; a string counts only when it is a whole integer; a number
    // outside the qint64 range, a bool and null give no value.
    QTest::newRow("integer") << QByteArray("640") << std::optional<qint64>(640);
    QTest::newRow("float cut") << QByteArray("2.9") << std::optional<qint64>(2);
    QTest::newRow("negative float toward zero") << QByteArray("-2.9") << std::optional<qint64>(-2);
    QTest::newRow("text") << QByteArray("\"500\"") << std::optional<qint64>(500);
    QTest::newRow("text not an integer") << QByteArray("\"2.5\"") << std::optional<qint64>();
    QTest::newRow("huge float") << QByteArray("1e300") << std::optional<qint64>();
    QTest::newRow("bool") << QByteArray("true") << std::optional<qint64>();
    QTest::newRow("null") << QByteArray("null") << std::optional<qint64>();
}

void CoverArtTest::integerLike()
{
    QFETCH(QByteArray, value);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(_integerLike(json(value)), expected);
}

void CoverArtTest::coverServiceSelection_data()
{
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QString>("path"); // empty: nothing chosen
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("deviation");

    // Entries are [prefix, file, ?, width, ratio width, ratio height], and the path is prefix +
    // file. The rows fit a deviation of |ratio width / ratio height − 1| (3:2 gives 0.5, 4:3 gives
    // 1/3, 2:1 gives 1). Within a group the smallest deviation wins, then the wider image, then
    // the earlier entry. The first group with any usable entry decides, even when a later group
    // holds a squarer image.
    QTest::newRow("square beats 3:2")
        << QByteArray(R"([[["a/","1.jpg",0,300,3,2],["b/","2.jpg",0,200,1,1]]])") << "b/2.jpg" << 0
        << 200 << 0.0;
    QTest::newRow("wider of two squares")
        << QByteArray(R"([[["a","1",0,300,1,1],["b","2",0,600,1,1]]])") << "b2" << 0 << 600 << 0.0;
    QTest::newRow("full tie keeps the first")
        << QByteArray(R"([[["a","1",0,300,1,1],["b","2",0,300,1,1]]])") << "a1" << 0 << 300 << 0.0;
    // A ratio height of 0, a short entry and a non-array entry are all unusable, so group 0 offers
    // nothing and group 1 decides, with deviation 4/3 − 1 = 1/3.
    QTest::newRow("second group when first unusable")
        << QByteArray(R"([[["a","1",0,300,1,0],["short"],"x"],[["c","3",0,100,4,3]]])") << "c3" << 1
        << 100 << 1.0 / 3.0;
    // The third field may be null; the string "500" counts as width 500, and 4.9 is cut to 4, so 4
    // against "4" is square.
    QTest::newRow("integer-like numbers")
        << QByteArray(R"([[["p","q",null,"500",4.9,"4"]]])") << "pq" << 0 << 500 << 0.0;
    QTest::newRow("non-array and empty groups skipped")
        << QByteArray(R"([{},[],"x",[["a","b",0,1,2,1]]])") << "ab" << 3 << 1 << 1.0;
    QTest::newRow("empty path: next group")
        << QByteArray(R"([[["","",0,500,1,1]],[["x","y",0,10,2,1]]])") << "xy" << 1 << 10 << 1.0;
    // Null, an unparsable string or a null ratio only skip that entry; the last one is the only
    // usable one.
    QTest::newRow("null or unparsable fields skip the entry")
        << QByteArray(
               R"([[[null,"x",0,900,1,1],["a","b",0,"wide",1,1],["c","d",0,10,null,1],["e","f",0,20,1,1]]])")
        << "ef" << 0 << 20 << 0.0;
    QTest::newRow("nothing usable")
        << QByteArray(R"([[["a","b",0,1,1,0]],[]])") << "" << 0 << 0 << 0.0;
}

void CoverArtTest::coverServiceSelection()
{
    QFETCH(QByteArray, groups);
    QFETCH(QString, path);
    QFETCH(int, group);
    QFETCH(int, width);
    QFETCH(double, deviation);

    // An empty optional stands for "nothing usable", which the rows mark with an empty path.
    const std::optional<CoverServiceChoice> choice =
        _chooseCoverServiceImage(json(groups).toArray());
    if (path.isEmpty()) {
        QVERIFY(!choice);
        return;
    }
    QVERIFY(choice);
    QCOMPARE(choice->path, path);
    QCOMPARE(choice->groupIndex, group);
    QCOMPARE(choice->width, qint64(width));
    QCOMPARE(choice->deviation, deviation);
}

void CoverArtTest::musicBrainzReleaseChoice_data()
{
    QTest::addColumn<QByteArray>("releases");
    QTest::addColumn<QString>("id"); // empty: none
    QTest::addColumn<std::optional<QString>>("title");
    // The first object with a usable string id wins; a release without a title gives an empty
    // optional title, not an empty string.
    QTest::newRow("first without id")
        << QByteArray(R"([{"title":"A"},{"id":"m2","title":"B"},{"id":"m3"}])") << "m2"
        << std::optional<QString>("B");
    // A null, empty or ".." id is skipped like a missing one, as are non-object entries; a null
    // title on the chosen release also gives no title.
    QTest::newRow("null, empty, dots, non-objects skipped")
        << QByteArray(
               R"([{"id":null,"title":5},{"id":""},{"id":".."},"x",{"id":"m4","title":null}])")
        << "m4" << std::optional<QString>();
    QTest::newRow("none usable") << QByteArray(R"([{"id":""},1])") << ""
                                 << std::optional<QString>();
}

void CoverArtTest::musicBrainzReleaseChoice()
{
    QFETCH(QByteArray, releases);
    QFETCH(QString, id);
    QFETCH(std::optional<QString>, title);
    const std::optional<MusicBrainzRelease> release =
        _chooseMusicBrainzRelease(json(releases).toArray());
    if (id.isEmpty()) {
        QVERIFY(!release);
        return;
    }
    QVERIFY(release);
    QCOMPARE(release->id, id);
    QCOMPARE(release->title, title);
}

void CoverArtTest::wrongTypesAreTypeErrors_data()
{
    QTest::addColumn<bool>("musicBrainz");
    QTest::addColumn<QByteArray>("value");
    // A value that is present but has the wrong JSON type is not skipped like null: the choice
    // functions throw TypeException, which ends the whole lookup (see failuresEndTheLookup).
    QTest::newRow("release id number") << true << QByteArray(R"([{"id":5}])");
    QTest::newRow("release title array") << true << QByteArray(R"([{"id":"m","title":[]}])");
    QTest::newRow("path element 0 number") << false << QByteArray(R"([[[1,"x",0,1,1,1]]])");
    QTest::newRow("path element 1 object") << false << QByteArray(R"([[["x",{},0,1,1,1]]])");
}

void CoverArtTest::wrongTypesAreTypeErrors()
{
    QFETCH(bool, musicBrainz);
    QFETCH(QByteArray, value);
    const QJsonArray array = json(value).toArray();
    if (musicBrainz)
        QVERIFY_THROWS_EXCEPTION(TypeException, _chooseMusicBrainzRelease(array));
    else
        QVERIFY_THROWS_EXCEPTION(TypeException, _chooseCoverServiceImage(array));
}

void CoverArtTest::releaseIdStaysOnePathSegment()
{
    // Slash, '?', '#' and '%' in the id are percent-encoded, so the id stays one path segment and
    // cannot change the host, the path around it, the query or the fragment.
    const QUrl url = _coverArtArchiveImageUrl("https://caa.test/", "a/../b?c#d%");
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             QString("https://caa.test/release/a%2F..%2Fb%3Fc%23d%25/front-500"));
    QCOMPARE(url.host(), QString("caa.test"));
    QVERIFY(!url.hasQuery() && !url.hasFragment());
}

void CoverArtTest::skipsRecordsWithoutTrack()
{
    TestHttpServer server;
    RadioMetadataClient client(configFor(server));
    LogCapture log;
    // An empty title and the artist "Radio ORVO" both give an empty result with no request and one
    // "skip" line; the line already shows the cleaned artist and the first title candidate.
    for (const NowPlaying &record :
         {NowPlaying("", "A/B (x)", ""), NowPlaying("Song - ORVO", "Radio ORVO", "")}) {
        const auto outcome = awaitOutcome(client.fetchCoverArt(record));
        QVERIFY(outcome.value);
        QVERIFY(!*outcome.value);
    }
    QCOMPARE(log.linesStartingWith("[cover-art] "),
             QStringList(
                 {"[cover-art] skip | missing track metadata" + logSuffix("A,B", ""),
                  "[cover-art] skip | missing track metadata" + logSuffix("Radio ORVO", "Song")}));
    QVERIFY(server.requests().isEmpty());
}

void CoverArtTest::walksBothSourcesInOrder()
{
    TestHttpServer server;
    // Queued answers are used once each, in order: the first search finds no releases, the second
    // gets 500, the cover service first returns HTML, and only the fourth request finds an image.
    server.enqueue(musicBrainz, TestHttpResponse::json(R"({"releases":[]})"));
    server.enqueue(musicBrainz, TestHttpResponse::json("{}", 500));
    server.enqueue(coverService,
                   TestHttpResponse::text("<p>\n\n" + QByteArray(300, 'x'), "text/html"));
    server.enqueue(coverService, TestHttpResponse::json(R"([[["covers/","s.jpg",null,500,1,1]]])"));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    const NowPlaying record("Song - ORVO Cafe 12 - ORVO", "Band A/Band B (feat. X)", "");
    const auto outcome = awaitOutcome(client.fetchCoverArt(record));
    QVERIFY(outcome.value && *outcome.value);
    const QString origin = server.origin();
    QCOMPARE(outcome.value->value().imageUrl(), QUrl(origin + "/covers/s.jpg"));

    // The expected order is the catalogue for both title candidates, then the cover service for
    // both: every catalogue search is tried before the cover service is asked.
    const QStringList targets{
        "/ws/2/"
        "release?query=artist%3A%22Band+A%2CBand+B%22+AND+release%3A%22Song+-+ORVO+Cafe+12%22&fmt="
        "json&limit=5",
        "/ws/2/"
        "release?query=artist%3A%22Band+A%2CBand+B%22+AND+release%3A%22Song%22&fmt=json&limit=5",
        "/covers.php?artist=Band+A%2CBand+B&title=Song+-+ORVO+Cafe+12",
        "/covers.php?artist=Band+A%2CBand+B&title=Song",
    };
    QCOMPARE(server.requests().size(), targets.size());
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const TestHttpRequest &request = server.requests().at(i);
        QCOMPARE(QString::fromUtf8(request.target), targets.at(i));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), HttpClientFactory::userAgent().toUtf8());
        QCOMPARE(request.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
    }

    // The title logged is always the first candidate, also while the second is tried.
    const QString suffix = logSuffix("Band A,Band B", "Song - ORVO Cafe 12");
    const QStringList lines = log.linesStartingWith("[cover-art] ");
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(0), "[cover-art] musicbrainz-request | " + origin + targets.at(0) + suffix);
    QCOMPARE(lines.at(1), "[cover-art] musicbrainz-response | no releases found" + suffix);
    QCOMPARE(lines.at(2), "[cover-art] musicbrainz-request | " + origin + targets.at(1) + suffix);
    QCOMPARE(lines.at(3), "[cover-art] musicbrainz-response | http 500" + suffix);
    QCOMPARE(lines.at(4), "[cover-art] request | " + origin + targets.at(2) + suffix);
    // The parse error's own wording is not pinned, so this line is checked by its start, its end
    // and a length that leaves room for a non-empty error between them.
    const QString nonJson =
        "[cover-art] response | non-json payload: <p> " + QString(216, 'x') + "... | parseError=";
    QVERIFY2(lines.at(5).startsWith(nonJson) && lines.at(5).endsWith(suffix) &&
                 lines.at(5).size() > nonJson.size() + suffix.size(),
             qPrintable(lines.at(5)));
    QCOMPARE(lines.at(6), "[cover-art] request | " + origin + targets.at(3) + suffix);
    QCOMPARE(lines.at(7), "[cover-art] response | selected group=0 width=500 ratio=0.000 " +
                              origin + "/covers/s.jpg" + suffix);
}

void CoverArtTest::musicBrainzReleaseWins_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QString>(
        "selected"); // log message after the origin is known: %1 = image address
    // The first release with an id wins, and the cover service is never asked.
    QTest::newRow("second of three, first without id")
        << QByteArray(
               R"({"releases":[{"title":"No id"},{"id":"mb-2","title":"Second"},{"id":"mb-3","title":"Third"}]})")
        << "/release/mb-2/front-500"
        << "selected release=\"Second\" mbid=mb-2 %1";
    // The odd id is percent-encoded in the image address but logged as sent; a release without a
    // title logs the candidate title instead.
    QTest::newRow("odd id encoded, untitled release shows the candidate")
        << QByteArray(R"({"releases":[{"id":"x/../y?z"}]})") << "/release/x%2F..%2Fy%3Fz/front-500"
        << "selected release=\"Song\" mbid=x/../y?z %1";
}

void CoverArtTest::musicBrainzReleaseWins()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, imagePath);
    QFETCH(QString, selected);
    TestHttpServer server;
    server.respond(musicBrainz, TestHttpResponse::json(body));
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    const auto outcome = awaitOutcome(client.fetchCoverArt(NowPlaying("Song", "Artist", "")));
    QVERIFY(outcome.value && *outcome.value);
    const QString image = server.origin() + imagePath;
    QCOMPARE(outcome.value->value().imageUrl().toString(QUrl::FullyEncoded), image);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(log.linesStartingWith("[cover-art] musicbrainz-response"),
             QStringList{"[cover-art] musicbrainz-response | " + selected.arg(image) +
                         logSuffix("Artist", "Song")});
}

void CoverArtTest::emptyTitleAsksWithArtistOnly()
{
    TestHttpServer server;
    server.respond(musicBrainz, TestHttpResponse::json(R"({"releases":[]})"));
    server.respond(coverService, TestHttpResponse::json("[]"));
    RadioMetadataClient client(configFor(server));

    // "(Intro)" cleans to an empty title, so there is one empty candidate: the search asks by
    // artist only, and the cover service request carries no title field at all.
    const auto outcome = awaitOutcome(client.fetchCoverArt(NowPlaying("(Intro)", "Artist", "")));
    QVERIFY(outcome.value);
    QVERIFY(!*outcome.value);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(0).target,
             QByteArray("/ws/2/release?query=artist%3A%22Artist%22&fmt=json&limit=5"));
    QCOMPARE(server.requests().at(1).target, QByteArray("/covers.php?artist=Artist"));
}

void CoverArtTest::wrongShapesMoveOn_data()
{
    QTest::addColumn<bool>("musicBrainzAnswer"); // which source gets the odd answer
    QTest::addColumn<TestHttpResponse>("answer");
    QTest::addColumn<QString>("message");
    // Each row is an answer of the wrong shape or status from one source; it is logged with the
    // given message and the lookup moves on, so both sources are still asked once.
    QTest::newRow("mb: array") << true << TestHttpResponse::json("[]")
                               << "unexpected payload (array)";
    QTest::newRow("mb: releases not an array")
        << true << TestHttpResponse::json(R"({"releases":{}})") << "no releases found";
    QTest::newRow("mb: blank body") << true << TestHttpResponse::json(" \n ") << "empty payload";
    // A releases array with no usable id reports how many releases it held (2 here).
    QTest::newRow("mb: no usable id")
        << true << TestHttpResponse::json(R"({"releases":[{"id":""},{"x":1}]})")
        << "no usable release ids in 2 releases";
    QTest::newRow("covers: object")
        << false << TestHttpResponse::json(R"({"a":1})") << "unexpected payload (object)";
    QTest::newRow("covers: empty array")
        << false << TestHttpResponse::json("[]") << "empty payload";
    QTest::newRow("covers: 404") << false << TestHttpResponse::json("[]", 404) << "http 404";
    QTest::newRow("covers: 204") << false << TestHttpResponse::statusOnly(204) << "http 204";
    QTest::newRow("covers: nothing usable")
        << false << TestHttpResponse::json(R"([[["a","b",0,1,1,0]],[]])")
        << "no valid cover candidates from 2 groups";
}

void CoverArtTest::wrongShapesMoveOn()
{
    QFETCH(bool, musicBrainzAnswer);
    QFETCH(TestHttpResponse, answer);
    QFETCH(QString, message);
    TestHttpServer server;
    server.respond(musicBrainz,
                   musicBrainzAnswer ? answer : TestHttpResponse::json(R"({"releases":[]})"));
    server.respond(coverService, musicBrainzAnswer ? TestHttpResponse::json("[]") : answer);
    RadioMetadataClient client(configFor(server));
    LogCapture log;

    const auto outcome = awaitOutcome(client.fetchCoverArt(NowPlaying("Song", "Artist", "")));
    QVERIFY(outcome.value);
    QVERIFY(!*outcome.value);
    QCOMPARE(server.requests().size(), 2); // the odd answer did not end the lookup
    const QString stage = musicBrainzAnswer ? "musicbrainz-response" : "response";
    QCOMPARE(log.linesStartingWith("[cover-art] " + stage + " "),
             QStringList{"[cover-art] " + stage + " | " + message + logSuffix("Artist", "Song")});
}

void CoverArtTest::failuresEndTheLookup_data()
{
    QTest::addColumn<TestHttpResponse>("musicBrainzAnswer");
    QTest::addColumn<TestHttpResponse>("coverAnswer");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("requests");
    using Kind = RadioCoreException::Kind;
    const TestHttpResponse noReleases = TestHttpResponse::json(R"({"releases":[]})");
    const TestHttpResponse cover = TestHttpResponse::json(R"([[["a","b",0,1,1,1]]])");
    // Every failure ends the lookup. A 3 s delay against the 500 ms time limit is a timeout after
    // 1 request, and a wrong-typed release id is a type error after 1 request, before the second
    // candidate is searched.
    QTest::newRow("musicbrainz time-out")
        << TestHttpResponse::json(R"({"releases":[]})").withDelay(3s) << cover << int(Kind::timeout)
        << 1;
    QTest::newRow("release id of wrong type")
        << TestHttpResponse::json(R"({"releases":[{"id":5}]})") << cover << int(Kind::type) << 1;
    // On the cover side both candidates have been searched in the catalogue first, so the failing
    // cover request is the third.
    QTest::newRow("cover path of wrong type")
        << noReleases << TestHttpResponse::json(R"([[[1,"x",0,1,1,1]]])") << int(Kind::type) << 3;
    // Dropping the connection after 5 body bytes is a transport failure; a body that stalls
    // forever after 3 bytes runs past the time limit.
    QTest::newRow("cover service cut off")
        << noReleases << TestHttpResponse::json(R"([[["a","b",0,1,1,1]]])").withDrop(5)
        << int(Kind::transport) << 3;
    QTest::newRow("cover body stalls past the limit")
        << noReleases << TestHttpResponse(cover).withStall(3, -1ms) << int(Kind::timeout) << 3;
}

void CoverArtTest::failuresEndTheLookup()
{
    QFETCH(TestHttpResponse, musicBrainzAnswer);
    QFETCH(TestHttpResponse, coverAnswer);
    QFETCH(int, kind);
    QFETCH(int, requests);
    TestHttpServer server;
    server.respond(musicBrainz, musicBrainzAnswer);
    server.respond(coverService, coverAnswer);
    RadioMetadataConfig config = configFor(server);
    // 500 ms keeps the time-out rows short; the 3 s delay and the endless stall both exceed it.
    config.coverArtTimeLimit = 500ms;
    RadioMetadataClient client(config);

    // Two candidates, so a failure on the first shows that nothing further is tried.
    const auto outcome =
        awaitOutcome(client.fetchCoverArt(NowPlaying("Song - ORVO Cafe 1", "Artist", "")));
    RadioCoreException::Kind failed{};
    // failureText (from the shared helpers) gives the failure's text and writes its kind through
    // the pointer; an empty text means the future did not fail with a RadioCoreException.
    const QString text = failureText(outcome.error, &failed);
    QVERIFY2(!text.isEmpty(), "did not fail with a library error");
    QCOMPARE(int(failed), kind);
    QCOMPARE(server.requests().size(), requests);
}

void CoverArtTest::retryAfterDelay_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("seconds"); // -1: none
    // The value is either whole seconds (blanks allowed) or an HTTP date in any of the three
    // formats, measured from ManualClock::start. A date already past gives 0, a number too large
    // is capped at 1,000,000,000 s, and a negative number, words or a missing value give no delay,
    // which the column marks with -1.
    QTest::newRow("seconds") << QByteArray("120") << qint64(120);
    QTest::newRow("seconds between blanks") << QByteArray(" 7 ") << qint64(7);
    QTest::newRow("IMF date") << QByteArray("Thu, 17 Dec 2026 10:02:00 GMT") << qint64(120);
    QTest::newRow("RFC 850 date") << QByteArray("Thursday, 17-Dec-26 10:02:00 GMT") << qint64(120);
    QTest::newRow("asctime date, one-digit day")
        << QByteArray("Sun Jan  3 10:00:00 2027") << qint64(17 * 86400);
    QTest::newRow("date already past") << QByteArray("Thu, 17 Dec 2026 09:00:00 GMT") << qint64(0);
    QTest::newRow("huge number saturates")
        << QByteArray("99999999999999999999") << qint64(1'000'000'000);
    QTest::newRow("negative") << QByteArray("-5") << qint64(-1);
    QTest::newRow("words") << QByteArray("soon") << qint64(-1);
    QTest::newRow("missing") << QByteArray() << qint64(-1);
}

void CoverArtTest::retryAfterDelay()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, seconds);
    const std::optional<std::chrono::seconds> delay = _retryAfterDelay(value, ManualClock::start);
    QCOMPARE(delay ? delay->count() : qint64(-1), seconds);
}

// Searches go one at a time, 1.1 s apart start to start, a track's first one after its random
// delay; the cover service is not held back.
void CoverArtTest::releaseSearchesTakeTurns()
{
    using namespace std::chrono;
    // The searches find no releases, so each of the three lookups also asks the cover service and
    // ends with its image.
    PacedCatalogue catalogue;
    catalogue.searchAnswer = TestHttpResponse::json(R"({"releases":[]})");
    catalogue.trackChangeDelays = {700ms, 1500ms};
    RadioMetadataClient client(catalogue.config());
    ClockedLog log(*catalogue.clock);

    const NowPlaying one("One", "Artist", ""), two("Two", "Artist", "");
    // All three lookups are started at once; none can search yet, since every wait sits in the
    // manual clock until it is advanced.
    const QList<QFuture<std::optional<CoverArt>>> lookups{
        client.fetchCoverArt(one), client.fetchCoverArt(two),
        client.fetchCoverArt(two)}; // the same track again: no delay of its own
    QCOMPARE(log.searchesSent(), 0);

    // Time moves on only while no search is out, until the second one is sent.
    while (log.searchesSent() < 2 && catalogue.clock->now() < 10s) {
        // The clock moves only once every sent search has been answered, so a search is never held
        // back just because the test moved time while one was out.
        QTRY_COMPARE_WITH_TIMEOUT(log.searchesAnswered(), log.searchesSent(), 15000);
        catalogue.clock->advance(100ms);
    }
    // The third is due at 2.9 s but the second is still out (no event has run since it was sent).
    catalogue.clock->advance(5s);
    QCOMPARE(log.searchesSent(), 2);

    for (const auto &lookup : lookups)
        QCOMPARE(foundImage(awaitOutcome(lookup)), catalogue.fromCoverService());
    QCOMPARE(log.timesOf("[cover-art] musicbrainz-request "),
             (QList<milliseconds>{700ms, 1800ms, 6800ms}));
    // Strict request/response alternation shows that at most one search is out at any time.
    QStringList order;
    for (const QString &line : log.linesStartingWith("[cover-art] musicbrainz-"))
        order.append(line.section(u' ', 1, 1));
    QCOMPARE(order,
             QStringList({"musicbrainz-request", "musicbrainz-response", "musicbrainz-request",
                          "musicbrainz-response", "musicbrainz-request", "musicbrainz-response"}));
    // The cover service was asked for every lookup, none of them waited for the catalogue's turn.
    QCOMPARE(catalogue.server.requestsTo(coverService).size(), 3);
}

void CoverArtTest::catalogueRestsForRetryAfter_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("restSeconds");
    QTest::newRow("seconds") << QByteArray("120") << 120;
    QTest::newRow("HTTP date") << QByteArray("Thu, 17 Dec 2026 10:02:00 GMT") << 120;
    // A Retry-After of a day is cut to a rest of one hour (3600 s).
    QTest::newRow("a day, cut to an hour") << QByteArray("86400") << 3600;
}

void CoverArtTest::catalogueRestsForRetryAfter()
{
    using namespace std::chrono;
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, restSeconds);
    PacedCatalogue catalogue;
    // Only the first search gets the 503; every later one gets the default answer with release
    // "mb-1".
    catalogue.searchAnswers = {
        TestHttpResponse::json("{}", 503).withHeader("Retry-After", retryAfter)};
    RadioMetadataClient client(catalogue.config());
    ClockedLog log(*catalogue.clock);
    const NowPlaying one("One", "Artist", ""), two("Two", "Artist", "");

    // The 503 sends the lookup on to the cover service.
    QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(one))), catalogue.fromCoverService());
    QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), 1);
    const QString resting = "[cover-art] release catalogue answered http 503: resting until " +
                            restUntil(seconds(restSeconds)) + " (Retry-After " +
                            QString::number(restSeconds) +
                            " s); covers come from the station's cover service meanwhile";
    QCOMPARE(log.linesStartingWith("[cover-art] release catalogue"), QStringList{resting});

    // Until Retry-After has passed, the catalogue is not asked; the cover service is.
    catalogue.clock->advance(seconds(restSeconds) - 1ms);
    QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(two))), catalogue.fromCoverService());
    QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), 1);
    QCOMPARE(catalogue.server.requestsTo(coverService).size(), 2);

    // At exactly the end of the rest the catalogue is asked again and its release wins, so the
    // cover service count stays at 2.
    catalogue.clock->advance(1ms);
    QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(two))), catalogue.fromCatalogue());
    QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), 2);
    QCOMPARE(catalogue.server.requestsTo(coverService).size(), 2);
    // The rest is logged once, when it begins; skipped searches during it add no further lines.
    QCOMPARE(log.linesStartingWith("[cover-art] release catalogue").size(), 1);
}

// 429 without Retry-After: 2 s, doubling with each one in a row, up to 10 minutes; an answer
// that works starts again at 2 s.
void CoverArtTest::backOffDoublesUpToTheCapAndResets()
{
    using namespace std::chrono;
    PacedCatalogue catalogue;
    // 429s in a row double the rest from 2 s up to the cap of 600 s, which the last two 429s stay
    // at; then one good answer, then a 429 that must start again at 2 s.
    const QList<int> rests{2, 4, 8, 16, 32, 64, 128, 256, 512, 600, 600};
    for (qsizetype i = 0; i < rests.size(); ++i)
        catalogue.searchAnswers.append(TestHttpResponse::statusOnly(429));
    catalogue.searchAnswers.append(TestHttpResponse::json(R"({"releases":[]})"));
    catalogue.searchAnswers.append(TestHttpResponse::statusOnly(429));
    RadioMetadataClient client(catalogue.config());
    ClockedLog log(*catalogue.clock);
    const NowPlaying song("Song", "Artist", "");
    qsizetype searches = 0;

    // One lookup that the catalogue answers; one just before the rest ends, which it skips.
    const auto restsFor = [&](seconds rest) {
        QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(song))),
                 catalogue.fromCoverService());
        QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), ++searches);
        catalogue.clock->advance(rest - 1ms);
        QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(song))),
                 catalogue.fromCoverService());
        QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), searches);
        catalogue.clock->advance(1ms);
    };
    for (const int rest : rests) {
        restsFor(seconds(rest));
        // A failed QCOMPARE inside the lambda returns only from the lambda, so the test checks for
        // a failure itself and stops.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(song))), catalogue.fromCoverService());
    QCOMPARE(catalogue.server.requestsTo(musicBrainz).size(), ++searches);
    // The good answer starts no rest, so only the spacing is left; without this step the next
    // search would sit waiting on the manual clock, which nothing advances during awaitOutcome.
    catalogue.clock->advance(1100ms); // the spacing
    restsFor(2s);
    if (QTest::currentTestFailed())
        return;

    QStringList logged;
    for (const QString &line :
         log.linesStartingWith("[cover-art] release catalogue answered http 429"))
        logged.append(line.section(u'(', 1).section(u')', 0, 0));
    QStringList expected;
    // The eleven back-offs in order, then 2 s again after the good answer reset it.
    for (const int rest : rests + QList<int>{2})
        expected.append("back-off " + QString::number(rest) + " s");
    QCOMPARE(logged, expected);
}

void CoverArtTest::waitingSearchEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("kind"); // -1: cancelled
    QTest::newRow("lookup cancelled") << "cancel" << -1;
    QTest::newRow("time limit passes") << "wait" << int(RadioCoreException::Kind::timeout);
    QTest::newRow("client closed") << "close" << int(RadioCoreException::Kind::transport);
}

// A search waiting for its turn (here its track's delay, longer than the time limit) ends with
// its lookup, and no request goes out for it.
void CoverArtTest::waitingSearchEnds()
{
    using namespace std::chrono;
    QFETCH(QString, how);
    QFETCH(int, kind);
    PacedCatalogue catalogue;
    // 12 s is longer than the time limit, so the only search stays waiting for its track's delay
    // for the whole test.
    catalogue.trackChangeDelays = {12s};
    RadioMetadataClient client(catalogue.config());
    ClockedLog log(*catalogue.clock);

    QFuture<std::optional<CoverArt>> lookup = client.fetchCoverArt(NowPlaying("One", "Artist", ""));
    // The lookup ends in one of three ways while its search still waits: cancelled by the caller,
    // past the time limit after 10 s of manual time, or failing when the client is closed.
    if (how == "cancel")
        lookup.cancel();
    else if (how == "wait")
        catalogue.clock->advance(10s);
    else
        client.close();
    const auto outcome = awaitOutcome(lookup, 15000);
    QVERIFY(outcome.finished);
    if (kind < 0) {
        QVERIFY(outcome.cancelled);
    } else {
        RadioCoreException::Kind failed{};
        QVERIFY2(!failureText(outcome.error, &failed).isEmpty(), "did not fail");
        QCOMPARE(int(failed), kind);
    }
    // Moving past the 12 s delay would have released the waiting search; no request line proves it
    // left the queue with its lookup.
    catalogue.clock->advance(20s);
    QCOMPARE(log.searchesSent(), 0);
    // The closed client gets no second lookup.
    if (how == "close")
        return;

    // Nothing is left in the queue: the next track's search goes at once.
    QCOMPARE(foundImage(awaitOutcome(client.fetchCoverArt(NowPlaying("Two", "Artist", "")))),
             catalogue.fromCatalogue());
    QCOMPARE(log.timesOf("[cover-art] musicbrainz-request "),
             QList<milliseconds>{catalogue.clock->now()});
    QVERIFY(catalogue.server.requestsTo(coverService).isEmpty());
}

// Builds a main() with a QCoreApplication (no GUI) that runs every slot of CoverArtTest; the moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(CoverArtTest)
#include "tst_cover_art.moc"
