/*
 * Builds the text and the search address for a song from its artist and title. songText joins the
 * trimmed names, copySong puts that text on the clipboard, and lookUpSong opens in the default
 * browser the address built by lookupUrl, whose short overload takes its origin from
 * currentStation().
 */
#include "ui/song_actions.h"

#include "station.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

namespace orvo {

SongActions::SongActions(QObject *parent)
    : QObject(parent)
{
}

QString SongActions::songText(const QString &artist, const QString &title)
{
    const QString a = artist.trimmed();
    const QString t = title.trimmed();
    // When either side is empty the other is returned alone, so ("  ", "Song") gives "Song", and
    // two empty names give an empty string.
    if (a.isEmpty() || t.isEmpty())
        return a.isEmpty() ? t : a;
    return a + QStringLiteral(" – ") + t;
}

bool SongActions::copySong(const QString &artist, const QString &title) const
{
    const QString text = songText(artist, title);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (text.isEmpty() || !clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

QUrl SongActions::lookupUrl(const QString &artist, const QString &title)
{
    return lookupUrl(currentStation().musicBrainzOrigin, artist, title);
}

QUrl SongActions::lookupUrl(const QString &origin, const QString &artist, const QString &title)
{
    // Trimmed after joining, so a missing artist or title leaves no stray space.
    const QString words = (artist.trimmed() + u' ' + title.trimmed()).trimmed();
    QUrl url(origin + QStringLiteral("/search"));
    // No words, a malformed origin or a scheme other than HTTP(S) yields an empty URL, which
    // lookUpSong reports as false without opening anything.
    if (words.isEmpty() || !url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return {};
    // Every reserved character encoded: a "+" or "&" in a name is part of the name.
    url.setQuery(QStringLiteral("query=") + QString::fromLatin1(QUrl::toPercentEncoding(words)) +
                     QStringLiteral("&type=release&method=indexed"),
                 QUrl::StrictMode);
    // For artist "A&B" and title "C+D" the query begins query=A%26B%20C%2BD.
    return url;
}

bool SongActions::lookUpSong(const QString &artist, const QString &title) const
{
    const QUrl url = lookupUrl(artist, title);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace orvo
