// What the user types into the history search field: tried as a jump to a day or a time, and as
// a word search run by the history store against a database of the store's own schema. Any SQL
// error (a full-text expression the query builder made that SQLite refuses) is a finding.
//
// Input: the text, as UTF-8.

#include "fuzz_support.h"
#include "history/history_jump_query.h"
#include "history/song_history_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <ctime>
#include <memory>

using namespace orvo;
using namespace orvo::detail;
using orvo::fuzz::check;

namespace {

std::unique_ptr<QTemporaryDir> folder;
std::unique_ptr<SongHistoryStore> store;
QList<qint64> playedAtMs; // newest first, as the history list holds them

const QDateTime now(QDate(2025, 3, 31), QTime(12, 0), Qt::LocalTime);

SongHistoryStore::PlayValues play(const QString &artist, const QString &title, qint64 playedAt)
{
    SongHistoryStore::PlayValues values;
    values.trackKey = artist + QChar(u'\0') + title;
    values.artist = artist;
    values.title = title;
    values.reportedAt = QDateTime::fromMSecsSinceEpoch(playedAt).toString(u"HH:mm");
    values.playedDate = playedDateSearchString(playedAt);
    values.playedAt = playedAt;
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietLogs();
    // A zone with daylight saving, as the jump queries' tests use.
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    // The database lives in memory where the system offers a memory-backed folder.
    const QString shm = QStringLiteral("/dev/shm");
    folder = std::make_unique<QTemporaryDir>(
        (QDir(shm).exists() ? shm : QDir::tempPath()) + QStringLiteral("/orvo-fuzz-XXXXXX"));
    check(folder->isValid(), "temporary folder", folder->errorString());
    store = std::make_unique<SongHistoryStore>(folder->filePath(QStringLiteral("history.db")));

    // More plays of one word than a search answers, so the search's bounded scan runs too.
    const QStringList titles{QStringLiteral("Arahja"), QStringLiteral("Polska"),
                             QStringLiteral("Zażółć gęślą jaźń"), QStringLiteral("Rock 'n' Roll"),
                             QStringLiteral("Dancing Queen (Live)"), QStringLiteral("ORVO Cafe 12")};
    const qint64 start = now.addDays(-3).toMSecsSinceEpoch();
    for (int i = 0; i < 160; ++i) {
        const qint64 at = start + qint64(i) * 7 * 60 * 1000;
        store->recordPlay(play(i % 3 ? QStringLiteral("Kult") : QStringLiteral("ABBA"),
                               titles.at(i % titles.size()), at))
            .waitForFinished();
        playedAtMs.prepend(at);
    }
    store->setLiked(QStringLiteral("Kult") + QChar(u'\0') + QStringLiteral("Polska"), true)
        .waitForFinished();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));

    // The jump queries, whole and piece by piece.
    const QString lowered = text.trimmed().toLower();
    (void)parseRelativeDayQuery(lowered);
    (void)parseTimeQuery(lowered);
    if (const auto moment = parseDateQuery(lowered, now))
        check(moment->isValid(), "a date query gives a valid moment", text);
    if (const auto moment = parseDateTimeQuery(lowered, now))
        check(moment->isValid(), "a date-time query gives a valid moment", text);
    const std::optional<HistoryQueryTarget> target = parseHistoryJumpQuery(text, now);
    const HistoryQueryMode mode = historyQueryModeFor(target, text.trimmed());
    if (target) {
        check(target->moment.isValid(), "a jump target is a valid moment", text);
        check(mode == HistoryQueryMode::time || mode == HistoryQueryMode::date,
              "a jump target is a time or a date", text);
        const std::optional<qsizetype> index =
            findHistoryTimeTargetIndex(playedAtMs, target->moment, target->kind);
        check(!index || (*index >= 0 && *index < playedAtMs.size()), "a found play is in the list",
              text);
    }

    // The word search, through the store as the history panel runs it.
    const QString expression = buildFtsQuery(text);
    QList<SongHistoryRecord> found;
    try {
        found = store->search(text).result();
    } catch (const std::exception &error) {
        fuzz::fail("history search failed",
                   QString::fromUtf8(error.what()) + QStringLiteral(" | expression: ") + expression);
    }
    check(found.size() <= SongHistoryStore::searchLimit, "a search answers at most its limit");
    for (qsizetype i = 1; i < found.size(); ++i) {
        const SongHistoryRecord &a = found.at(i - 1);
        const SongHistoryRecord &b = found.at(i);
        check(a.playedAt > b.playedAt || (a.playedAt == b.playedAt && a.id > b.id),
              "search results are newest first", text);
    }
    return 0;
}
