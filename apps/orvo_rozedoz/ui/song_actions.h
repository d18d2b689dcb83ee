#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orvo {

// What a listener does with a song heard: copy "Artist – Title", or look the song up in the
// release catalogue's search page in the default browser. The catalogue's host is a build
// setting, so nothing from the station decides where the browser goes.
class SongActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SongActions(QObject *parent = nullptr);

    // "Artist – Title"; the one that is there when the other is empty.
    Q_INVOKABLE static QString songText(const QString &artist, const QString &title);
    // Puts the song's text on the clipboard; false when there is nothing to copy.
    Q_INVOKABLE bool copySong(const QString &artist, const QString &title) const;
    // The catalogue's release search for the song.
    Q_INVOKABLE static QUrl lookupUrl(const QString &artist, const QString &title);
    Q_INVOKABLE static QUrl lookupUrl(const QString &origin, const QString &artist, const QString &title);
    // Opens that search in the default browser; false when it could not be opened.
    Q_INVOKABLE bool lookUpSong(const QString &artist, const QString &title) const;
};

} // namespace orvo
