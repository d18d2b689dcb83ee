#pragma once

#include <QImage>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace orvo {

// Fetches one cover picture for a drawn item, with the item's QML engine's network manager (so
// the request carries the program's User-Agent), and decodes it. A body larger than
// `maxBytes` is not read; a decoded picture larger than `maxSide` is scaled down. A new fetch
// or `abort` drops the one in progress without a signal. Decoded pictures are kept for every
// fetch of the process, within `cacheBytes`: a picture already kept is `loaded` at once, inside
// `fetch`, so that list rows made again while a list scrolls show their covers in their first
// frame and do not ask the network again.
class CoverFetch : public QObject
{
    Q_OBJECT

public:
    // Covers are small pictures; a body larger than this is not read.
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;
    // Enough for a picture 420 across on a screen of twice the density, with room to spare.
    static constexpr int maxSide = 1024;
    // About fifty covers of 500 × 500.
    static constexpr qsizetype cacheBytes = 48 * 1024 * 1024;

    // `item` is the QML object whose engine's manager is used; outside an engine a plain one.
    explicit CoverFetch(QObject *item);
    ~CoverFetch() override;

    void fetch(const QUrl &url);
    void abort();
    bool isRunning() const { return bool(_reply); }

signals:
    // The decoded picture, premultiplied.
    void loaded(const QImage &image);
    // The request failed, the body was too large or it was no picture.
    void failed();

private:
    QNetworkAccessManager *_network();
    void _finished(QNetworkReply *reply);

    QObject *_item;
    QPointer<QNetworkReply> _reply;
    std::unique_ptr<QNetworkAccessManager> _ownNetwork;
};

} // namespace orvo
