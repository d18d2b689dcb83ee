// Copying a song and looking it up: the text on the clipboard and the address the browser gets.
#include "ui/song_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

class TestSongActions : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the expected clipboard text. Artist and title are trimmed and joined with " –
    // " only when both are left. A blank part drops out, so " " and "Serwis" give just "Serwis".
    // An empty expected text means nothing is copied.
    void copiesArtistAndTitle_data()
    {
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << u"Małgorzata Żółć"_s << u"Źdźbło w słońcu"_s << u"Małgorzata Żółć – Źdźbło w słońcu"_s;
        QTest::newRow("no artist") << u" "_s << u"Serwis"_s << u"Serwis"_s;
        QTest::newRow("no title") << u"Redakcja "_s << QString() << u"Redakcja"_s;
        QTest::newRow("nothing") << QString() << u"  "_s << QString();
    }
    void copiesArtistAndTitle()
    {
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Putting "before" on the clipboard first lets the next check see that a copy with nothing
        // to say leaves the clipboard as it was.
        QGuiApplication::clipboard()->setText(u"before"_s);
        SongActions actions;
        // copySong is expected to return true exactly when the row expects text, and false for the
        // all-blank row.
        QCOMPARE(actions.copySong(artist, title), !text.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), text.isEmpty() ? u"before"_s : text);
    }

    void lookupAddress_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        // The query is artist and title joined by one space, escaped as %20, followed by the fixed
        // type and method parameters.
        QTest::newRow("words") << u"https://catalogue.example"_s << u"The Quiet Harbour"_s << u"Northern Lights"_s
                               << u"https://catalogue.example/search?query=The%20Quiet%20Harbour%20Northern%20Lights&type=release&method=indexed"_s;
        // Reserved characters belong to the name: "+" is not a space, "&" starts no parameter.
        QTest::newRow("reserved") << u"https://catalogue.example"_s << u"AC+DC"_s << u"Rock & Roll #1?"_s
                                  << u"https://catalogue.example/search?query=AC%2BDC%20Rock%20%26%20Roll%20%231%3F&type=release&method=indexed"_s;
        // With a null title only the artist goes into the query, and its letters are escaped as
        // UTF-8 percent sequences.
        QTest::newRow("polish") << u"https://catalogue.example"_s << u"Żółć"_s << QString()
                                << u"https://catalogue.example/search?query=%C5%BB%C3%B3%C5%82%C4%87&type=release&method=indexed"_s;
        // A blank artist and a null title leave nothing to search for, so the address is empty.
        QTest::newRow("nothing") << u"https://catalogue.example"_s << u" "_s << QString() << QString();
        // An origin that is not an http(s) web address also yields an empty address, even with
        // artist and title set.
        QTest::newRow("not the web") << u"file://"_s << u"A"_s << u"B"_s << QString();
    }
    void lookupAddress()
    {
        QFETCH(QString, origin);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, url);
        // FullyEncoded makes toString return the percent-escaped form, so the rows can be compared
        // byte for byte.
        QCOMPARE(SongActions::lookupUrl(origin, artist, title).toString(QUrl::FullyEncoded), url);
    }
};

// QTEST_MAIN builds the application object that QGuiApplication::clipboard() needs before the
// slots run.
QTEST_MAIN(TestSongActions)
#include "tst_song_actions.moc"
