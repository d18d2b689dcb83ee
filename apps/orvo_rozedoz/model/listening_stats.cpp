// The "Your listening" view's figures: requests to the history database and their answers as
// QML reads them.
#include "model/listening_stats.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <utility>

namespace orvo {
namespace {

// Milliseconds in one hour. Every figure handed to QML divides a millisecond total by it, so
// 5,400,000 ms shows as 1.5 hours.
constexpr double msPerHour = 3'600'000.0;

// The only table linking periods to the names QML uses. period() reads it one way and setPeriod()
// the other, so a new period needs just a row here.
constexpr std::array<std::pair<ListeningPeriod, const char *>, 4> periodNames{{
    {ListeningPeriod::week, "week"},
    {ListeningPeriod::month, "month"},
    {ListeningPeriod::year, "year"},
    {ListeningPeriod::all, "all"},
}};

// Builds one map per ranked entry with the keys QML reads. Each map always carries all four keys,
// whatever the entry holds.
QVariantList rankedList(const QList<ListeningStatistics::Ranked> &entries)
{
    QVariantList list;
    for (const ListeningStatistics::Ranked &entry : entries)
        list.append(QVariantMap{{QStringLiteral("artist"), entry.artist},
                                {QStringLiteral("title"), entry.title},
                                {QStringLiteral("plays"), entry.plays},
                                {QStringLiteral("hours"), double(entry.heardMs) / msPerHour}});
    return list;
}

} // namespace

ListeningStats::ListeningStats(PlayerModel &model) : QObject(&model), _model(model) {}

QString ListeningStats::period() const
{
    // Looks through the four rows. If `_period` has no row, the result is an empty string.
    for (const auto &[period, name] : periodNames) {
        if (period == _period)
            return QLatin1String(name);
    }
    return {};
}

QVariantList ListeningStats::days() const
{
    QVariantList list;
    for (const ListeningStatistics::Day &day : _stats.lastDays)
        list.append(QVariantMap{{QStringLiteral("year"), day.date.year()},
                                {QStringLiteral("month"), day.date.month()},
                                {QStringLiteral("day"), day.date.day()},
                                {QStringLiteral("hours"), double(day.heardMs) / msPerHour}});
    return list;
}

double ListeningStats::maxDayHours() const
{
    // Starting from 0 means an empty day list, or days that are all zero, give 0.0 hours.
    qint64 most = 0;
    for (const ListeningStatistics::Day &day : _stats.lastDays)
        most = std::max(most, day.heardMs);
    return double(most) / msPerHour;
}

QVariantList ListeningStats::topArtists() const
{
    return rankedList(_stats.topArtists);
}

QVariantList ListeningStats::topSongs() const
{
    return rankedList(_stats.topSongs);
}

QVariantList ListeningStats::heatMap() const
{
    QVariantList list;
    list.reserve(qsizetype(_stats.heatMapMs.size()));
    for (const qint64 ms : _stats.heatMapMs)
        list.append(double(ms) / msPerHour);
    return list;
}

double ListeningStats::maxHeatHours() const
{
    // Takes the largest heat-map cell and converts it to hours. For example, a cell of 7,200,000
    // ms gives 2.0.
    return double(*std::max_element(_stats.heatMapMs.begin(), _stats.heatMapMs.end())) / msPerHour;
}

QFuture<void> ListeningStats::load()
{
    // Each request gets a new generation number. Only the answer carrying the newest one may
    // replace `_stats`, so a slow answer for an earlier period cannot overwrite figures asked for
    // later.
    const int generation = ++_generation;
    // `_pending` counts requests still out, and loading() is true while it is above zero. The
    // changed() right after this tells QML that loading has begun.
    ++_pending;
    emit changed();
    // Runs after either outcome. It counts the request down and signals only if that request was
    // the newest or the last one out. For example, with requests 1 and 2 out and request 1
    // answering: 1 ≠ 2 and one request is still pending, so nothing is signalled.
    const auto settle = [this, generation] {
        --_pending;
        if (generation == _generation || _pending == 0)
            emit changed();
    };
    return _model.history()
        ->historyStore()
        .fetchListeningStatistics(_period, _model.config().nowMs())
        .then(this,
              [this, generation, settle](const ListeningStatistics &stats) {
                  if (generation == _generation) {
                      _stats = stats;
                      _loaded = true;
                      _failed = false;
                  }
                  settle();
              })
        .onFailed(this, [this, generation, settle] {
            qCWarning(lcHistory).noquote() << QStringLiteral("listening statistics failed: ") +
                                                  describeException(std::current_exception());
            // Only the newest request's failure changes the flags. Whatever `_stats` held before
            // stays readable, even though loaded() becomes false.
            if (generation == _generation) {
                _loaded = false;
                _failed = true;
            }
            settle();
        });
}

QFuture<void> ListeningStats::setPeriod(const QString &period)
{
    for (const auto &[value, name] : periodNames) {
        // Names must match exactly, case included.
        if (period == QLatin1String(name)) {
            _period = value;
            return load();
        }
    }
    // An unknown name changes nothing and emits nothing. A ready future is still returned, so
    // callers can wait on every call the same way.
    return QtFuture::makeReadyFuture();
}

} // namespace orvo
