// Which track the listener hears behind live: where in the buffered audio each track begins.
#include "model/player_model.h"

#include <QDebug>

namespace orvo {
namespace {
// A stream title and a now-playing report that come this far apart in the audio are taken for
// two events, not one change seen twice.
constexpr double maxTitleLagSeconds = 20;

void log(const QString &line)
{
    qInfo().noquote() << line;
}

// Letters and digits only, without case: stream titles and reports differ in punctuation,
// spacing and station suffixes.
QString foldedWords(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text.toCaseFolded()) {
        if (c.isLetterOrNumber())
            folded.append(c);
    }
    return folded;
}

QString describeMark(qint64 offset, bool exact)
{
    return QString::number(offset) + (exact ? QStringLiteral(" (stream title)") : QStringLiteral(" (report)"));
}
} // namespace

bool detail::streamTitleNames(const QString &streamTitle, const NowPlaying &record)
{
    const QString stream = foldedWords(streamTitle);
    const QString title = foldedWords(record.title());
    if (stream.isEmpty() || title.isEmpty())
        return false;
    if (record.hasTrack())
        return stream.contains(title); // the whole song title, whatever surrounds it
    // A station break or placeholder: only a title that says just what the report says, since
    // songs' titles may carry the station's name too.
    const QString artist = foldedWords(record.artist());
    return stream == title || stream == artist + title || stream == title + artist;
}

const NowPlaying &PlayerModel::nowPlaying() const
{
    const TrackMark *heard = _heardMark();
    return heard ? heard->record : _nowPlaying;
}

const std::optional<QUrl> &PlayerModel::coverArtUrl() const
{
    const TrackMark *heard = _heardMark();
    return heard ? heard->cover : _coverArtUrl;
}

const std::optional<QString> &PlayerModel::currentTrackKey() const
{
    const TrackMark *heard = _heardMark();
    return heard ? heard->key : _currentTrackKey;
}

void PlayerModel::_beginTrackMarks()
{
    _trackMarks.clear();
    _marksSource = _audioSource.get();
    if (!_audioSource)
        return;
    // What is on air already plays in the first bytes; when it began is not known.
    TrackMark first;
    first.offset = 0;
    first.record = _nowPlaying;
    first.cover = _coverArtUrl;
    first.key = _currentTrackKey;
    _trackMarks.push_back(first);
    connect(_audioSource.get(), &TimeShiftAudioSource::streamTitleChanged, this, &PlayerModel::_onStreamTitle);
}

void PlayerModel::_noteTrackOnAir()
{
    const bool firstReport = !std::exchange(_trackOnAirKnown, true);
    const auto source = _audioSource;
    if (!source || source.get() != _marksSource || _trackMarks.empty())
        return;
    _trimTrackMarks();
    TrackMark &last = _trackMarks.back();
    // The same track again (a cover found later), or the first report after the source opened
    // before any: it says what the first bytes hold.
    if (last.key == _currentTrackKey || (firstReport && _trackMarks.size() == 1 && !last.startKnown)) {
        last.record = _nowPlaying;
        last.cover = _coverArtUrl;
        last.key = _currentTrackKey;
        return;
    }
    TrackMark mark;
    mark.offset = source->liveEdge();
    mark.record = _nowPlaying;
    mark.cover = _coverArtUrl;
    mark.key = _currentTrackKey;
    mark.startKnown = true;
    // The stream's own title change since the last track began is exact: the one that names
    // this track, or else (a title the report does not match, such as the station's name) the
    // newest shortly before the report that moved away from the last track.
    const auto &changes = source->titleChanges();
    const double lagBytes = _currentEndpoint.bitrateKbps() * 1000.0 / 8.0 * maxTitleLagSeconds;
    std::optional<qint64> found;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (change->offset <= last.offset)
            break;
        if (change->offset > mark.offset)
            continue;
        if (detail::streamTitleNames(change->title, _nowPlaying)) {
            found = change->offset;
            break;
        }
        if (!found && double(mark.offset - change->offset) <= lagBytes &&
            !detail::streamTitleNames(change->title, last.record))
            found = change->offset;
    }
    if (found) {
        mark.offset = *found;
        mark.exact = true;
    }
    log(QStringLiteral("[timeshift] track starts at ") + describeMark(mark.offset, mark.exact) +
        QStringLiteral(" track=") + mark.key.value_or(QStringLiteral("<none>")));
    _trackMarks.push_back(std::move(mark));
}

void PlayerModel::_onStreamTitle(qint64 offset, const QString &title)
{
    if (!_audioSource || _audioSource.get() != _marksSource || _trackMarks.size() < 2)
        return;
    // The report came before the audio reached the change: the stream's title is exact.
    TrackMark &last = _trackMarks.back();
    const double lagBytes = _currentEndpoint.bitrateKbps() * 1000.0 / 8.0 * maxTitleLagSeconds;
    if (last.exact || offset <= last.offset || double(offset - last.offset) > lagBytes ||
        !detail::streamTitleNames(title, last.record))
        return;
    last.offset = offset;
    last.exact = true;
    log(QStringLiteral("[timeshift] track starts at ") + describeMark(offset, true) +
        QStringLiteral(" track=") + last.key.value_or(QStringLiteral("<none>")));
    _notifyIfHeardChanged();
}

void PlayerModel::_trimTrackMarks()
{
    if (!_audioSource || _audioSource.get() != _marksSource)
        return;
    // The newest mark at or before the oldest buffered byte still names what that byte holds.
    const qint64 base = _audioSource->baseOffset();
    while (_trackMarks.size() > 1 && _trackMarks[1].offset <= base)
        _trackMarks.erase(_trackMarks.begin());
}

const PlayerModel::TrackMark *PlayerModel::_heardMark() const
{
    const TimeShiftAudioSource *source = _audioSource.get();
    if (!source || source != _marksSource || _trackMarks.empty() || source->rewindOffsetBytes() <= 0)
        return nullptr;
    const qint64 playhead = source->liveEdge() - source->rewindOffsetBytes();
    for (auto mark = _trackMarks.rbegin(); mark != _trackMarks.rend(); ++mark) {
        if (mark->offset <= playhead)
            return &*mark;
    }
    return &_trackMarks.front();
}

const PlayerModel::TrackMark *PlayerModel::_restartMark() const
{
    if (const TrackMark *heard = _heardMark())
        return heard;
    if (!_audioSource || _audioSource.get() != _marksSource || _trackMarks.empty())
        return nullptr;
    return &_trackMarks.back();
}

QString PlayerModel::restartSongBlock() const
{
    const TrackMark *mark = isPlayingOrBuffering() ? _restartMark() : nullptr;
    if (!mark)
        return QStringLiteral("idle");
    if (!mark->record.hasTrack())
        return QStringLiteral("noSong");
    if (!mark->startKnown)
        return QStringLiteral("startUnknown");
    if (mark->offset < _audioSource->baseOffset())
        return QStringLiteral("startGone");
    return QString();
}

void PlayerModel::_notifyIfHeardChanged()
{
    _trimTrackMarks();
    if (_currentValues().nowPlaying != _announced.nowPlaying)
        _notify();
}

} // namespace orvo
