#pragma once

#include "ui/picture_texture.h"

#include "ui/cover_fetch.h"

#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QPainter;
class QSvgRenderer;

namespace orvo {

// The record's grooves: 32 thin rings from 0.18 to 0.831 of the radius, lighter and darker in
// turn. The picture never changes; the record turns it.
struct VinylGroovePainter
{
    static void paint(QPainter &painter, const QRectF &area);
};

// Everything of the record that turns, painted once into one picture that the scene graph then
// rotates: the face (the cover, or a dark face when there is none or it fails to load), the
// grooves, the sheen and the yellow label with the black station logo and its shadow. It repaints
// only when its size or its cover changes. The picture is shown as a filtered texture, so that
// it turns smoothly on the software renderer too.
class VinylDisc : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl coverUrl READ coverUrl WRITE setCoverUrl NOTIFY coverUrlChanged FINAL)
    Q_PROPERTY(CoverStatus coverStatus READ coverStatus NOTIFY coverStatusChanged FINAL)

public:
    enum class CoverStatus { None, Loading, Ready, Failed };
    Q_ENUM(CoverStatus)

    // Covers are small pictures; a body larger than this is not read.
    static constexpr qint64 maxCoverBytes = CoverFetch::maxBytes;

    explicit VinylDisc(QQuickItem *parent = nullptr);
    ~VinylDisc() override;

    QUrl coverUrl() const { return _coverUrl; }
    void setCoverUrl(const QUrl &url);
    CoverStatus coverStatus() const { return _coverStatus; }

    // Paints the disc into the square of the shorter side of `area`.
    void paint(QPainter &painter, const QRectF &area);

signals:
    void coverUrlChanged();
    void coverStatusChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    QSGNode *updatePaintNode(QSGNode *node, UpdatePaintNodeData *) override;

private:
    void _loadCover();
    void _setCoverStatus(CoverStatus status);
    void _repaint();
    void _paintFace(QPainter &painter, const QRectF &disc);
    void _paintLabel(QPainter &painter, const QRectF &disc);

    QUrl _coverUrl;
    CoverStatus _coverStatus = CoverStatus::None;
    QImage _cover;
    PictureTexture _picture;
    bool _pictureStale = true;
    CoverFetch *_fetch = new CoverFetch(this);
    std::unique_ptr<QSvgRenderer> _logo;
};

} // namespace orvo
