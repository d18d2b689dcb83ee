#include "history/local_offsets.h"
#include "history/song_history_sql.h"

#include <QDate>
#include <QDateTime>
#include <QSaveFile>

#include <limits>
#include <string_view>

// Exporting plays to a file: one statement stepped over the plays, each row formatted and
// written as it comes, into a temporary file that takes the chosen name only when complete.
namespace orvo {

using namespace history_sql;

namespace {

// Bytes gathered before they go to the file.
constexpr qsizetype flushBytes = 64 * 1024;

// A number in decimal, zero-padded to `width` digits.
void appendNumber(QByteArray &out, qint64 value, int width)
{
    if (value < 0) {
        out.append('-');
        value = value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -value;
    }
    char digits[20];
    int length = 0;
    do {
        digits[length++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && length < int(sizeof digits));
    for (int pad = length; pad < width; ++pad)
        out.append('0');
    while (length > 0)
        out.append(digits[--length]);
}

// "2026-12-16T19:53:04+01:00": the local wall-clock time to the second and its offset.
void appendLocalIsoDateTime(QByteArray &out, qint64 ms, LocalOffsets &offsets)
{
    const int offset = offsets.secondsAt(ms);
    const qint64 wall = ms + qint64(offset) * 1000;
    const qint64 days = floorDiv(wall, msPerDay);
    const qint64 secondOfDay = (wall - days * msPerDay) / 1000;
    int year = 0;
    int month = 0;
    int day = 0;
    QDate::fromJulianDay(QDate(1970, 1, 1).toJulianDay() + days).getDate(&year, &month, &day);
    appendNumber(out, year, 4);
    out.append('-');
    appendNumber(out, month, 2);
    out.append('-');
    appendNumber(out, day, 2);
    out.append('T');
    appendNumber(out, secondOfDay / 3600, 2);
    out.append(':');
    appendNumber(out, secondOfDay / 60 % 60, 2);
    out.append(':');
    appendNumber(out, secondOfDay % 60, 2);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    out.append(offset < 0 ? '-' : '+');
    appendNumber(out, minutes / 60, 2);
    out.append(':');
    appendNumber(out, minutes % 60, 2);
}

// RFC 4180: a field holding a comma, a double quote or a line break is enclosed in double
// quotes, and its double quotes are doubled. UTF-8 never uses these bytes inside a character.
// A field that a spreadsheet would run as a formula (one beginning with "=", "+", "-", "@", a
// tab or a carriage return: a station's title is anybody's text) is enclosed too, with an
// apostrophe before its text, so that spreadsheets read it as text.
void appendCsvField(QByteArray &out, std::string_view text)
{
    const bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text.data(), qsizetype(text.size()));
        return;
    }
    out.append('"');
    if (formula)
        out.append('\'');
    for (const char c : text) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void appendJsonString(QByteArray &out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            if (byte < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                out.append(escape, sizeof escape);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// The columns as exportColumns lists them.
enum Column
{
    playedAtColumn,
    artistColumn,
    titleColumn,
    reportedAtColumn,
    likedColumnIndex
};

const std::string exportColumns = "SELECT e.played_at, e.artist, e.title, e.reported_at, " + likedColumn;
const std::string selectAllPlays = exportColumns + fromPlays + newestFirst;
const std::string selectMatchingPlays = exportColumns + fromMatches + newestFirst;

// A text column of the current row, checked as the list's row conversion checks it.
std::string_view textOf(const Statement &statement, int column, const char *name)
{
    if (statement.type(column) != SQLITE_TEXT)
        throw HistoryTypeException(std::string("history row: column ") + name + " is not a text");
    return statement.utf8Text(column);
}

[[noreturn]] void throwWriteError(const QString &path, const QString &reason)
{
    throw HistoryExportException("history export: cannot write " + utf8(path) + ": " + utf8(reason));
}

} // namespace

QFuture<qint64> SongHistoryStore::exportPlays(const QString &filePath, HistoryExportFormat format,
                                              const std::optional<QString> &searchText)
{
    return _enqueue<qint64>([filePath, format, searchText](sqlite3 *db) {
        const QString expression = searchText ? detail::buildFtsQuery(*searchText) : QString();
        const bool matching = !expression.isEmpty();
        Statement statement(db, (matching ? selectMatchingPlays : selectAllPlays).c_str());
        if (matching)
            statement.bind(1, expression); // the typed text reaches SQL only as a bound value

        // Unless committed, the temporary file goes when `file` does: a failure on the way,
        // the database's or the disk's, leaves nothing under the name.
        QSaveFile file(filePath);
        if (!file.open(QIODevice::WriteOnly))
            throwWriteError(filePath, file.errorString());
        QByteArray chunk;
        chunk.reserve(flushBytes + 4096);
        const auto flush = [&] {
            if (file.write(chunk) != chunk.size())
                throwWriteError(filePath, file.errorString());
            chunk.clear();
        };

        const bool csv = format == HistoryExportFormat::csv;
        chunk.append(csv ? "time,artist,title,reportedAt,liked\r\n" : "[");
        LocalOffsets offsets;
        qint64 count = 0;
        while (statement.step()) {
            if (statement.type(playedAtColumn) != SQLITE_INTEGER)
                throw HistoryTypeException("history row: column played_at is not an integer");
            const qint64 playedAt = statement.integer(playedAtColumn);
            const std::string_view artist = textOf(statement, artistColumn, "artist");
            const std::string_view title = textOf(statement, titleColumn, "title");
            const std::string_view reportedAt = textOf(statement, reportedAtColumn, "reported_at");
            const bool liked = statement.integer(likedColumnIndex) == 1;
            switch (format) {
            case HistoryExportFormat::csv:
                appendLocalIsoDateTime(chunk, playedAt, offsets);
                chunk.append(',');
                appendCsvField(chunk, artist);
                chunk.append(',');
                appendCsvField(chunk, title);
                chunk.append(',');
                appendCsvField(chunk, reportedAt);
                chunk.append(liked ? ",true\r\n" : ",false\r\n");
                break;
            case HistoryExportFormat::json:
                chunk.append(count == 0 ? "\n{\"time\":\"" : ",\n{\"time\":\"");
                appendLocalIsoDateTime(chunk, playedAt, offsets);
                chunk.append("\",\"artist\":");
                appendJsonString(chunk, artist);
                chunk.append(",\"title\":");
                appendJsonString(chunk, title);
                chunk.append(",\"reportedAt\":");
                appendJsonString(chunk, reportedAt);
                chunk.append(liked ? ",\"liked\":true}" : ",\"liked\":false}");
                break;
            case HistoryExportFormat::listenBrainz:
                // The service takes whole seconds since the epoch, in UTC.
                chunk.append(count == 0 ? "\n{\"listened_at\":" : ",\n{\"listened_at\":");
                appendNumber(chunk, floorDiv(playedAt, 1000), 1);
                chunk.append(",\"track_metadata\":{\"artist_name\":");
                appendJsonString(chunk, artist);
                chunk.append(",\"track_name\":");
                appendJsonString(chunk, title);
                chunk.append("}}");
                break;
            }
            ++count;
            if (chunk.size() >= flushBytes)
                flush();
        }
        if (!csv)
            chunk.append(count == 0 ? "]\n" : "\n]\n");
        flush();
        if (!file.commit())
            throwWriteError(filePath, file.errorString());
        return count;
    });
}

} // namespace orvo
