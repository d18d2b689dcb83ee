/*
 * Qt Test cases for the radio endpoint catalogue, the ordering of endpoints by a preferred id and
 * a stream quality, and the failover policy that walks that order. Each data-driven slot has a
 * matching _data method, and QtTest runs the test method once for each row that method adds. The
 * catalogue tests build endpoints from explicit origins or from the build settings. The failover
 * tests take an endpointOrder result, drive a FailoverPolicy through scripted steps, and check its
 * index and failure count after every step.
 */
#include "endpoints.h"
#include "failover.h"
#include "orvo_build_settings.h"

#include <QTest>

#include <stdexcept>

using namespace orvo;

namespace {

// Reduces endpoints to their ids, keeping their order, so that whole lists compare with QCOMPARE
// and a failure prints readable strings.
QStringList ids(const QList<RadioEndpoint> &endpoints)
{
    QStringList result;
    for (const RadioEndpoint &endpoint : endpoints)
        result.append(endpoint.id());
    return result;
}

} // namespace

class EndpointsTest : public QObject
{
    Q_OBJECT

private slots:
    void catalogueOnGivenServers_data();
    void catalogueOnGivenServers();
    void catalogueUsesBuildOrigins();
    void endpointOrder_data();
    void endpointOrder();
    void failoverVisits_data();
    void failoverVisits();
    void failoverNeedsEndpoints();
};

void EndpointsTest::catalogueOnGivenServers_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<StreamFormat>("format");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<QString>("shortDescription");

    // Each row checks one position of the same four-entry catalogue. Origin two is passed with a
    // trailing slash, yet the expected URL has a single slash before orvo.aac. Rows 3 and 4 share
    // origin three and differ only in path.
    QTest::newRow("1") << 0 << "tovani-mp3-128"
                       << "TOVANI 128" << QUrl("https://one.test:9221/orvo") << StreamFormat::mp3
                       << 128 << "MP3 128 kbps";
    QTest::newRow("2") << 1 << "tovani-aac-64"
                       << "TOVANI AAC" << QUrl("https://two.test:9229/orvo.aac")
                       << StreamFormat::aac << 64 << "AAC+ 64 kbps";
    QTest::newRow("3") << 2 << "kelt-mp3-320"
                       << "ORVO HQ 320" << QUrl("https://three.test:8001/radioorvo")
                       << StreamFormat::mp3 << 320 << "MP3 320 kbps";
    QTest::newRow("4") << 3 << "kelt-mp3-192"
                       << "ORVO 192" << QUrl("https://three.test:8001/radioorvo192")
                       << StreamFormat::mp3 << 192 << "MP3 192 kbps";
}

void EndpointsTest::catalogueOnGivenServers()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, label);
    QFETCH(QUrl, url);
    QFETCH(StreamFormat, format);
    QFETCH(int, bitrate);
    QFETCH(QString, shortDescription);

    // A trailing slash on an origin must not double the path separator.
    const QList<RadioEndpoint> catalogue = radioOrvoEndpoints(StreamOrigins(
        "https://one.test:9221", "https://two.test:9229/", "https://three.test:8001"));
    // The size is checked before at(index), so a shorter catalogue fails here instead of indexing
    // out of range.
    QCOMPARE(catalogue.size(), 4);
    const RadioEndpoint &endpoint = catalogue.at(index);
    QCOMPARE(endpoint.id(), id);
    QCOMPARE(endpoint.label(), label);
    QCOMPARE(endpoint.url(), url);
    QCOMPARE(endpoint.format(), format);
    QCOMPARE(endpoint.bitrateKbps(), bitrate);
    QCOMPARE(endpoint.shortDescription(), shortDescription);
}

void EndpointsTest::catalogueUsesBuildOrigins()
{
    // The no-argument overload takes its origins from the build settings. The expected URLs are
    // built from the same build::streamOrigin constants plus the path, so the test holds whatever
    // origins the build sets.
    const QList<RadioEndpoint> &catalogue = radioOrvoEndpoints();
    QCOMPARE(ids(catalogue),
             QStringList({"tovani-mp3-128", "tovani-aac-64", "kelt-mp3-320", "kelt-mp3-192"}));
    QCOMPARE(catalogue.at(0).url().toString(), QString::fromUtf8(build::streamOrigin1) + "/orvo");
    QCOMPARE(catalogue.at(1).url().toString(),
             QString::fromUtf8(build::streamOrigin2) + "/orvo.aac");
    QCOMPARE(catalogue.at(3).url().toString(),
             QString::fromUtf8(build::streamOrigin3) + "/radioorvo192");
    // Compared by id only.
    QVERIFY(catalogue.at(0) ==
            RadioEndpoint("tovani-mp3-128", "other", QUrl(), StreamFormat::aac, 1));
}

void EndpointsTest::endpointOrder_data()
{
    QTest::addColumn<std::optional<QString>>("preferred");
    QTest::addColumn<StreamQuality>("quality");
    QTest::addColumn<QStringList>("expected");

    // The high order is the exact reverse of the normal order: 320, 192, AAC 64, 128.
    const QStringList normal{"tovani-mp3-128", "tovani-aac-64", "kelt-mp3-192", "kelt-mp3-320"};
    const QStringList high{"kelt-mp3-320", "kelt-mp3-192", "tovani-aac-64", "tovani-mp3-128"};
    QTest::newRow("normal, none") << std::optional<QString>() << StreamQuality::normal << normal;
    QTest::newRow("high, none") << std::optional<QString>() << StreamQuality::high << high;
    // An id that is unknown or empty changes nothing, and the result matches the row with no
    // preference.
    QTest::newRow("unknown id ignored")
        << std::optional<QString>("old-endpoint") << StreamQuality::high << high;
    QTest::newRow("empty id ignored")
        << std::optional<QString>("") << StreamQuality::normal << normal;
    QTest::newRow("already first")
        << std::optional<QString>("tovani-mp3-128") << StreamQuality::normal << normal;
    // The preferred id moves to the front, and the rest keep their quality order. Normal order
    // without kelt-mp3-320 is 128, AAC, 192.
    QTest::newRow("other group to front")
        << std::optional<QString>("kelt-mp3-320") << StreamQuality::normal
        << QStringList{"kelt-mp3-320", "tovani-mp3-128", "tovani-aac-64", "kelt-mp3-192"};
    // High order without tovani-aac-64 leaves 320, 192, 128 behind it.
    QTest::newRow("middle to front, high")
        << std::optional<QString>("tovani-aac-64") << StreamQuality::high
        << QStringList{"tovani-aac-64", "kelt-mp3-320", "kelt-mp3-192", "tovani-mp3-128"};
}

void EndpointsTest::endpointOrder()
{
    QFETCH(std::optional<QString>, preferred);
    QFETCH(StreamQuality, quality);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(orvo::endpointOrder(preferred, quality)), expected);
}

void EndpointsTest::failoverVisits_data()
{
    // Each step: 'f' = markFailureAndAdvance, 's' = markStablePlayback.
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QList<int>>("indices");  // currentIndex after each step
    QTest::addColumn<QList<int>>("failures"); // consecutiveFailures after each step

    // With four endpoints, three failures reach index 3 and the fourth wraps to 0. The wrap does
    // not reset the failure count, which reaches 4.
    QTest::newRow("four failures wrap")
        << QByteArray("ffff") << QList<int>{1, 2, 3, 0} << QList<int>{1, 2, 3, 4};
    // A stable mark sets the count to 0 and keeps index 2, so the next failure goes to index 3
    // with a count of 1.
    QTest::newRow("stable keeps position")
        << QByteArray("ffsf") << QList<int>{1, 2, 2, 3} << QList<int>{1, 2, 0, 1};
    QTest::newRow("stable at last, wrap")
        << QByteArray("fffsf") << QList<int>{1, 2, 3, 3, 0} << QList<int>{1, 2, 3, 0, 1};
}

void EndpointsTest::failoverVisits()
{
    QFETCH(QByteArray, steps);
    QFETCH(QList<int>, indices);
    QFETCH(QList<int>, failures);

    // High quality makes kelt-mp3-320 the starting endpoint at index 0.
    const QList<RadioEndpoint> order = orvo::endpointOrder(std::nullopt, StreamQuality::high);
    FailoverPolicy policy(order);
    QCOMPARE(policy.currentIndex(), 0);
    QCOMPARE(policy.current().id(), QString("kelt-mp3-320"));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps.at(i) == 'f') {
            const RadioEndpoint next = policy.markFailureAndAdvance();
            // The endpoint that markFailureAndAdvance returns must be the one that becomes
            // current.
            QCOMPARE(next.id(), order.at(indices.at(i)).id());
        } else {
            policy.markStablePlayback();
        }
        QCOMPARE(policy.currentIndex(), indices.at(i));
        QCOMPARE(policy.consecutiveFailures(), failures.at(i));
        QCOMPARE(policy.current().id(), order.at(indices.at(i)).id());
    }
    // After all the steps, the policy still holds the endpoints in the order it was given.
    QCOMPARE(ids(policy.endpoints()), ids(order));
}

void EndpointsTest::failoverNeedsEndpoints()
{
    // An empty list is rejected when the policy is built, not later when current() is called.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FailoverPolicy(QList<RadioEndpoint>{}));
    // Catalogue index 2 is kelt-mp3-320. With only one endpoint, a failure wraps back to that same
    // endpoint, but the count still rises.
    FailoverPolicy single({radioOrvoEndpoints().at(2)});
    QCOMPARE(single.markFailureAndAdvance().id(), QString("kelt-mp3-320"));
    QCOMPARE(single.consecutiveFailures(), 1);
}

// Runs without a GUI application. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(EndpointsTest)
#include "tst_endpoints.moc"
