#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvo {

class CoverFetch;

// A cover picture from the network, filling a square with rounded corners (cut to its middle
// when it is not square), over a plain fill. It looks the same on every scene graph renderer: the
// corners are painted, not masked by a shader. Pictures come through the QML engine's network
// manager (the program's User-Agent), only over HTTP(S), bounded in size, and are kept decoded
// at the size shown, so rows that come and go while a list scrolls do not fetch them again.
class RoundedCover : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged FINAL)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)

public:
    enum class Status { None, Loading, Ready, Failed };
    Q_ENUM(Status)

    // Covers are small pictures; a body larger than this is not read.
    static constexpr qint64 maxCoverBytes = 16 * 1024 * 1024;

    explicit RoundedCover(QQuickItem *parent = nullptr);
    ~RoundedCover() override;

    QUrl source() const { return _source; }
    void setSource(const QUrl &source);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    QColor color() const { return _color; }
    void setColor(const QColor &color);
    Status status() const { return _status; }

    void paint(QPainter *painter) override;

    // Forgets every decoded picture (tests start from a clean slate).
    static void clearCache();

signals:
    void sourceChanged();
    void radiusChanged();
    void colorChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void _load();
    void _fetched(const QByteArray &body, bool ok);
    void _setStatus(Status status);
    int _pixelSide() const;
    QString _cacheKey() const;

    QUrl _source;
    qreal _radius = 0;
    QColor _color = Qt::transparent;
    Status _status = Status::None;
    QImage _picture;       // square, at _pictureSide pixels
    int _pictureSide = 0;
    QPointer<CoverFetch> _fetch;
    QMetaObject::Connection _fetchConnection;
};

} // namespace orvo
