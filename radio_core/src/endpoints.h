#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvo {

enum class StreamFormat
{
    mp3,
    aac
};

enum class StreamQuality
{
    normal,
    high
};

// One stream of the station. Immutable; compared by id.
class RadioEndpoint
{
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT FINAL)
    Q_PROPERTY(QString label READ label CONSTANT FINAL)
    Q_PROPERTY(QUrl url READ url CONSTANT FINAL)
    Q_PROPERTY(int bitrateKbps READ bitrateKbps CONSTANT FINAL)
    Q_PROPERTY(QString shortDescription READ shortDescription CONSTANT FINAL)

public:
    RadioEndpoint() = default;
    RadioEndpoint(QString id, QString label, QUrl url, StreamFormat format, int bitrateKbps);

    const QString &id() const { return _id; }
    const QString &label() const { return _label; }
    const QUrl &url() const { return _url; }
    StreamFormat format() const { return _format; }
    int bitrateKbps() const { return _bitrateKbps; }

    // "MP3 128 kbps", "AAC+ 64 kbps".
    QString shortDescription() const;

    friend bool operator==(const RadioEndpoint &a, const RadioEndpoint &b)
    {
        return a._id == b._id;
    }

private:
    QString _id;
    QString _label;
    QUrl _url;
    StreamFormat _format = StreamFormat::mp3;
    int _bitrateKbps = 0;
};

// The three stream servers, scheme://host[:port] without a path; the catalogue adds the paths.
struct StreamOrigins
{
    StreamOrigins() = default;
    StreamOrigins(QString first, QString second, QString third);

    QString first;  // hosting provider's first server
    QString second; // hosting provider's second server
    QString third;  // station operator's server

    friend bool operator==(const StreamOrigins &, const StreamOrigins &) = default;
};

// The four built-in endpoints, in catalogue order, on the station's stream servers (see
// station.h: the build's, or a station file's).
QList<RadioEndpoint> radioOrvoEndpoints();
// The same catalogue on other servers (tests, local station).
QList<RadioEndpoint> radioOrvoEndpoints(const StreamOrigins &origins);

// The try order for a quality, with the preferred endpoint (if it is in the catalogue) first.
QList<RadioEndpoint> endpointOrder(const std::optional<QString> &preferredId,
                                   StreamQuality quality);
QList<RadioEndpoint> endpointOrder(const std::optional<QString> &preferredId, StreamQuality quality,
                                   const QList<RadioEndpoint> &catalogue);

} // namespace orvo

Q_DECLARE_METATYPE(orvo::RadioEndpoint)
