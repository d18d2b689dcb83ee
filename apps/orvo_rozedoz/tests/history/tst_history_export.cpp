// Exporting the history to a file: CSV, JSON and ListenBrainz listens field by field, the local
// time with its offset across zones and offset changes, the listens' UTC seconds, the liked flag,
// exports limited to a search, and failures that must leave nothing under the chosen name and an
// existing file as it was.
#include "history/song_history_store.h"
#include "history/history_seed.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {

template <typename T> T await(const QFuture<T> &future)
{
    if (!testing::awaitFuture(future, 60000))
        throw std::runtime_error("the history operation did not finish");
    if constexpr (std::is_void_v<T>)
        QFuture<T>(future).waitForFinished(); // rethrows a failure
    else
        return future.result(); // rethrows a failure
}

// The failure of an export that must fail; empty when it succeeded.
QString failureOf(const QFuture<qint64> &future)
{
    try {
        await(future);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

using testing::play;

qint64 utcMs(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void runSql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 30000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(message);
}

// The process's local time zone, as Qt and the C library read it.
using testing::useTimeZone;

} // namespace

class TestHistoryExport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QByteArray _zone;

    QString _database() const { return _dir->filePath(u"history.db"_s); }
    QString _file(const QString &name) const { return _dir->filePath(name); }

private slots:
    void initTestCase() { _zone = qgetenv("TZ"); }
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        useTimeZone("UTC");
    }
    void cleanup() { useTimeZone(_zone.isEmpty() ? QByteArray() : _zone); }

    // Each text goes into artist, title and reportedAt of one play; the files must hold the
    // fields exactly as written here, CSV by RFC 4180 and JSON by its grammar.
    void fieldsAreQuotedAndEscaped()
    {
        const struct
        {
            QString text;
            QByteArray csv;
            QByteArray json;
        } rows[] = {
            {u"Artysta"_s, "Artysta", "\"Artysta\""},
            {u"Earth, Wind & Fire"_s, "\"Earth, Wind & Fire\"", "\"Earth, Wind & Fire\""},
            {u"Say \"Hi\""_s, "\"Say \"\"Hi\"\"\"", "\"Say \\\"Hi\\\"\""},
            {u"\""_s, "\"\"\"\"", "\"\\\"\""},
            {u"Line 1\r\nLine 2"_s, "\"Line 1\r\nLine 2\"", "\"Line 1\\r\\nLine 2\""},
            {u"Cut\nhere"_s, "\"Cut\nhere\"", "\"Cut\\nhere\""},
            {u"Łódź – Zażółć"_s, "Łódź – Zażółć", "\"Łódź – Zażółć\""},
            {u"C:\\Music\ttab\x01"_s, "C:\\Music\ttab\x01", "\"C:\\\\Music\\ttab\\u0001\""},
            {u"  padded  "_s, "  padded  ", "\"  padded  \""},
            {QString(), "", "\"\""},
            // What a spreadsheet would take for a formula is kept as text: an apostrophe first,
            // inside the quotes.
            {u"=HYPERLINK(\"http://x\")"_s, "\"'=HYPERLINK(\"\"http://x\"\")\"",
             "\"=HYPERLINK(\\\"http://x\\\")\""},
            {u"+48 600"_s, "\"'+48 600\"", "\"+48 600\""},
            {u"-2+3"_s, "\"'-2+3\"", "\"-2+3\""},
            {u"@SUM(A1)"_s, "\"'@SUM(A1)\"", "\"@SUM(A1)\""},
            {u"\t=1"_s, "\"'\t=1\"", "\"\\t=1\""},
            {u"\r=1"_s, "\"'\r=1\"", "\"\\r=1\""},
            {u"a=1"_s, "a=1", "\"a=1\""},
        };
        SongHistoryStore store(_database());
        const qint64 first = utcMs(u"2026-12-16T18:53:04Z"_s);
        const qint64 count = qint64(std::size(rows));
        for (qint64 i = 0; i < count; ++i)
            await(store.recordPlay(play(rows[i].text, rows[i].text, first + i * 60'000, rows[i].text)));

        QByteArray csv = "time,artist,title,reportedAt,liked\r\n";
        QByteArray json = "[";
        QByteArray listens = "[";
        for (qint64 i = count - 1; i >= 0; --i) { // newest first
            const QByteArray time = QDateTime::fromMSecsSinceEpoch(first + i * 60'000, Qt::UTC)
                                        .toString(u"yyyy-MM-ddTHH:mm:ss+00:00"_s)
                                        .toUtf8();
            const auto &row = rows[i];
            csv += time + ',' + row.csv + ',' + row.csv + ',' + row.csv + ",false\r\n";
            json += (i == count - 1 ? "\n" : ",\n") + ("{\"time\":\"" + time + "\",\"artist\":" + row.json +
                                                        ",\"title\":" + row.json + ",\"reportedAt\":" +
                                                        row.json + ",\"liked\":false}");
            listens += (i == count - 1 ? "\n" : ",\n") +
                       ("{\"listened_at\":" + QByteArray::number((first + i * 60'000) / 1000) +
                        ",\"track_metadata\":{\"artist_name\":" + row.json +
                        ",\"track_name\":" + row.json + "}}");
        }
        json += "\n]\n";
        listens += "\n]\n";

        QCOMPARE(await(store.exportPlays(_file(u"plays.csv"_s), HistoryExportFormat::csv)), count);
        QCOMPARE(readAll(_file(u"plays.csv"_s)), csv);
        QCOMPARE(await(store.exportPlays(_file(u"plays.json"_s), HistoryExportFormat::json)), count);
        QCOMPARE(readAll(_file(u"plays.json"_s)), json);
        QCOMPARE(await(store.exportPlays(_file(u"listens.json"_s), HistoryExportFormat::listenBrainz)),
                 count);
        QCOMPARE(readAll(_file(u"listens.json"_s)), listens);

        // And a JSON reader gets the texts back.
        QJsonParseError error;
        const QJsonArray parsed = QJsonDocument::fromJson(json, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(qint64(parsed.size()), count);
        for (qint64 i = 0; i < count; ++i) {
            const QJsonObject object = parsed.at(count - 1 - i).toObject();
            QCOMPARE(object.value(u"artist"_s).toString(), rows[i].text);
            QCOMPARE(object.value(u"reportedAt"_s).toString(), rows[i].text);
            QCOMPARE(object.value(u"liked"_s), QJsonValue(false));
        }
    }

    // No plays: the header alone, an empty array.
    void emptyHistory()
    {
        SongHistoryStore store(_database());
        QCOMPARE(await(store.exportPlays(_file(u"none.csv"_s), HistoryExportFormat::csv)), qint64(0));
        QCOMPARE(readAll(_file(u"none.csv"_s)), QByteArray("time,artist,title,reportedAt,liked\r\n"));
        QCOMPARE(await(store.exportPlays(_file(u"none.json"_s), HistoryExportFormat::json)), qint64(0));
        QCOMPARE(readAll(_file(u"none.json"_s)), QByteArray("[]\n"));
        QCOMPARE(await(store.exportPlays(_file(u"none.lb.json"_s), HistoryExportFormat::listenBrainz)),
                 qint64(0));
        QCOMPARE(readAll(_file(u"none.lb.json"_s)), QByteArray("[]\n"));
    }

    // ListenBrainz counts whole seconds since the epoch in UTC: the local zone changes nothing,
    // a fraction of a second is cut off, and an instant before 1970 rounds down.
    void listenedAtIsInWholeUtcSeconds_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<qint64>("listenedAt");
        QTest::newRow("utc") << QByteArray("UTC") << u"2026-12-16T18:53:04.999Z"_s << qint64(1797447184);
        QTest::newRow("warsaw summer") << QByteArray("Europe/Warsaw") << u"2026-07-01T10:00:00.000Z"_s
                                       << qint64(1782900000);
        QTest::newRow("kathmandu") << QByteArray("Asia/Kathmandu") << u"1985-12-31T18:30:00.500Z"_s
                                   << qint64(504901800);
        QTest::newRow("before 1970") << QByteArray("UTC") << u"1969-12-31T23:59:59.500Z"_s << qint64(-1);
    }
    void listenedAtIsInWholeUtcSeconds()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, utc);
        QFETCH(qint64, listenedAt);
        useTimeZone(zone);
        SongHistoryStore store(_database());
        await(store.recordPlay(play(u"Artysta"_s, u"Tytuł"_s, utcMs(utc))));
        QCOMPARE(await(store.exportPlays(_file(u"listens.json"_s), HistoryExportFormat::listenBrainz)),
                 qint64(1));
        QJsonParseError error;
        const QJsonArray listens = QJsonDocument::fromJson(readAll(_file(u"listens.json"_s)), &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(listens.size(), 1);
        const QJsonObject listen = listens.at(0).toObject();
        QCOMPARE(listen.value(u"listened_at"_s).toInteger(-2), listenedAt);
        const QJsonObject track = listen.value(u"track_metadata"_s).toObject();
        QCOMPARE(track.value(u"artist_name"_s).toString(), u"Artysta"_s);
        QCOMPARE(track.value(u"track_name"_s).toString(), u"Tytuł"_s);
    }

    // The local wall-clock time to the second with the offset in force at that instant, in
    // one export per zone: summer and winter time, the hour of a change, a change in the middle
    // of an hour (Kathmandu's 1986 move from +05:30 to +05:45), offsets with minutes and west of
    // Greenwich, a date line, and an instant before 1970.
    void timeCarriesTheLocalOffset()
    {
        const struct
        {
            QByteArray zone;
            QString utc;
            QByteArray local;
        } rows[] = {
            {"Europe/Warsaw", u"2026-12-16T18:53:04.000Z"_s, "2026-12-16T19:53:04+01:00"},
            {"Europe/Warsaw", u"2026-07-01T10:00:00.999Z"_s, "2026-07-01T12:00:00+02:00"},
            {"Europe/Warsaw", u"2026-03-29T00:59:59.000Z"_s, "2026-03-29T01:59:59+01:00"},
            {"Europe/Warsaw", u"2026-03-29T01:00:00.000Z"_s, "2026-03-29T03:00:00+02:00"},
            {"Europe/Warsaw", u"2026-10-25T00:30:00.000Z"_s, "2026-10-25T02:30:00+02:00"},
            {"Europe/Warsaw", u"2026-10-25T01:30:00.000Z"_s, "2026-10-25T02:30:00+01:00"},
            {"Asia/Kathmandu", u"1985-12-31T18:10:00.000Z"_s, "1985-12-31T23:40:00+05:30"},
            {"Asia/Kathmandu", u"1985-12-31T18:29:59.000Z"_s, "1985-12-31T23:59:59+05:30"},
            {"Asia/Kathmandu", u"1985-12-31T18:30:00.000Z"_s, "1986-01-01T00:15:00+05:45"},
            {"Asia/Kathmandu", u"1985-12-31T18:45:00.000Z"_s, "1986-01-01T00:30:00+05:45"},
            {"America/St_Johns", u"2026-01-15T12:00:00.000Z"_s, "2026-01-15T08:30:00-03:30"},
            {"Pacific/Kiritimati", u"2026-12-31T11:00:00.000Z"_s, "2027-01-01T01:00:00+14:00"},
            {"UTC", u"1969-12-31T23:59:59.500Z"_s, "1969-12-31T23:59:59+00:00"},
            {"UTC", u"2026-12-16T18:53:04.000Z"_s, "2026-12-16T18:53:04+00:00"},
        };
        QList<QByteArray> zones;
        for (const auto &row : rows) {
            if (!zones.contains(row.zone))
                zones.append(row.zone);
        }
        for (const QByteArray &zone : zones) {
            useTimeZone(zone);
            QFile::remove(_database());
            SongHistoryStore store(_database());
            QList<std::pair<qint64, QByteArray>> plays;
            for (const auto &row : rows) {
                if (row.zone != zone)
                    continue;
                await(store.recordPlay(play(u"A"_s, row.utc, utcMs(row.utc))));
                plays.append({utcMs(row.utc), row.local});
            }
            std::sort(plays.begin(), plays.end(), std::greater<>()); // newest first
            QList<QByteArray> expected;
            for (const auto &[at, local] : plays)
                expected.append(local);
            const QString path = _file(QString::fromLatin1(zone).replace(u'/', u'_') + u".csv"_s);
            QCOMPARE(await(store.exportPlays(path, HistoryExportFormat::csv)), qint64(expected.size()));
            QList<QByteArray> times;
            for (const QByteArray &line : readAll(path).split('\n').mid(1)) {
                if (!line.isEmpty())
                    times.append(line.left(line.indexOf(',')));
            }
            QCOMPARE(times, expected);
            await(store.close());
        }
    }

    // A like marks every play of its track; a search export holds exactly what the search
    // matches (every match, newest first), with the typed text only ever a value.
    void likedFlagAndSearchScope()
    {
        SongHistoryStore store(_database());
        const qint64 t = utcMs(u"2026-12-16T10:00:00Z"_s);
        await(store.recordPlay(play(u"Kult"_s, u"Love Song"_s, t)));
        await(store.recordPlay(play(u"Perfect"_s, u"Autobiografia"_s, t + 60'000)));
        await(store.recordPlay(play(u"Lovely Band"_s, u"Summer"_s, t + 120'000)));
        await(store.recordPlay(play(u"Kult"_s, u"Love Song"_s, t + 180'000)));
        await(store.setLiked(u"Kult"_s + QChar(u'\0') + u"Love Song"_s, true));
        const qsizetype beyondTheListsLimit = SongHistoryStore::searchLimit + 5;
        for (qsizetype i = 0; i < beyondTheListsLimit; ++i)
            await(store.recordPlay(play(u"Zanzibar"_s, u"Take %1"_s.arg(i), t - (i + 1) * 60'000)));

        const struct
        {
            std::optional<QString> search;
            QStringList expected; // "artist/title/liked", newest first; "..." for the Zanzibar plays
        } rows[] = {
            {std::nullopt,
             {u"Kult/Love Song/true"_s, u"Lovely Band/Summer/false"_s, u"Perfect/Autobiografia/false"_s,
              u"Kult/Love Song/true"_s, u"..."_s}},
            {u"love"_s, {u"Kult/Love Song/true"_s, u"Lovely Band/Summer/false"_s, u"Kult/Love Song/true"_s}},
            {u"kult love"_s, {u"Kult/Love Song/true"_s, u"Kult/Love Song/true"_s}},
            {u"autobio"_s, {u"Perfect/Autobiografia/false"_s}},
            {u"nothing-like-it"_s, {}},
            {u"zanzibar"_s, {u"..."_s}},
            {u"love\" OR \"zanzibar"_s, {}}, // quotes are dropped: one more word that matches nothing
            {u"x'); DROP TABLE history_entries; --"_s, {}},
            // Nothing to match: every play, as the search shows the recent list.
            {u" - "_s,
             {u"Kult/Love Song/true"_s, u"Lovely Band/Summer/false"_s, u"Perfect/Autobiografia/false"_s,
              u"Kult/Love Song/true"_s, u"..."_s}},
        };
        for (const auto &row : rows) {
            const QString label = row.search.value_or(u"<all>"_s);
            const QString path = _file(u"search.json"_s);
            const qint64 written = await(store.exportPlays(path, HistoryExportFormat::json, row.search));
            QStringList got;
            const QJsonArray plays = QJsonDocument::fromJson(readAll(path)).array();
            for (const QJsonValue &value : plays) {
                const QJsonObject object = value.toObject();
                if (object.value(u"artist"_s).toString() == u"Zanzibar"_s) {
                    if (got.isEmpty() || got.last() != u"..."_s)
                        got.append(u"..."_s);
                    continue;
                }
                got.append(u"%1/%2/%3"_s.arg(object.value(u"artist"_s).toString(),
                                             object.value(u"title"_s).toString(),
                                             object.value(u"liked"_s).toBool() ? u"true"_s : u"false"_s));
            }
            QVERIFY2(got == row.expected, qPrintable(label + u": "_s + got.join(u" | "_s)));
            QCOMPARE(written, qint64(plays.size()));
            if (row.expected.contains(u"..."_s)) // all of them, not only the first 100
                QCOMPARE(std::count_if(plays.begin(), plays.end(),
                                       [](const QJsonValue &v) {
                                           return v.toObject().value(u"artist"_s).toString() == u"Zanzibar"_s;
                                       }),
                         beyondTheListsLimit);
        }
        // The same liked flag in CSV.
        await(store.exportPlays(_file(u"liked.csv"_s), HistoryExportFormat::csv, u"autobiografia kult"_s));
        const QList<QByteArray> lines = readAll(_file(u"liked.csv"_s)).split('\n');
        QCOMPARE(lines.size(), 2); // the header and its line end
        await(store.exportPlays(_file(u"liked.csv"_s), HistoryExportFormat::csv, u"kult"_s));
        for (const QByteArray &line : readAll(_file(u"liked.csv"_s)).split('\n').mid(1, 2))
            QVERIFY2(line.endsWith(",Kult,Love Song,,true\r"), line.constData());
        QCOMPARE(await(store.fetchRecent(1)).size(), 1); // the table is still there
    }

    // A failed export leaves nothing under the chosen name, no temporary file beside it, and a
    // file that was there before unchanged. The causes: no such folder, a folder under the
    // name, a folder that cannot be written, a disk that fills up part way (the file size
    // limit), and a stored row that cannot be read part way.
    void failedWriteLeavesNothing()
    {
        const QByteArray old = "the listener's earlier export\r\n";
        const auto plays = [&](int count) {
            runSql(_database(),
                   u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                   "INSERT INTO history_entries "
                   "(track_key, artist, title, reported_at, played_date, played_at) "
                   "SELECT 'A' || char(0) || 'T', 'Artist number ' || i, 'A title long enough to fill', "
                   "'12:00', '', 1700000000000 + i * 60000 FROM n"_s.arg(count));
        };
        const struct
        {
            const char *name;
            QString folder;     // made before the export, under the test's folder
            QString file;       // the chosen name, under the test's folder
            bool existing;      // a file is already there
            std::function<void()> arrange;
            std::function<void()> restore;
        } rows[] = {
            {"no such folder", {}, u"missing/plays.csv"_s, false, {}, {}},
            {"a folder under the name", u"plays.csv"_s, u"plays.csv"_s, false, {}, {}},
            {"read-only folder", u"locked"_s, u"locked/plays.csv"_s, true,
             [&] { QFile::setPermissions(_file(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner); },
             [&] { QFile::setPermissions(_file(u"locked"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }},
            {"disk full part way", u"full"_s, u"full/plays.csv"_s, true,
             [&] {
                 plays(3000);
                 std::signal(SIGXFSZ, SIG_IGN);
                 rlimit limit{};
                 getrlimit(RLIMIT_FSIZE, &limit);
                 limit.rlim_cur = 100 * 1024;
                 setrlimit(RLIMIT_FSIZE, &limit);
             },
             [] {
                 rlimit limit{};
                 getrlimit(RLIMIT_FSIZE, &limit);
                 limit.rlim_cur = limit.rlim_max;
                 setrlimit(RLIMIT_FSIZE, &limit);
             }},
            {"unreadable row part way", u"bad"_s, u"bad/plays.csv"_s, true,
             [&] {
                 // Among the oldest plays, so that much of the file is written before it.
                 plays(3000);
                 runSql(_database(), u"UPDATE history_entries SET artist = x'41' WHERE id = 2"_s);
             },
             {}},
        };
        for (const auto &row : rows) {
            init(); // a fresh folder and database for each
            const QString label = QString::fromLatin1(row.name);
            if (label == u"read-only folder"_s && geteuid() == 0)
                continue; // folder permissions do not bind the superuser
            SongHistoryStore store(_database());
            await(store.recordPlay(play(u"Artysta"_s, u"Piosenka"_s, 1)));
            if (!row.folder.isEmpty())
                QVERIFY(QDir().mkpath(_file(row.folder)));
            const QString target = _file(row.file);
            if (row.existing) {
                QFile file(target);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(old);
            }
            const QString folder = QFileInfo(target).absolutePath();
            const bool folderExisted = QFileInfo::exists(folder);
            const auto entries = [&] { return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); };
            const QStringList before = entries();
            if (row.arrange)
                row.arrange();
            const QString failure = failureOf(store.exportPlays(target, HistoryExportFormat::csv));
            if (row.restore)
                row.restore();
            QVERIFY2(!failure.isEmpty(), qPrintable(label));
            if (!label.startsWith(u"unreadable"_s))
                QVERIFY2(failure.startsWith(u"history export: cannot write "_s + target), qPrintable(failure));
            if (row.existing)
                QCOMPARE(readAll(target), old);
            else if (!row.folder.isEmpty() && row.folder == row.file)
                QVERIFY2(QFileInfo(target).isDir(), qPrintable(label));
            else
                QVERIFY2(!QFileInfo::exists(target), qPrintable(label));
            QVERIFY2(QFileInfo::exists(folder) == folderExisted, qPrintable(label));
            QCOMPARE(entries(), before);
        }
        // Once writing works again, the export replaces the earlier file whole.
        init();
        SongHistoryStore store(_database());
        await(store.fetchRecent(1)); // the schema
        plays(3000);
        const QString target = _file(u"plays.csv"_s);
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        QCOMPARE(await(store.exportPlays(target, HistoryExportFormat::csv)), qint64(3000));
        const QByteArray written = readAll(target);
        QVERIFY(written.startsWith("time,artist,title,reportedAt,liked\r\n"));
        QCOMPARE(written.count("\r\n"), 3001);
        QVERIFY(!written.contains(old));
    }
};

QTEST_GUILESS_MAIN(TestHistoryExport)
#include "tst_history_export.moc"
