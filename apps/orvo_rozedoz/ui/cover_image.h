#pragma once

#include "ui/picture_texture.h"

#include "ui/cover_fetch.h"

#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// A cover picture from the network, filling its item cut to rounded corners: it is scaled to
// cover the whole item and cut to the middle. Nothing is drawn while it loads or when it fails;
// `status` tells the owner when to show something else. The picture is painted once per new
// cover or size (rounded corners need no shader, so the software renderer shows them too). A
// small item keeps the picture only at about the size it shows it, so a long list of thumbnails
// does not hold every cover at full size.
class CoverImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged FINAL)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged FINAL)

public:
    enum class Status { None, Loading, Ready, Failed };
    Q_ENUM(Status)

    explicit CoverImage(QQuickItem *parent = nullptr);
    ~CoverImage() override;

    QUrl source() const { return _source; }
    void setSource(const QUrl &url);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    Status status() const { return _status; }

    // Paints `cover` over `area`, scaled to cover it, cut to corners of `radius`.
    static void paint(QPainter &painter, const QRectF &area, const QImage &cover, qreal radius);

signals:
    void sourceChanged();
    void radiusChanged();
    void statusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    void _load();
    void _setStatus(Status status);
    void _repaint();
    int _neededSide() const;
    void _takeCover(const QImage &image);

    QUrl _source;
    qreal _radius = 0;
    Status _status = Status::None;
    QImage _cover;
    bool _coverReduced = false; // kept smaller than fetched, for the size the item had
    PictureTexture _picture;
    bool _pictureStale = true;
    CoverFetch *_fetch = new CoverFetch(this);
};

} // namespace orvo
