#include "history/song_history_sql.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

// Reading plays back: recent plays, word search over the full-text index, liked tracks, and the
// row conversion that checks every column's type.
namespace orvo {

using namespace history_sql;

namespace {

const std::string recordColumns =
    "SELECT e.id, e.track_key, e.artist, e.title, e.reported_at, e.cover_art_url, "
    "e.played_date, e.played_at, " +
    likedColumn;

const std::string selectRecent = recordColumns + fromPlays + newestFirst + "LIMIT ?";

const std::string selectMatches = recordColumns + fromMatches + newestFirst + "LIMIT ?";

const std::string selectById = recordColumns + fromPlays + "WHERE e.id = ?";

// Plays read at most to bound a search; past it, reading every match is the cheaper way.
constexpr qint64 boundScanLimit = 50'000;

QList<SongHistoryRecord> readRecords(Statement &statement)
{
    QList<SongHistoryRecord> records;
    while (statement.step())
        records.append(SongHistoryRecord::fromRow(statement.row()));
    return records;
}

QList<SongHistoryRecord> queryRecent(sqlite3 *db, int limit)
{
    Statement statement(db, selectRecent.c_str());
    statement.bind(1, qint64(std::max(limit, 0)));
    return readRecords(statement);
}

QList<SongHistoryRecord> searchAllMatches(sqlite3 *db, const QString &expression)
{
    Statement statement(db, selectMatches.c_str());
    statement.bind(1, expression);
    statement.bind(2, qint64(SongHistoryStore::searchLimit));
    return readRecords(statement);
}

// The same plays as searchAllMatches, without reading every match of a common word: ordering
// the 50,000 plays of a word by time takes a quarter of a second. Matches come out of the index
// by id, newest id first, and ids mostly follow play times. The oldest play time T among the
// first 100 matches bounds the result (each of them ranks above any play older than T), and the
// lowest id L among all plays at or after T bounds the matches worth reading: reading stops below
// L. Plays stored out of time order only lower L; the result stays exact.
QList<SongHistoryRecord> searchPlays(sqlite3 *db, const QString &expression)
{
    using Rank = std::pair<qint64, qint64>; // played_at, id
    constexpr auto limit = std::size_t(SongHistoryStore::searchLimit);
    std::vector<Rank> best; // a heap whose front is the lowest rank kept
    const auto ranksHigher = [](const Rank &a, const Rank &b) { return a > b; };

    Statement matches(db, "SELECT e.id, e.played_at FROM history_fts f "
                          "JOIN history_entries e ON e.id = f.rowid "
                          "WHERE history_fts MATCH ? ORDER BY f.rowid DESC");
    matches.bind(1, expression);
    std::optional<qint64> lowestId;
    while (matches.step()) {
        if (matches.type(1) != SQLITE_INTEGER)
            return searchAllMatches(db, expression); // let the row conversion report it
        const Rank rank{matches.integer(1), matches.integer(0)};
        if (lowestId && rank.second < *lowestId)
            break;
        if (best.size() < limit || ranksHigher(rank, best.front())) {
            best.push_back(rank);
            std::push_heap(best.begin(), best.end(), ranksHigher);
            if (best.size() > limit) {
                std::pop_heap(best.begin(), best.end(), ranksHigher);
                best.pop_back();
            }
        }
        if (!lowestId && best.size() == limit) {
            Statement playedSince(db, "SELECT id FROM history_entries WHERE played_at >= ? "
                                      "ORDER BY played_at DESC LIMIT ?");
            playedSince.bind(1, best.front().first);
            playedSince.bind(2, boundScanLimit);
            qint64 rows = 0;
            qint64 lowest = std::numeric_limits<qint64>::max();
            while (playedSince.step()) {
                ++rows;
                lowest = std::min(lowest, playedSince.integer(0));
            }
            lowestId = rows < boundScanLimit ? lowest : 0;
        }
    }

    std::sort(best.begin(), best.end(), ranksHigher);
    Statement byId(db, selectById.c_str());
    QList<SongHistoryRecord> records;
    records.reserve(qsizetype(best.size()));
    for (const Rank &rank : best) {
        byId.reset();
        byId.bind(1, rank.second);
        if (byId.step())
            records.append(SongHistoryRecord::fromRow(byId.row()));
    }
    return records;
}

const QVariant &column(const QVariantMap &row, const char *name)
{
    const auto found = row.constFind(QLatin1String(name));
    if (found == row.constEnd())
        throw HistoryTypeException(std::string("history row: no column ") + name);
    return found.value();
}

qint64 integerColumn(const QVariantMap &row, const char *name)
{
    const QVariant &value = column(row, name);
    if (value.typeId() != QMetaType::LongLong)
        throw HistoryTypeException(std::string("history row: column ") + name +
                                   " is not an integer");
    return value.toLongLong();
}

QString textColumn(const QVariantMap &row, const char *name)
{
    const QVariant &value = column(row, name);
    if (value.typeId() != QMetaType::QString)
        throw HistoryTypeException(std::string("history row: column ") + name + " is not a text");
    return value.toString();
}

std::optional<QString> optionalTextColumn(const QVariantMap &row, const char *name)
{
    if (!column(row, name).isValid())
        return std::nullopt;
    return textColumn(row, name);
}

// The characters that start a token for SQLite's unicode61 tokenizer: letters, digits, private use.
bool hasTokenCharacter(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        switch (QChar::category(char32_t(codePoint))) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Other_PrivateUse:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

SongHistoryRecord SongHistoryRecord::fromRow(const QVariantMap &row)
{
    SongHistoryRecord record;
    record.id = integerColumn(row, "id");
    record.trackKey = textColumn(row, "track_key");
    record.artist = textColumn(row, "artist");
    record.title = textColumn(row, "title");
    record.reportedAt = textColumn(row, "reported_at");
    record.coverArtUrl = optionalTextColumn(row, "cover_art_url");
    record.playedDate = optionalTextColumn(row, "played_date").value_or(QString());
    record.playedAt = integerColumn(row, "played_at");
    const QVariant &liked = column(row, "liked");
    if (liked.isValid() && liked.typeId() != QMetaType::LongLong)
        throw HistoryTypeException("history row: column liked is not an integer");
    record.liked = liked.isValid() && liked.toLongLong() == 1;
    return record;
}

QFuture<QList<SongHistoryRecord>> SongHistoryStore::fetchRecent(int limit)
{
    return _enqueue<QList<SongHistoryRecord>>(
        [limit](sqlite3 *db) { return queryRecent(db, limit); });
}

QFuture<QList<SongHistoryRecord>> SongHistoryStore::search(const QString &query)
{
    return _enqueue<QList<SongHistoryRecord>>([query](sqlite3 *db) {
        const QString expression = detail::buildFtsQuery(query);
        if (expression.isEmpty())
            return queryRecent(db, searchLimit);
        return searchPlays(db, expression);
    });
}

QFuture<QSet<QString>> SongHistoryStore::fetchLikedTrackKeys()
{
    return _enqueue<QSet<QString>>([](sqlite3 *db) {
        Statement statement(db, "SELECT track_key FROM liked_tracks");
        QSet<QString> keys;
        while (statement.step())
            keys.insert(statement.value(0).toString());
        return keys;
    });
}

namespace detail {

QString playedDateSearchString(qint64 playedAtMs)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(playedAtMs, Qt::LocalTime).date();
    return QString::asprintf("%04d-%02d-%02d %02d.%02d.%04d", date.year(), date.month(), date.day(),
                             date.day(), date.month(), date.year());
}

QString buildFtsQuery(const QString &query)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = query.trimmed().split(blanks, Qt::SkipEmptyParts);
    QStringList phrases;
    for (QString piece : pieces) {
        piece.remove(u'"');
        // A word of separators only ("-" between artist and title) would be an empty phrase,
        // which matches nothing and would empty the whole result.
        if (!hasTokenCharacter(piece))
            continue;
        // The full-text parser reads the expression only up to a NUL; inside a phrase any
        // separator splits tokens the same way.
        piece.replace(QChar(u'\0'), QChar(u' '));
        phrases.append(u'"' + piece + QStringLiteral("\"*"));
    }
    return phrases.join(QStringLiteral(" AND "));
}

} // namespace detail
} // namespace orvo
