#include "station_text.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace orvo;

class StationTextTest : public QObject
{
    Q_OBJECT

private slots:
    void clean_data();
    void clean();
};

void StationTextTest::clean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString polish = u"Zażółć gęślą jaźń – Łódź, „Ósemka” 🎵"_s;
    QTest::newRow("Polish text unchanged") << polish << polish;
    const QString family = u"👩\u200d👩\u200d👧 Rodzina"_s;
    QTest::newRow("emoji sequence unchanged") << family << family;
    // The limit is 512 UTF-16 units, so a long run of one letter keeps exactly its first 512
    // letters.
    QTest::newRow("long text") << QString(100000, u'a') << QString(512, u'a');
    QTest::newRow("surrogate pair at the cut")
        << QString(511, u'a') + u"🎵🎵"_s << QString(511, u'a');
    // The e and its combining accent form one grapheme that would end at 513, so the cut falls
    // before the e.
    QTest::newRow("accent at the cut") << QString(511, u'a') + u"e\u0301z"_s << QString(511, u'a');
    // A single grapheme longer than the limit is still cut by code units, keeping the letter and
    // 511 marks.
    QTest::newRow("one grapheme past the limit")
        << u"a"_s + QString(600, QChar(0x301)) << u"a"_s + QString(511, QChar(0x301));
    // Leading blanks are trimmed before the cut, so all 512 kept units are letters.
    QTest::newRow("cut after leading blanks")
        << QString(100, u' ') + QString(600, u'b') << QString(512, u'b');
    // Only the control characters go; the printable "[31m" that followed the escape stays.
    QTest::newRow("C0, DEL and C1 controls")
        << u"A\u0000B\u0001C\u001b[31mD\u007fE\u0080F\u009bG\u009fH"_s << u"ABC[31mDEFGH"_s;
    // CR LF and the adjacent VT and FF each collapse to a single blank.
    QTest::newRow("tab and line breaks become one blank")
        << u"Artist\t-\r\nTitle\u2028Part\u0085Two\u000b\u000cEnd"_s
        << u"Artist - Title Part Two End"_s;
    QTest::newRow("blanks around a break stay") << u"a \n b"_s << u"a  b"_s;
    QTest::newRow("noncharacters") << u"a\ufdd0b\ufdefc\ufffed\uffffe"_s +
                                          QString::fromUcs4(U"\U0001fffe\U0010ffff") + u"f\ufdcf"_s
                                   << u"abcdef\ufdcf"_s;
    QTest::newRow("lone surrogates") << u"a"_s + QChar(0xd800) + u"b"_s + QChar(0xdc00) << u"ab"_s;
    QTest::newRow("trimmed after cleaning") << u"\u202e \u00a0Song\t\n"_s << u"Song"_s;
    for (const char16_t bidi :
         {0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069}) {
        QTest::addRow("bidirectional control U+%04X", unsigned(bidi))
            << u"evil"_s + QChar(bidi) + u"gpj.exe"_s << u"evilgpj.exe"_s;
    }
}

void StationTextTest::clean()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(cleanStationText(text), expected);
}

QTEST_GUILESS_MAIN(StationTextTest)
#include "tst_station_text.moc"
