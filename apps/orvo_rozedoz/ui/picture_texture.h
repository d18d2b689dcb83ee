#pragma once

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

namespace orvo {

// A picture painted once on the UI thread and shown as one texture, redrawn only when the item
// asks for it again: what the items that draw covers and the record share.
class PictureTexture
{
public:
    // A transparent picture of the item's size in device pixels, painted by `paint`; no picture
    // while the item has no size.
    template <typename Paint> void repaint(QQuickItem &item, Paint &&paint)
    {
        const qreal dpr = item.window() ? item.window()->effectiveDevicePixelRatio() : 1.0;
        const QSize pixels(int(std::ceil(item.width() * dpr)), int(std::ceil(item.height() * dpr)));
        _picture = QImage();
        if (!pixels.isEmpty()) {
            _picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            _picture.setDevicePixelRatio(dpr);
            _picture.fill(Qt::transparent);
            QPainter painter(&_picture);
            paint(painter, QRectF(0, 0, item.width(), item.height()));
        }
        _ready = true;
        item.update();
    }

    // Drops what was painted: the item shows nothing until the next repaint.
    void clear(QQuickItem &item)
    {
        _picture = QImage();
        _ready = true;
        item.update();
    }

    // For the item's updatePaintNode, on the render thread while the UI thread waits.
    QSGNode *updateNode(QQuickItem &item, QSGNode *node)
    {
        auto *image = static_cast<QSGImageNode *>(node);
        if (_ready) {
            // A new picture gets a new node, which owns its texture and frees it with itself.
            _ready = false;
            delete image;
            image = nullptr;
            if (!_picture.isNull()) {
                image = item.window()->createImageNode();
                image->setOwnsTexture(true);
                image->setFiltering(QSGTexture::Linear);
                image->setTexture(item.window()->createTextureFromImage(_picture));
            }
            _picture = QImage();
        }
        if (image)
            image->setRect(item.boundingRect());
        return image;
    }

private:
    QImage _picture; // painted, waiting to become the texture
    bool _ready = false;
};

} // namespace orvo
