#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

namespace orvo {

// What the station's now-playing service says is on air. Immutable; `raw` is the whole JSON
// object as received (values untouched), a private copy.
class NowPlaying
{
    Q_GADGET
    Q_PROPERTY(QString title READ title CONSTANT FINAL)
    Q_PROPERTY(QString artist READ artist CONSTANT FINAL)
    Q_PROPERTY(QString reportedAt READ reportedAt CONSTANT FINAL)
    Q_PROPERTY(bool hasTrack READ hasTrack CONSTANT FINAL)
    Q_PROPERTY(bool isRozedozMeta READ isRozedozMeta CONSTANT FINAL)

public:
    NowPlaying();
    NowPlaying(QString title, QString artist, QString reportedAt, QJsonObject raw = {});

    // Reads "title", "author" and "date_time" (strings or null/absent, cleaned by
    // cleanStationText: trimmed, at most 512 characters, no control or bidirectional characters)
    // and keeps every member in `raw`, untouched. Throws TypeException when one of the three
    // holds another JSON type.
    static NowPlaying fromJson(const QJsonObject &json);

    const QString &title() const { return _title; }
    const QString &artist() const { return _artist; }
    const QString &reportedAt() const { return _reportedAt; }
    const QJsonObject &raw() const { return _raw; }

    // The station naming itself ("radio orvo" in the title, the artist or any raw value).
    bool isRozedozMeta() const { return _isRozedozMeta; }
    // A real track: title and artist present and not station meta.
    bool hasTrack() const;

    friend bool operator==(const NowPlaying &a, const NowPlaying &b)
    {
        return a._title == b._title && a._artist == b._artist && a._reportedAt == b._reportedAt &&
               a._raw == b._raw;
    }

private:
    QString _title;
    QString _artist;
    QString _reportedAt;
    QJsonObject _raw;
    bool _isRozedozMeta = false;
};

// Whether the text, lower-cased (full Unicode, locale-independent), contains "radio orvo".
bool _containsNeedle(const QString &text);
// Strings by _containsNeedle; objects by their values (never their keys) and arrays by their
// elements, recursively; numbers, truth values and null never match.
bool _rawValueContainsNeedle(const QJsonValue &value);

} // namespace orvo

Q_DECLARE_METATYPE(orvo::NowPlaying)
