#include "audio/gst_audio_player.h"
#include "audio/push_server.h"
#include "audio/time_shift_audio_source.h"
#include "http_client_factory.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::PushServer;

class TestGstLog : public QObject
{
    Q_OBJECT

private slots:
    // A stream of garbage makes GStreamer's parser give up; its complaint reaches the log as one
    // line, and the load fails with it.
    void gstreamerComplaintsReachTheLog()
    {
        testing::LogCapture log;
        PushServer server;
        GstAudioPlayer player(AudioPlayer::Options{.nullAudioOutput = true});
        auto source = TimeShiftAudioSource::create(server.url());
        QFuture<void> loaded = player.setSource(source);
        // Bytes count from the first request's live edge: send them once the player reads.
        QTRY_COMPARE_WITH_TIMEOUT(source->activeRequestCount(), 1, 20000);
        server.push(QByteArray(256 * 1024, '\0'));
        server.end();

        QTRY_VERIFY_WITH_TIMEOUT(!log.linesStartingWith(u"[gst] "_s).isEmpty(), 20000);
        static const QRegularExpression shape(uR"(^\[gst\] [\w/.-]+: \S.*$)"_s);
        for (const QString &line : log.linesStartingWith(u"[gst] "_s)) {
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
            QVERIFY2(!line.contains(u'\n'), qPrintable(line));
        }
        QVERIFY(testing::awaitFuture(loaded));
        QVERIFY_THROWS_EXCEPTION(std::exception, loaded.waitForFinished());
        QCOMPARE(player.state().processing, ProcessingState::idle);
        QVERIFY(testing::awaitFuture(player.dispose()));
        QVERIFY(testing::awaitFuture(source->disposeSource()));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpClientFactory::installDefaults();
    AudioPlayer::initializeBackend();
    TestGstLog test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_gst_log.moc"
