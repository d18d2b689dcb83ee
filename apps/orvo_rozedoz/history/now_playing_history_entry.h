/*
 * Holds one history row's values for the list and for QML, as read-only properties. Changes go
 * through copies: copyWith replaces the play, cover, reported time or date only where a value is
 * given, and withLiked flips only the liked flag. The list model uses this to hold rows it can
 * compare and replace.
 */
#pragma once

#include "now_playing.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvo {

// One play in the history list on screen. Immutable; changed copies come from copyWith.
class NowPlayingHistoryEntry
{
    // Q_GADGET exposes the properties to QML without making the type a QObject. Each property is
    // CONSTANT because an instance never changes.
    Q_GADGET
    Q_PROPERTY(qint64 id READ id CONSTANT FINAL)
    Q_PROPERTY(QString trackKey READ trackKey CONSTANT FINAL)
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString artist READ artist CONSTANT FINAL)
    Q_PROPERTY(QUrl coverArtUrl READ coverArtUrlOrEmpty CONSTANT FINAL)
    Q_PROPERTY(QString reportedAt READ reportedAt CONSTANT FINAL)
    Q_PROPERTY(QString playedDate READ playedDate CONSTANT FINAL)
    Q_PROPERTY(bool liked READ liked CONSTANT FINAL)
    Q_PROPERTY(qint64 playedAt READ playedAt CONSTANT FINAL)

public:
    NowPlayingHistoryEntry() = default;
    NowPlayingHistoryEntry(qint64 id, QString trackKey, NowPlaying nowPlaying,
                           std::optional<QUrl> coverArtUrl, QString reportedAt, QString playedDate,
                           bool liked, qint64 playedAt)
        : _id(id), _trackKey(std::move(trackKey)), _nowPlaying(std::move(nowPlaying)),
          _coverArtUrl(std::move(coverArtUrl)), _reportedAt(std::move(reportedAt)),
          _playedDate(std::move(playedDate)), _liked(liked), _playedAt(playedAt)
    {
    }

    // A given value replaces its field; a cover address that is none keeps the old one.
    NowPlayingHistoryEntry copyWith(std::optional<NowPlaying> nowPlaying = std::nullopt,
                                    std::optional<QUrl> coverArtUrl = std::nullopt,
                                    std::optional<QString> reportedAt = std::nullopt,
                                    std::optional<QString> playedDate = std::nullopt) const
    {
        NowPlayingHistoryEntry copy = *this;
        if (nowPlaying)
            copy._nowPlaying = std::move(*nowPlaying);
        // The optional is assigned whole, so passing none keeps the old cover, and copyWith has no
        // way to clear one.
        if (coverArtUrl)
            copy._coverArtUrl = std::move(coverArtUrl);
        if (reportedAt)
            copy._reportedAt = std::move(*reportedAt);
        if (playedDate)
            copy._playedDate = std::move(*playedDate);
        return copy;
    }

    // The same play, liked or not: a like changes the flag of every play of its track.
    NowPlayingHistoryEntry withLiked(bool liked) const
    {
        // Every other field, the id included, is kept, so the copy still stands for the same play.
        NowPlayingHistoryEntry copy = *this;
        copy._liked = liked;
        return copy;
    }

    qint64 id() const { return _id; }
    const QString &trackKey() const { return _trackKey; }
    const NowPlaying &nowPlaying() const { return _nowPlaying; }
    QString title() const { return _nowPlaying.title(); }
    QString artist() const { return _nowPlaying.artist(); }
    const std::optional<QUrl> &coverArtUrl() const { return _coverArtUrl; }
    // QML gets an empty QUrl when there is no cover, instead of an optional it cannot read.
    QUrl coverArtUrlOrEmpty() const { return _coverArtUrl.value_or(QUrl()); }
    const QString &reportedAt() const { return _reportedAt; }
    const QString &playedDate() const { return _playedDate; }
    bool liked() const { return _liked; }
    qint64 playedAt() const { return _playedAt; }

private:
    qint64 _id = 0;
    QString _trackKey;
    NowPlaying _nowPlaying;
    std::optional<QUrl> _coverArtUrl;
    QString _reportedAt;
    QString _playedDate;
    bool _liked = false;
    qint64 _playedAt = 0;
};

} // namespace orvo

// The metatype declaration lets entries travel inside QVariant.
Q_DECLARE_METATYPE(orvo::NowPlayingHistoryEntry)
