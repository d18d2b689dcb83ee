/*
 * Checks NowPlaying::fromJson and the NowPlaying constructor. It covers trimming and cleaning of
 * the title, artist and reported time, detection of the station marker text anywhere in the JSON
 * values, and whether a record counts as a track. It also checks the type errors for wrong member
 * types and that raw() keeps an independent copy of the input object. Every row parses its JSON
 * through object(), which stops the run on invalid test JSON instead of passing a bad object to
 * the code under test.
 */
#include "now_playing.h"
#include "radio_core_errors.h"

#include <QJsonDocument>
#include <QTest>

using namespace orvo;

namespace {

QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // qFatal ends the whole run, so a typo in a row cannot pass as an empty object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

} // namespace

class NowPlayingTest : public QObject
{
    Q_OBJECT

private slots:
    void fromJson_data();
    void fromJson();
    void wrongMemberTypes_data();
    void wrongMemberTypes();
    void rawIsPrivateCopy();
    void placeholderIsNotATrack();
};

void NowPlayingTest::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("reportedAt");
    QTest::addColumn<bool>("isMeta");
    QTest::addColumn<bool>("hasTrack");

    // As the rows below show, hasTrack needs a non-empty trimmed title and artist and no marker.
    // An absent, null or blank title or artist clears it, and so does the marker.
    QTest::newRow("trimmed")
        << QByteArray(R"({"title":"  Song  ","author":"Artist","date_time":" 12:34 "})") << "Song"
        << "Artist"
        << "12:34" << false << true;
    // Trimming removes Unicode white space such as the no-break space and em space, not only ASCII
    // white space.
    QTest::newRow("unicode white space trimmed")
        << QByteArray("{\"title\":\"\\u00a0Song\\u2003\",\"author\":\"\\tArtist\\n\"}") << "Song"
        << "Artist"
        << "" << false << true;
    QTest::newRow("title absent") << QByteArray(R"({"author":"Artist"})") << ""
                                  << "Artist"
                                  << "" << false << false;
    // A null member counts as absent and gives an empty string, not a type error.
    QTest::newRow("title null") << QByteArray(
                                       R"({"title":null,"author":"Artist","date_time":null})")
                                << ""
                                << "Artist"
                                << "" << false << false;
    QTest::newRow("blank artist") << QByteArray(R"({"title":"Song","author":"   "})") << "Song"
                                  << ""
                                  << "" << false << false;
    // Members other than title, author and date_time may hold any type.
    QTest::newRow("other members of any type")
        << QByteArray(
               R"({"title":"Song","author":"Artist","n":1,"b":true,"z":null,"a":[1,2],"o":{}})")
        << "Song"
        << "Artist"
        << "" << false << true;
    // The marker is matched in any letter case and may sit inside a longer word, but it needs its
    // space; written without the space, or with a hyphen, it does not match.
    QTest::newRow("marker as artist, capitals")
        << QByteArray(R"({"title":"Song","author":"RADIO ORVO"})") << "Song"
        << "RADIO ORVO"
        << "" << true << false;
    QTest::newRow("marker at start of title")
        << QByteArray(R"({"title":"Radio Orvo Morning","author":"A"})") << "Radio Orvo Morning"
        << "A"
        << "" << true << false;
    QTest::newRow("marker inside a word")
        << QByteArray(R"({"title":"superradio orvosong","author":"A"})") << "superradio orvosong"
        << "A"
        << "" << true << false;
    QTest::newRow("no space, no match")
        << QByteArray(R"({"title":"RadioOrvo","author":"radio-orvo"})") << "RadioOrvo"
        << "radio-orvo"
        << "" << false << true;
    // Values are searched at every depth of objects and arrays. The next row shows that keys are
    // never searched.
    QTest::newRow("nested object > array > text")
        << QByteArray(
               R"({"title":"Song","author":"A","x":{"list":[1,null,{"k":"on rAdIo oRvO now"}]}})")
        << "Song"
        << "A"
        << "" << true << false;
    QTest::newRow("marker only in keys")
        << QByteArray(R"({"title":"Song","author":"A","radio orvo":1,"o":{"Radio Orvo":"x"}})")
        << "Song"
        << "A"
        << "" << false << true;
    // The station text is cleaned: the direction override and bell characters are dropped, the
    // newline becomes a space, and the 600-character artist is cut to 512. raw() still holds the
    // original.
    QTest::newRow("station text cleaned, raw untouched")
        << QByteArray(R"({"title":"Song\u202e\u0007 Two\nLines","author":")") +
               QByteArray(600, 'b') + R"(","date_time":"12:00\t"})"
        << "Song Two Lines" << QString(512, u'b') << "12:00" << false << true;
    // A marker in date_time alone is enough to mark the record meta and clear hasTrack.
    QTest::newRow("marker in untrimmed date_time")
        << QByteArray(R"({"title":"S","author":"A","date_time":"radio orvo"})") << "S"
        << "A"
        << "radio orvo" << true << false;
}

void NowPlayingTest::fromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, reportedAt);
    QFETCH(bool, isMeta);
    QFETCH(bool, hasTrack);

    const QJsonObject input = object(json);
    const NowPlaying record = NowPlaying::fromJson(input);
    QCOMPARE(record.title(), title);
    QCOMPARE(record.artist(), artist);
    QCOMPARE(record.reportedAt(), reportedAt);
    QCOMPARE(record.isRozedozMeta(), isMeta);
    QCOMPARE(record.hasTrack(), hasTrack);
    QCOMPARE(record.raw(), input); // untouched, untrimmed
}

void NowPlayingTest::wrongMemberTypes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("number title") << QByteArray(R"({"title":42,"author":"A"})");
    QTest::newRow("object author") << QByteArray(R"({"title":"S","author":{}})");
    QTest::newRow("array date_time") << QByteArray(R"({"title":"S","author":"A","date_time":[]})");
    QTest::newRow("bool title") << QByteArray(R"({"title":true})");
}

void NowPlayingTest::wrongMemberTypes()
{
    QFETCH(QByteArray, json);
    try {
        // A wrong type for title, author or date_time throws TypeException; reaching QFAIL means
        // nothing was thrown.
        NowPlaying::fromJson(object(json));
        QFAIL("no type error");
    } catch (const TypeException &error) {
        QVERIFY(error.toString().startsWith("TypeException: "));
        QVERIFY(!error.toString().contains('\n'));
    }
}

void NowPlayingTest::rawIsPrivateCopy()
{
    QJsonObject input = object(R"({"title":" Song ","author":"A"})");
    const NowPlaying record = NowPlaying::fromJson(input);
    // Changes made after fromJson must not show in raw(), and the added marker value must not
    // clear hasTrack.
    input.insert("title", "changed");
    input.insert("extra", "radio orvo");
    QCOMPARE(record.raw().value("title").toString(), QString(" Song "));
    QVERIFY(!record.raw().contains("extra"));
    QVERIFY(record.hasTrack());
}

void NowPlayingTest::placeholderIsNotATrack()
{
    // The constructor applies the same marker check as fromJson, so an artist holding the marker
    // in mixed case makes the record meta and not a track.
    const NowPlaying placeholder(QString(), "Radio ORVO", QString());
    QVERIFY(placeholder.isRozedozMeta());
    QVERIFY(!placeholder.hasTrack());
    // A record rebuilt from history, untrimmed: emptiness is judged on trimmed values.
    QVERIFY(!NowPlaying("  ", "Artist", "12:00").hasTrack());
    QVERIFY(NowPlaying("Song", "Artist", "12:00").hasTrack());
}

QTEST_GUILESS_MAIN(NowPlayingTest)
#include "tst_now_playing.moc"
