// The title bar's texts, numbers and enabled rules, read from the live window.
#include "window_fixture.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

// This makes the QML module's types available to the window that the fixture loads.
Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// This returns the item's centre in scene coordinates, the point mouseClick on the window expects.
// For example, a 40×20 item placed at scene (100,10) gives (120,20).
QPointF centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}
} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT
private slots:
    // Every text of the bar in both languages, following the model and the settings flag.
    void textsInBothLanguages()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        // The normal-quality source is the test server's origin plus "/orvo". The high-quality row
        // below expects "/radioorvo" instead.
        const QString url = ui.serverOrigin() + u"/orvo"_s;

        struct Language
        {
            QString mode;
            QString liveEdge, behindLive, knob, quality, qualityHigh;
            QString set, openSettings, closeSettings, min, minimize, max, maximize, off, quit;
            QString play, qualityWord, qualityCaption;
        };
        const Language languages[] = {
            {u"en"_s, u"Live edge"_s, u"30s behind live"_s, u"Volume, current level 70%"_s,
             u"Normal quality\nStream: TOVANI 128\nSource: "_s + url + u"\nStatus: Ready 30s behind live"_s,
             u"High quality\nStream: ORVO HQ 320\nSource: "_s + ui.serverOrigin() +
                 u"/radioorvo\nStatus: Ready 30s behind live"_s,
             u"SET"_s, u"Open settings"_s, u"Close settings"_s, u"MIN"_s, u"Minimize"_s, u"MAX"_s,
             u"Maximize"_s, u"OFF"_s, u"Quit"_s, u"Play stream"_s, u"NRML"_s, u"QLTY"_s},
            {u"pl"_s, u"Na żywo"_s, u"30s za live"_s, u"Głośność, aktualnie 70%"_s,
             u"Normalna jakość\nStream: TOVANI 128\nŹródło: "_s + url + u"\nStatus: Gotowe 30s za live"_s,
             u"Wysoka jakość\nStream: ORVO HQ 320\nŹródło: "_s + ui.serverOrigin() +
                 u"/radioorvo\nStatus: Gotowe 30s za live"_s,
             u"UST"_s, u"Otwórz ustawienia"_s, u"Zamknij ustawienia"_s, u"MIN"_s, u"Minimalizuj"_s,
             u"MAKS"_s, u"Maksymalizuj"_s, u"WYŁ"_s, u"Wyjdź"_s, u"Odtwórz stream"_s, u"NORM"_s,
             u"JAKOŚĆ"_s},
        };
        // Each language sets the mode and then waits with QTRY for the application's locale to
        // follow, so every text below is read after retranslation.
        for (const Language &language : languages) {
            QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(language.mode)));
            QTRY_COMPARE(ui.app().localeName(), language.mode);

            // With delay 0 and the flag set, the gauge reads as the live edge with label "0S".
            // Delay 30 with the flag cleared reads "30s behind live", and that delay stays in
            // place for the quality tooltip's status line.
            QVERIFY(testing::awaitFuture(ui.model().setRewindDelaySeconds(0, true)));
            // Called without a property name, ui.text returns the item's tooltip text. The button
            // rows below compare it against the toolTip column.
            QCOMPARE(ui.text(u"rewindGauge"_s), language.liveEdge);
            QCOMPARE(ui.text(u"rewindGauge"_s, "label"), u"0S"_s);
            QVERIFY(testing::awaitFuture(ui.model().setRewindDelaySeconds(30, false)));
            QCOMPARE(ui.text(u"rewindGauge"_s), language.behindLive);
            QCOMPARE(ui.text(u"rewindGauge"_s, "label"), u"30S"_s);

            QCOMPARE(ui.text(u"volumeKnob"_s), language.knob);
            QCOMPARE(ui.text(u"playPauseButton"_s), language.play);

            // The tooltip joins the quality name, stream name, source address and status. The
            // status ends "Ready 30s behind live" because the 30 s delay set above is still in
            // effect.
            QCOMPARE(ui.text(u"qualityButton"_s), language.quality);
            QCOMPARE(ui.text(u"qualityWord"_s, "text"), language.qualityWord);
            QCOMPARE(ui.text(u"qualityCaption"_s, "text"), language.qualityCaption);
            QVERIFY(testing::awaitFuture(ui.model().setQuality(StreamQuality::high)));
            QCOMPARE(ui.text(u"qualityButton"_s), language.qualityHigh);
            // Quality is set back to normal so that the next language starts from the same state
            // as this one.
            QVERIFY(testing::awaitFuture(ui.model().setQuality(StreamQuality::normal)));

            const struct
            {
                QString button, label, toolTip;
            } buttons[] = {{u"settingsButton"_s, language.set, language.openSettings},
                           {u"minimizeButton"_s, language.min, language.minimize},
                           {u"maximizeButton"_s, language.max, language.maximize},
                           {u"quitButton"_s, language.off, language.quit}};
            for (const auto &button : buttons) {
                QCOMPARE(ui.text(button.button, "label"), button.label);
                QCOMPARE(ui.text(button.button), button.toolTip);
            }

            // The settings button opens and closes the panel and says which it will do.
            auto *settings = ui.find(u"settingsButton"_s);
            QVERIFY(settings);
            QVERIFY(!settings->property("active").toBool());
            // One centre click opens the panel; QTRY waits for it to appear. While it is open, the
            // button is active, offers to close, and takes the highlight colour.
            QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centreOf(settings).toPoint());
            QTRY_VERIFY(ui.find(u"settingsPanel"_s));
            QVERIFY(settings->property("active").toBool());
            QCOMPARE(ui.text(u"settingsButton"_s), language.closeSettings);
            QCOMPARE(settings->property("color").value<QColor>(), QColor(u"#FFEA00"_s));
            QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centreOf(settings).toPoint());
            // After the second click the panel can no longer be found, and the button returns to
            // its idle colour and "open" wording.
            QTRY_VERIFY(!ui.find(u"settingsPanel"_s));
            QCOMPARE(ui.text(u"settingsButton"_s), language.openSettings);
            QCOMPARE(settings->property("color").value<QColor>(), QColor(u"#B8B8A8"_s));
        }
        // QML errors are collected for the whole run. Any error fails the test, with the errors
        // joined one per line as the message.
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Further back than the gauge's minute (a disk buffer): how far behind live in minutes and
    // seconds, in the label, the tooltip and the accessible text, in both languages.
    void gaugeBeyondTheMinuteInBothLanguages()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        const struct
        {
            QString mode;
            bool followsBuffer;
            double delay, buffer;
            QString label, toolTip;
        } rows[] = {
            {u"en"_s, false, 750, 1800, u"\u221212:30"_s, u"12:30 behind live (30:00 buffered)"_s},
            {u"en"_s, false, 60.4, 125, u"60S"_s, u"60s behind live (2:05 buffered)"_s},
            {u"en"_s, false, 60.5, 61, u"\u22121:01"_s, u"1:01 behind live (1:01 buffered)"_s},
            {u"en"_s, false, 7199.6, 7200, u"\u2212120:00"_s, u"120:00 behind live (120:00 buffered)"_s},
            {u"en"_s, true, 0, 1800, u"60S"_s, u"Live edge (30:00 buffered)"_s},
            {u"pl"_s, false, 750, 1800, u"\u221212:30"_s, u"12:30 za live (30:00 w buforze)"_s},
            {u"pl"_s, true, 0, 1800, u"60S"_s, u"Na żywo (30:00 w buforze)"_s},
        };
        for (const auto &row : rows) {
            QVERIFY(testing::awaitFuture(ui.model().setLanguageMode(row.mode)));
            QTRY_COMPARE(ui.app().localeName(), row.mode);
            // callSingleton invokes the named function on the TitleBarTexts QML singleton with
            // these arguments and returns its result.
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"gaugeLabel"_s, {row.followsBuffer, row.delay, row.buffer}).toString(),
                     row.label);
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"gaugeToolTip"_s, {row.followsBuffer, row.delay, row.buffer}).toString(),
                     row.toolTip);
        }
        // The gauge itself says it to a screen reader, and its slider reaches as far as kept.
        QQuickItem *gauge = ui.find(u"rewindGauge"_s);
        QVERIFY(gauge);
        // The last row above left the language Polish, so the gauge's own texts are expected in
        // Polish. Its slider maximum follows bufferSeconds.
        gauge->setProperty("followsBuffer", false);
        gauge->setProperty("delaySeconds", 750.0);
        gauge->setProperty("bufferSeconds", 1800.0);
        QCOMPARE(ui.text(u"rewindGauge"_s, "label"), u"\u221212:30"_s);
        QCOMPARE(ui.text(u"rewindGauge"_s), u"12:30 za live (30:00 w buforze)"_s);
        QCOMPARE(gauge->property("maximumValue").toDouble(), 1800.0);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }

    // Whole numbers are taken to the nearest, halves up, the way the listener reads them.
    void roundingAndGaugeCases()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());

        const struct
        {
            double volume;
            QString text;
        } volumes[] = {{0.456, u"Volume, current level 46%"_s}, {0.004, u"Volume, current level 0%"_s},
                       {0.705, u"Volume, current level 71%"_s}, {0.125, u"Volume, current level 13%"_s},
                       {0.7049, u"Volume, current level 70%"_s}, {0.285, u"Volume, current level 29%"_s}};
        // The model rounds; the title bar and the tray show its whole percentage.
        for (const auto &row : volumes) {
            // Halves go up: 0.705, 0.125 and 0.285 give 71, 13 and 29. Just under a half, as with
            // 0.7049, stays down at 70, and 0.004 becomes 0.
            const int level = PlayerModel::volumePercentOf(row.volume);
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"knobToolTip"_s, {level}).toString(), row.text);
        }
        // The knob shows the model's volume as it changes.
        QVERIFY(testing::awaitFuture(ui.model().setVolume(0.456)));
        QCOMPARE(ui.text(u"volumeKnob"_s), u"Volume, current level 46%"_s);

        const struct
        {
            bool followsBuffer;
            double delay, buffer;
            QString label, toolTip;
        } gauges[] = {{true, 0, 52.6, u"53S"_s, u"Live edge"_s},
                      {true, 0, 0.4, u"0S"_s, u"Live edge"_s},
                      {false, 30, 0, u"30S"_s, u"30s behind live"_s},
                      {false, 30, 52, u"30S"_s, u"30s behind live (52s buffered)"_s},
                      {false, 0.4, 0, u"0S"_s, u"0s behind live"_s},
                      {false, 22.5, 37.5, u"23S"_s, u"23s behind live (38s buffered)"_s}};
        for (const auto &row : gauges) {
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"gaugeLabel"_s, {row.followsBuffer, row.delay, row.buffer}).toString(), row.label);
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"gaugeToolTip"_s, {row.followsBuffer, row.delay, row.buffer}).toString(),
                     row.toolTip);
        }

        using Status = Playback::Status;
        const struct
        {
            Status status;
            double delay;
            QString text;
            bool noOutput = false;
        } statuses[] = {{Status::Idle, 0.3, u"Ready 0s behind live"_s}, {Status::Idle, 0, u"Ready"_s},
                        {Status::Idle, 44.5, u"Ready 45s behind live"_s},
                        {Status::Connecting, 0, u"Connecting to ORVO 192"_s}, {Status::Playing, 15, u"Playing"_s},
                        {Status::Buffering, 0, u"Buffering ORVO 192"_s},
                        {Status::Reconnecting, 0, u"Reconnecting via ORVO 192"_s},
                        // Without an output, until one plays.
                        {Status::Idle, 30, u"No audio output"_s, true},
                        {Status::Connecting, 0, u"No audio output"_s, true},
                        {Status::Playing, 0, u"Playing"_s, true}};
        // The stream name "ORVO 192" fills the connecting, buffering and reconnecting texts. "No
        // audio output" replaces the idle and connecting texts but not "Playing".
        for (const auto &row : statuses)
            QCOMPARE(ui.callSingleton(u"TitleBarTexts"_s, u"statusText"_s, {int(row.status), row.delay, u"ORVO 192"_s, row.noOutput})
                         .toString(),
                     row.text);
    }

    // While a connection is being made the play button shows the play glyph at 55 % and
    // ignores clicks.
    void playButtonWaitsWhileConnecting()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        // The log capture records the player's lines, so the test can count connection attempts
        // later.
        const testing::LogCapture &log = ui.log();
        auto *face = ui.find(u"playPauseFace"_s);
        QVERIFY(face);
        QVERIFY(face->isEnabled());
        QCOMPARE(face->opacity(), 1.0);

        // The stream server never answers, so the model stays connecting (or reconnecting).
        QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centreOf(face).toPoint());
        // Because the server never answers, the status may move from connecting on to
        // reconnecting; either one counts as waiting.
        QTRY_VERIFY(playbackStatusName(ui.model().playback()->status()) == u"connecting"_s || playbackStatusName(ui.model().playback()->status()) == u"reconnecting"_s);
        QVERIFY(!face->isEnabled());
        // QTRY is used because the opacity may reach 0.55 only some time after the face is
        // disabled.
        QTRY_COMPARE(face->opacity(), 0.55);
        QVERIFY(ui.find(u"playSymbol"_s)->isVisible());
        QVERIFY(!ui.find(u"pauseSymbol"_s)->isVisible());
        QCOMPARE(ui.text(u"playPauseButton"_s), u"Play stream"_s);
        // The status line names the normal-quality stream, since quality was never changed in this
        // test.
        QVERIFY(ui.text(u"qualityButton"_s).endsWith(u"\nStatus: Connecting to TOVANI 128"_s));

        // A click that arrived would start another connection attempt.
        const qsizetype attempts = log.linesStartingWith(u"[player] connect generation="_s).size();
        QVERIFY(attempts >= 1);
        QTest::mouseClick(&ui.window(), Qt::LeftButton, {}, centreOf(face).toPoint());
        QTest::qWait(300);
        QCOMPARE(log.linesStartingWith(u"[player] connect generation="_s).size(), attempts);

        // Back to idle by the model's own command: the face is usable again, at full opacity.
        QVERIFY(testing::awaitFuture(ui.model().pause()));
        QCOMPARE(playbackStatusName(ui.model().playback()->status()), u"idle"_s);
        QVERIFY(face->isEnabled());
        QTRY_COMPARE(face->opacity(), 1.0);
    }
};

QTEST_MAIN(TestTitleBar)
#include "tst_title_bar.moc"
