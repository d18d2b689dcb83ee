// The now-playing panel in the window: its texts for what the station reports, the cover it
// shows (never one found for an earlier track), the fallback logo, the like button, and the
// cross-fade between the record and the cover view.
#include "window_fixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace orvo {
struct PlayerModelTestAccess
{
    static QFuture<void> refresh(PlayerModel &model)
    {
        return model._track->_refreshMetadata(u"manual"_s);
    }
    // The station reports another track while the model still holds the cover and the key of
    // the one before.
    static void reportWithoutCover(PlayerModel &model, const NowPlaying &record)
    {
        model._track->_nowPlaying = record;
        model._notify();
    }
    // Playing a source that has buffered nothing yet, with the song on air noted at its first
    // byte; `startKnown`: the song began after the source opened.
    static void playFromTheSongStart(PlayerModel &model, const QUrl &stream, bool startKnown)
    {
        model._playback->_audioSource = TimeShiftAudioSource::create(stream);
        model._timeShift->_beginTrackMarks();
        model._timeShift->_trackMarks.front().startKnown = startKnown;
        model._playback->_status = PlaybackStatus::playing;
        model._notify();
    }
    static void setNoAudioOutput(PlayerModel &model, bool none)
    {
        model._playback->_noAudioOutput = none;
        model._notify();
    }
};
} // namespace orvo

namespace {
constexpr int plainText = 0; // Text.PlainText
const QColor coverRed(220, 20, 30);

QByteArray redCoverPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(coverRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool isCoverRed(QRgb pixel)
{
    return qRed(pixel) > 180 && qGreen(pixel) < 60 && qBlue(pixel) < 70;
}

bool isLogoYellow(QRgb pixel)
{
    return qRed(pixel) > 230 && qGreen(pixel) > 200 && qBlue(pixel) < 60;
}

// How many pixels of `area` (scene coordinates) of the window's picture pass `test`.
int countPixels(const QImage &image, const QRectF &area, bool (*test)(QRgb))
{
    int count = 0;
    const QRect pixels = area.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QImage grab(QQuickWindow &window)
{
    QImage image = window.grabWindow();
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(window.size());
    return image.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class TestNowPlayingPanel : public QObject
{
    Q_OBJECT

    // A window over the fake station, in the wide layout with the cover view.
    static bool startWithCoverView(testing::WindowFixture &ui)
    {
        if (!ui.start())
            return false;
        ui.window().resize(1000, 720);
        if (!testing::awaitFuture(ui.model().setShowVinyl(false)))
            return false;
        return QTest::qWaitFor([&] { return ui.find(u"widePlayer"_s) && ui.find(u"nowPlayingCoverView"_s); });
    }

private slots:
    // Pixels are compared on the software renderer, whose look has to match the OpenGL one.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // The title, the artist line and the like button for what the station reports.
    void textsFollowTheReport()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        const struct
        {
            const char *artist;
            const char *title;
            const char *shownTitle;
            const char *shownArtist; // nullptr: no artist line
            bool likeButton;
        } rows[] = {
            // The starting placeholder: the station names itself.
            {"Radio ORVO", "", "Radio ORVO", nullptr, false},
            {"", "Piosenka", "Piosenka", "In good taste", false},
            {"piosenka", "Piosenka", "Piosenka", nullptr, true},
            {"Artysta", "Piosenka", "Piosenka", "Artysta", true},
            {"<i>y</i>", "<b>x</b>", "<b>x</b>", "<i>y</i>", true},
        };
        for (const auto &row : rows) {
            const QString context = u"artist=%1 title=%2"_s.arg(QString::fromUtf8(row.artist), QString::fromUtf8(row.title));
            ui.onAirArtist = QString::fromUtf8(row.artist);
            ui.onAirTitle = QString::fromUtf8(row.title);
            QVERIFY(testing::awaitFuture(PlayerModelTestAccess::refresh(ui.model())));
            QCOMPARE(ui.model().track()->nowPlaying().title(), ui.onAirTitle);

            auto *title = ui.find(u"nowPlayingTitle"_s);
            auto *artist = ui.find(u"nowPlayingArtist"_s);
            auto *like = ui.find(u"nowPlayingLikeButton"_s);
            QVERIFY(title && artist && like);
            QVERIFY2(title->property("text").toString() == QString::fromUtf8(row.shownTitle), qPrintable(context));
            QVERIFY2(artist->isVisible() == (row.shownArtist != nullptr), qPrintable(context));
            if (row.shownArtist)
                QVERIFY2(artist->property("text").toString() == QString::fromUtf8(row.shownArtist), qPrintable(context));
            QVERIFY2(like->isVisible() == row.likeButton, qPrintable(context));
            QCOMPARE(title->property("textFormat").toInt(), plainText);
            QCOMPARE(artist->property("textFormat").toInt(), plainText);
        }

        // The markup of the last row is drawn as its eight characters, not as one bold "x".
        auto *title = ui.find(u"nowPlayingTitle"_s);
        const double pixelSize = title->property("font").value<QFont>().pixelSize();
        QVERIFY(title->property("contentWidth").toDouble() > 3 * pixelSize);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Without an audio output the panel says so, as plain text, and the line goes once one plays.
    void saysWhenThereIsNoAudioOutput()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *line = ui.find(u"nowPlayingNoOutput"_s);
        QVERIFY(line);
        QVERIFY(!line->isVisible());
        PlayerModelTestAccess::setNoAudioOutput(ui.model(), true);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->property("text").toString(), u"No audio output"_s);
        QCOMPARE(line->property("textFormat").toInt(), plainText);
        PlayerModelTestAccess::setNoAudioOutput(ui.model(), false);
        QTRY_VERIFY(!line->isVisible());
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // The like button likes the track on air and then offers to unlike it.
    void likeButtonTogglesTheLike()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *like = ui.find(u"nowPlayingLikeButton"_s);
        auto *heart = ui.find(u"nowPlayingLikeHeart"_s);
        QVERIFY(like && heart);
        QVERIFY(like->isVisible() && like->isEnabled());
        QCOMPARE(like->property("toolTipText").toString(), u"Like song"_s);
        QCOMPARE(heart->property("filled").toBool(), false);

        QMetaObject::invokeMethod(like, "clicked");
        QTRY_VERIFY(ui.model().isCurrentTrackLiked());
        QTRY_COMPARE(heart->property("filled").toBool(), true);
        QCOMPARE(heart->property("color").value<QColor>(), QColor(0xFF, 0x5C, 0x5C));
        QCOMPARE(like->property("toolTipText").toString(), u"Unlike song"_s);

        QMetaObject::invokeMethod(like, "clicked");
        QTRY_VERIFY(!ui.model().isCurrentTrackLiked());
        QTRY_COMPARE(heart->property("filled").toBool(), false);
    }

    // "Restart this song" is there for a song, and says why when it cannot go back; R and a
    // click ask the model.
    void restartButtonSaysWhyItIsDisabled()
    {
        testing::WindowFixture ui;
        const testing::LogCapture &log = ui.log();
        QVERIFY(ui.start());
        QVERIFY(testing::awaitFuture(PlayerModelTestAccess::refresh(ui.model())));
        auto *slot = ui.find(u"nowPlayingRestartSlot"_s);
        auto *button = ui.find(u"nowPlayingRestartButton"_s);
        QVERIFY(slot && button);
        QVERIFY(slot->isVisible());

        QVERIFY(!button->isEnabled()); // stopped
        QCOMPARE(ui.text(u"nowPlayingRestartSlot"_s),
                 u"Restart this song \u2014 Nothing is buffered while the player is stopped"_s);
        QTest::keyClick(&ui.window(), Qt::Key_R);
        QTRY_COMPARE(log.linesStartingWith(u"[timeshift] restart song unavailable: idle"_s).size(), 1);

        const QUrl stream(ui.serverOrigin() + u"/orvo"_s);
        PlayerModelTestAccess::playFromTheSongStart(ui.model(), stream, false);
        QVERIFY(!button->isEnabled());
        QCOMPARE(ui.text(u"nowPlayingRestartSlot"_s),
                 u"Restart this song \u2014 This song began before the player tuned in"_s);
        QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(u"pl"_s)));
        QTRY_COMPARE(ui.text(u"nowPlayingRestartSlot"_s),
                     u"Od początku tej piosenki \u2014 Ta piosenka zaczęła się przed włączeniem odtwarzacza"_s);

        PlayerModelTestAccess::playFromTheSongStart(ui.model(), stream, true);
        QVERIFY(button->isEnabled());
        QCOMPARE(ui.text(u"nowPlayingRestartSlot"_s), u"Od początku tej piosenki"_s);
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_COMPARE(log.linesStartingWith(u"[timeshift] restart song track=Artysta"_s).size(), 1);

        // A station break is no song: no button.
        ui.onAirArtist = u"Radio ORVO"_s;
        ui.onAirTitle = QString();
        QVERIFY(testing::awaitFuture(PlayerModelTestAccess::refresh(ui.model())));
        QTRY_VERIFY(!slot->isVisible());
    }

    // A song whose start has left the buffer: the reason says how far the buffer reaches, the
    // memory's minute or the length kept on disk, in both languages.
    void restartReasonSaysHowFarTheBufferReaches_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
        QTest::newRow("memory") << 1 << u"The start of this song is more than 60 s back"_s
                                << u"Początek tej piosenki był ponad 60 s temu"_s;
        QTest::newRow("30 min on disk") << 30 << u"The start of this song is more than 30 min back"_s
                                        << u"Początek tej piosenki był ponad 30 min temu"_s;
        QTest::newRow("2 h on disk") << 120 << u"The start of this song is more than 2 h back"_s
                                     << u"Początek tej piosenki był ponad 2 h temu"_s;
    }

    void restartReasonSaysHowFarTheBufferReaches()
    {
        QFETCH(int, minutes);
        QFETCH(QString, english);
        QFETCH(QString, polish);
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        auto *slot = ui.find(u"nowPlayingRestartSlot"_s);
        QVERIFY(slot);
        // From another length first, so that the text has to follow the choice.
        const int before = minutes == 1 ? 120 : 1;
        testing::awaitFuture(ui.model().timeShift()->setKeepBehindLiveMinutes(before));
        QTRY_VERIFY(slot->property("goneReason").toString() != english);
        testing::awaitFuture(ui.model().timeShift()->setKeepBehindLiveMinutes(minutes));
        QTRY_COMPARE(slot->property("goneReason").toString(), english);
        QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(u"pl"_s)));
        QTRY_COMPARE(slot->property("goneReason").toString(), polish);
    }

    // A cover found for the track on air shows; once the station reports the next track, the
    // same cover no longer does, neither in the cover view nor on the record.
    void coverOfAnEarlierTrackIsNotShown()
    {
        testing::WindowFixture ui;
        ui.serveCover(testing::TestHttpResponse::text(redCoverPng(), "image/png"));
        QVERIFY(startWithCoverView(ui));
        QVERIFY(ui.model().track()->coverArtUrl().has_value());
        auto *cover = ui.find(u"nowPlayingCover"_s);
        auto *fallback = ui.find(u"nowPlayingFallbackLogo"_s);
        auto *record = ui.find(u"nowPlayingRecord"_s);
        auto *view = ui.find(u"nowPlayingCoverView"_s);
        QVERIFY(cover && fallback && record && view);
        QTRY_COMPARE(cover->property("status").toInt(), 2); // Ready
        QVERIFY(!fallback->isVisible());
        QCOMPARE(record->property("coverUrl").toUrl(), *ui.model().track()->coverArtUrl());
        QTRY_VERIFY(countPixels(grab(ui.window()), sceneRect(view), isCoverRed) > 0.9 * view->width() * view->height());

        PlayerModelTestAccess::reportWithoutCover(ui.model(), NowPlaying(u"Next"_s, u"Somebody"_s, u"14:09"_s));
        QVERIFY(ui.model().track()->coverArtUrl().has_value()); // still held, but for the track before
        QTRY_COMPARE(ui.find(u"nowPlayingTitle"_s)->property("text").toString(), u"Next"_s);
        QCOMPARE(cover->property("source").toUrl(), QUrl());
        QVERIFY(fallback->isVisible());
        QCOMPARE(record->property("coverUrl").toUrl(), QUrl());
        QTRY_COMPARE(countPixels(grab(ui.window()), sceneRect(view), isCoverRed), 0);
        QTRY_VERIFY(countPixels(grab(ui.window()), sceneRect(view), isLogoYellow) > 100);
    }

    // A cover address that does not give a picture shows the station logo in the cover view.
    void failingCoverShowsTheFallbackLogo()
    {
        testing::WindowFixture ui;
        ui.serveCover(testing::TestHttpResponse::statusOnly(404));
        QVERIFY(startWithCoverView(ui));
        QVERIFY(ui.model().track()->coverArtUrl().has_value());
        auto *cover = ui.find(u"nowPlayingCover"_s);
        auto *fallback = ui.find(u"nowPlayingFallbackLogo"_s);
        auto *view = ui.find(u"nowPlayingCoverView"_s);
        QVERIFY(cover && fallback && view);
        QCOMPARE(cover->property("source").toUrl(), *ui.model().track()->coverArtUrl());
        QTRY_COMPARE(cover->property("status").toInt(), 3); // Failed
        QTRY_VERIFY(fallback->isVisible());
        // The logo, 160 across, in the middle of the square.
        auto *logo = ui.find(u"nowPlayingFallbackLogoImage"_s);
        QVERIFY(logo);
        QCOMPARE(logo->width(), 160.0);
        const QPointF offCentre = sceneRect(logo).center() - sceneRect(view).center();
        QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1, qPrintable(QDebug::toString(offCentre)));
        QTRY_VERIFY(countPixels(grab(ui.window()), sceneRect(logo), isLogoYellow) > 100);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // A tap on the artwork flips the stored vinyl flag; the views cross-fade over 240 ms and the
    // record, once faded out, is hidden so that it stops turning.
    void tapTogglesTheViewWithACrossFade()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().resize(1000, 720);
        QTRY_VERIFY(ui.find(u"widePlayer"_s));
        QVERIFY(ui.model().showVinyl());
        auto *record = ui.find(u"nowPlayingRecord"_s);
        auto *view = ui.find(u"nowPlayingCoverView"_s);
        auto *artwork = ui.find(u"nowPlayingArtwork"_s);
        QVERIFY(record && view && artwork);
        QTRY_VERIFY(artwork->width() > 300);
        QVERIFY(record->isVisible() && !view->isVisible());

        // Every step of the fade, as the record's opacity changes.
        struct Step
        {
            double record, view;
            bool recordVisible, viewVisible;
        };
        QList<Step> steps;
        connect(record, &QQuickItem::opacityChanged, this, [&] {
            steps.append({record->opacity(), view->opacity(), record->isVisible(), view->isVisible()});
        });
        QElapsedTimer fade;
        fade.start();
        const QPoint centre = sceneRect(artwork).center().toPoint();
        QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!ui.model().showVinyl());
        QTRY_VERIFY(!record->isVisible());
        QVERIFY(fade.elapsed() >= 200);
        QCOMPARE(record->property("turning").toBool(), false);
        QVERIFY(view->isVisible());
        QCOMPARE(view->opacity(), 1.0);
        QCOMPARE(record->opacity(), 0.0);
        // Part way through, both show, one fading out as the other fades in.
        const bool crossed = std::any_of(steps.begin(), steps.end(), [](const Step &step) {
            return step.record > 0 && step.record < 1 && step.view > 0 && step.view < 1 &&
                   step.recordVisible && step.viewVisible;
        });
        QVERIFY2(crossed, qPrintable(u"%1 steps"_s.arg(steps.size())));

        QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(ui.model().showVinyl());
        QTRY_VERIFY(record->isVisible());
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(record->opacity(), 1.0);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }
};

QTEST_MAIN(TestNowPlayingPanel)
#include "tst_now_playing_panel.moc"
