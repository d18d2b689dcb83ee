#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace orvo {

class NowPlaying;

// The address of a cover image found for a track. Immutable.
class CoverArt
{
    Q_GADGET
    Q_PROPERTY(QUrl imageUrl READ imageUrl CONSTANT FINAL)

public:
    CoverArt() = default;
    explicit CoverArt(QUrl imageUrl) : _imageUrl(std::move(imageUrl)) {}

    const QUrl &imageUrl() const { return _imageUrl; }

    friend bool operator==(const CoverArt &a, const CoverArt &b)
    {
        return a._imageUrl == b._imageUrl;
    }

private:
    QUrl _imageUrl;
};

// Helpers of the cover-art lookup (RadioMetadataClient::fetchCoverArt). Pure functions.

// First "/" to ",", parenthesised parts removed with the blanks around them, trimmed.
QString _cleanCoverQuery(const QString &text);
// The title without a trailing " - ORVO" (any letter case).
QString _stripStationSuffix(const QString &title);
// The title without the "ORVO Cafe <number>" edition label; none when nothing changes or
// nothing is left.
std::optional<QString> _stripOrvoCafeEdition(const QString &title);
// Backslashes doubled, then double quotes escaped with a backslash.
QString _escapeMusicBrainzQuery(const QString &text);
// White-space runs to one blank, trimmed, cut to 220 UTF-16 units plus "..." when longer.
QString _shorten(const QString &text);

// The cleaned title the lookup starts from (and logs):
// _cleanCoverQuery(_stripStationSuffix(title)).
QString _coverTitle(const NowPlaying &record);
// The titles a lookup tries, in order: the cleaned title, then the one without the edition label.
QStringList _coverTitleCandidates(const NowPlaying &record);

// name=value pairs joined by "&": ASCII letters, digits and "-._~" kept, blank as "+", every other
// character as upper-case %XX of its UTF-8 bytes; an empty value gives the bare name.
QString _formEncode(const QList<std::pair<QString, QString>> &parameters);
// artist:"A" AND release:"T", or artist:"A" alone for an empty title; both escaped.
QString _musicBrainzQuery(const QString &artist, const QString &title);
// origin + "/release/" + the id percent-encoded (so it stays one path segment) + "/front-500".
QUrl _coverArtArchiveImageUrl(const QString &origin, const QString &releaseId);

// Integer-like cover-service numbers: integers as they are, floating point cut toward zero,
// texts parsed as integers; anything else (and an unparsable text) is missing.
std::optional<qint64> _integerLike(const QJsonValue &value);

struct CoverServiceChoice
{
    int groupIndex = 0;
    qint64 width = 0;
    double deviation = 0;
    QString path; // element 0 followed by element 1
};
// The image the cover service's answer offers: in the first group that has a usable entry, the
// one closest to square, the widest on a tie, the earliest on a full tie.
// Throws TypeException for a path element that is neither text nor null.
std::optional<CoverServiceChoice> _chooseCoverServiceImage(const QJsonArray &groups);

struct MusicBrainzRelease
{
    QString id;
    std::optional<QString> title;
};
// The first release object with a usable id (not empty, not "." or ".."), in the service's order.
// Throws TypeException for an id or title that is neither text nor null.
std::optional<MusicBrainzRelease> _chooseMusicBrainzRelease(const QJsonArray &releases);

} // namespace orvo

Q_DECLARE_METATYPE(orvo::CoverArt)
