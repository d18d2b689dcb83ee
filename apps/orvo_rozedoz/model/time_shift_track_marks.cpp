// Which track the listener hears behind live: where in the buffered audio each track begins.
#include "model/time_shift.h"

#include "model/player_model.h"

#include "log_categories.h"

#include <QDebug>

namespace orvo {
namespace {
// A stream title and a now-playing report that come this far apart in the audio are taken for
// two events, not one change seen twice.
constexpr double maxTitleLagSeconds = 20;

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
    return QString::number(offset) +
           (exact ? QStringLiteral(" (stream title)") : QStringLiteral(" (report)"));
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

void TimeShift::_beginTrackMarks()
{
    _trackMarks.clear();
    const std::shared_ptr<TimeShiftAudioSource> &source = _model._playback->audioSource();
    _marksSource = source.get();
    if (!source)
        return;
    // What is on air already plays in the first bytes; when it began is not known.
    const CurrentTrack &track = *_model._track;
    TrackMark first;
    first.offset = 0;
    first.record = track.liveNowPlaying();
    first.cover = track.liveCoverArtUrl();
    first.key = track.liveTrackKey();
    first.reportedAtMs = _model._config.nowMs();
    _trackMarks.push_back(first);
    _marksMoved();
    connect(source.get(), &TimeShiftAudioSource::streamTitleChanged, this,
            &TimeShift::_onStreamTitle);
}

void TimeShift::_noteTrackOnAir()
{
    const bool firstReport = !std::exchange(_trackOnAirKnown, true);
    const auto source = _model._playback->audioSource();
    if (!source || source.get() != _marksSource || _trackMarks.empty())
        return;
    _trimTrackMarks();
    const CurrentTrack &track = *_model._track;
    TrackMark &last = _trackMarks.back();
    // The same track again (a cover found later), or the first report after the source opened
    // before any: it says what the first bytes hold.
    if (last.key == track.liveTrackKey() ||
        (firstReport && _trackMarks.size() == 1 && !last.startKnown)) {
        last.record = track.liveNowPlaying();
        last.cover = track.liveCoverArtUrl();
        last.key = track.liveTrackKey();
        return;
    }
    TrackMark mark;
    mark.offset = source->liveEdge();
    mark.record = track.liveNowPlaying();
    mark.cover = track.liveCoverArtUrl();
    mark.key = track.liveTrackKey();
    mark.reportedAtMs = _model._config.nowMs();
    mark.startKnown = true;
    // The stream's own title change since the last track began is exact: the one that names
    // this track, or else (a title the report does not match, such as the station's name) the
    // newest shortly before the report that moved away from the last track.
    const auto &changes = source->titleChanges();
    const double lagBytes =
        _model._playback->currentEndpoint().bitrateKbps() * 1000.0 / 8.0 * maxTitleLagSeconds;
    std::optional<qint64> found;
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (change->offset <= last.offset)
            break;
        if (change->offset > mark.offset)
            continue;
        if (detail::streamTitleNames(change->title, mark.record)) {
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
    qCInfo(lcTimeShift).noquote() << QStringLiteral("track starts at ") +
                                         describeMark(mark.offset, mark.exact) +
                                         QStringLiteral(" track=") +
                                         mark.key.value_or(QStringLiteral("<none>"));
    _trackMarks.push_back(std::move(mark));
    _marksMoved();
}

void TimeShift::_onStreamTitle(qint64 offset, const QString &title)
{
    const TimeShiftAudioSource *source = _model._playback->audioSource().get();
    if (!source || source != _marksSource || _trackMarks.size() < 2)
        return;
    // The report came before the audio reached the change: the stream's title is exact.
    TrackMark &last = _trackMarks.back();
    const double lagBytes =
        _model._playback->currentEndpoint().bitrateKbps() * 1000.0 / 8.0 * maxTitleLagSeconds;
    if (last.exact || offset <= last.offset || double(offset - last.offset) > lagBytes ||
        !detail::streamTitleNames(title, last.record))
        return;
    last.offset = offset;
    last.exact = true;
    qCInfo(lcTimeShift).noquote() << QStringLiteral("track starts at ") +
                                         describeMark(offset, true) + QStringLiteral(" track=") +
                                         last.key.value_or(QStringLiteral("<none>"));
    _notifyIfHeardChanged();
}

void TimeShift::_trimTrackMarks()
{
    const TimeShiftAudioSource *source = _model._playback->audioSource().get();
    if (!source || source != _marksSource)
        return;
    // The newest mark at or before the oldest buffered byte still names what that byte holds.
    const qint64 base = source->oldestOffset();
    const size_t before = _trackMarks.size();
    while (_trackMarks.size() > 1 && _trackMarks[1].offset <= base)
        _trackMarks.erase(_trackMarks.begin());
    // The oldest start left the buffer: its airing can no longer be played again.
    const bool frontReplayable = !_trackMarks.empty() && _trackMarks.front().offset >= base;
    if (_trackMarks.size() != before || std::exchange(_frontReplayable, frontReplayable) != frontReplayable)
        _marksMoved();
}

const TimeShift::TrackMark *TimeShift::heardMark() const
{
    // Playing a past segment: the track at its reader, from the marks kept with it.
    const Playback &playback = *_model._playback;
    if (const auto heard = _model._player->source(); heard && heard != playback.audioSource()) {
        const PastSegment *segment = playback.pastSegmentOf(heard.get());
        if (segment && !segment->marks.empty()) {
            const qint64 playhead =
                heard->readPosition().value_or(heard->requestBase().value_or(0));
            for (auto mark = segment->marks.rbegin(); mark != segment->marks.rend(); ++mark) {
                if (mark->offset <= playhead)
                    return &*mark;
            }
            return &segment->marks.front();
        }
    }
    const TimeShiftAudioSource *source = _model._playback->audioSource().get();
    if (!source || source != _marksSource || _trackMarks.empty() ||
        source->rewindOffsetBytes() <= 0)
        return nullptr;
    const qint64 playhead = source->liveEdge() - source->rewindOffsetBytes();
    for (auto mark = _trackMarks.rbegin(); mark != _trackMarks.rend(); ++mark) {
        if (mark->offset <= playhead)
            return &*mark;
    }
    return &_trackMarks.front();
}

const TimeShift::TrackMark *TimeShift::_restartMark() const
{
    if (const TrackMark *heard = heardMark())
        return heard;
    const TimeShiftAudioSource *source = _model._playback->audioSource().get();
    if (!source || source != _marksSource || _trackMarks.empty())
        return nullptr;
    return &_trackMarks.back();
}

TimeShift::RestartBlock TimeShift::restartBlock() const
{
    const TrackMark *mark = _model._playback->isPlayingOrBuffering() ? _restartMark() : nullptr;
    if (!mark)
        return RestartBlock::Idle;
    if (!mark->record.hasTrack())
        return RestartBlock::NoSong;
    if (!mark->startKnown)
        return RestartBlock::StartUnknown;
    const auto source = _markSource(mark);
    if (!source || mark->offset < source->oldestOffset())
        return RestartBlock::StartGone;
    return RestartBlock::None;
}

std::shared_ptr<TimeShiftAudioSource> TimeShift::_markSource(const TrackMark *mark) const
{
    const Playback &playback = *_model._playback;
    auto within = [mark](const std::vector<TrackMark> &marks) {
        return !marks.empty() && mark >= marks.data() && mark < marks.data() + marks.size();
    };
    if (within(_trackMarks))
        return playback.audioSource();
    for (const PastSegment &segment : playback.pastSegments()) {
        if (within(segment.marks))
            return segment.source;
    }
    return nullptr;
}

void TimeShift::_notifyIfHeardChanged()
{
    _trimTrackMarks();
    // What the listener hears, or whether its start can be played again.
    if (_model._track->_unannounced() || _currentValues() != _announced)
        _model._notify();
}

} // namespace orvo
