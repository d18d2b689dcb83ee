// The history side of the player over the real player model: the search field, the heading, the
// list with its jump target and its rows, and the empty state.
#include "history/history_seed.h"
#include "history/list_announcements.h"
#include "history/song_history_store.h"
#include "l10n/app_localizations.h"
#include "model/player_model.h"
#include "test_http_server.h"
#include "test_support.h"
#include "ui/quick_scene.h"
#include "ui/window_fixture.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(OrvoRozedozPlugin)

using namespace Qt::StringLiterals;
using namespace orvo;
using orvo::testing::QuickScene;
using orvo::testing::TestHttpRequest;
using orvo::testing::TestHttpResponse;
using orvo::testing::TestHttpServer;

namespace orvo {
struct PlayerModelTestAccess
{
    static QFuture<void> refresh(PlayerModel &model, const QString &trigger)
    {
        return model._track->_refreshMetadata(trigger);
    }
};
} // namespace orvo

namespace {

struct Play
{
    QString artist;
    QString title;
    QString reportedAt;
    QDateTime playedAt; // local
    std::optional<QString> cover;
};

// One play a day at noon from 1 March 2024, the newest last.
QList<Play> dailyPlays(int count)
{
    QList<Play> plays;
    for (int i = 0; i < count; ++i)
        plays.append({u"Seed"_s, u"Day %1"_s.arg(i + 1), u"12:00"_s,
                      QDateTime(QDate(2024, 3, 1).addDays(i), QTime(12, 0)), std::nullopt});
    return plays;
}

const QByteArray controlsScene = QByteArrayLiteral(
    "import QtQuick\nimport OrvoRozedoz\n"
    "ControlsPanel { width: 360; height: 400 }");

// A player model over a history database seeded beforehand, its now-playing service a fake on
// 127.0.0.1, and a scene of the module's items around it.
class HistoryFixture
{
public:
    // What the now-playing service answers; empty: HTTP 500, so no play is recorded.
    QString onAirArtist;
    QString onAirTitle;

    HistoryFixture()
    {
        _server.handle("/player/getRds", [this](const TestHttpRequest &) {
            if (onAirTitle.isEmpty())
                return TestHttpResponse::statusOnly(500);
            return TestHttpResponse::json(
                QJsonDocument(QJsonObject{{u"title"_s, onAirTitle}, {u"author"_s, onAirArtist},
                                          {u"date_time"_s, u"14:05"_s}})
                    .toJson(QJsonDocument::Compact));
        });
        _server.respond("/covers.php", TestHttpResponse::json("[]"));
        _server.respond("/ws/2/release", TestHttpResponse::json(R"({"releases":[]})"));
    }
    ~HistoryFixture()
    {
        _scene.reset();
        _model.reset();
    }

    QString databasePath() const { return _dir.filePath(u"history.db"_s); }

    void seed(const QList<Play> &plays)
    {
        QList<SongHistoryStore::PlayValues> values;
        for (const Play &play : plays)
            values.append(testing::play(play.artist, play.title, play.playedAt.toMSecsSinceEpoch(), play.reportedAt,
                                        play.cover));
        QVERIFY(testing::seedHistory(databasePath(), values));
    }

    // The model, once its start-up refreshes have finished.
    bool startModel()
    {
        PlayerModel::Config config;
        config.settingsFile = _dir.filePath(u"rozedoz.conf"_s);
        config.historyDatabasePath = databasePath();
        config.audio.nullAudioOutput = true;
        config.metadataPollMs = 3'600'000; // refreshes come from the test
        config.metadata.siteOrigin = _server.origin();
        config.metadata.coverServiceOrigin = _server.origin();
        config.metadata.musicBrainzOrigin = _server.origin();
        config.metadata.coverArtArchiveOrigin = _server.origin();
        _model = std::make_unique<PlayerModel>(config);
        if (!testing::awaitFuture(_model->initialized()))
            return false;
        QDeadlineTimer deadline(20000);
        while (_log.linesStartingWith(u"[metadata] refresh done trigger=immediate"_s).isEmpty() &&
               _log.linesStartingWith(u"[metadata] refresh failed trigger=immediate"_s).isEmpty() &&
               !deadline.hasExpired())
            QTest::qWait(10);
        return !deadline.hasExpired();
    }

    // A refresh of the now-playing service, as the poll timer would start it.
    bool refresh() { return testing::awaitFuture(PlayerModelTestAccess::refresh(*_model, u"manual"_s)); }

    bool show(const QByteArray &qml, QSize size, QVariantMap properties = {})
    {
        properties.insert(u"model"_s, QVariant::fromValue(static_cast<QObject *>(_model.get())));
        properties.insert(u"wide"_s, true);
        _scene = std::make_unique<QuickScene>(qml, size, QColor(5, 5, 5), properties);
        if (!_scene->isReady()) {
            qWarning() << _scene->errors();
            return false;
        }
        speak(u"en"_s);
        return _scene->show();
    }

    // Puts a language in force for the scene, as the program does.
    void speak(const QString &language)
    {
        _language.install(language);
        QQmlEngine *engine = qmlEngine(_scene->root());
        engine->setUiLanguage(language);
        engine->retranslate();
    }

    PlayerModel &model() { return *_model; }
    QuickScene &scene() { return *_scene; }
    const testing::LogCapture &log() const { return _log; }
    QString origin() const { return _server.origin(); }
    TestHttpServer &server() { return _server; }

    // Warnings of the module's QML files (binding errors and the like).
    QStringList qmlWarnings() const
    {
        QStringList warnings;
        for (const QString &line : _log.lines()) {
            if (line.contains(u"OrvoRozedoz/"_s) || line.contains(u"Scene.qml"_s))
                warnings.append(line);
        }
        return warnings;
    }

private:
    InstalledLanguage _language;
    testing::LogCapture _log;
    TestHttpServer _server;
    QTemporaryDir _dir;
    std::unique_ptr<PlayerModel> _model;
    std::unique_ptr<QuickScene> _scene;
};

// The list's rows as they exist now.
QList<QQuickItem *> tiles(QQuickItem *view)
{
    QList<QQuickItem *> found;
    auto *content = view->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *child : content->childItems()) {
        if (child->objectName() == u"historyTile"_s)
            found.append(child);
    }
    return found;
}

// Takes the addresses QDesktopServices would hand to the browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

QQuickItem *tileOf(QQuickItem *view, qint64 entryId)
{
    for (QQuickItem *tile : tiles(view)) {
        if (tile->property("entryId").toLongLong() == entryId)
            return tile;
    }
    return nullptr;
}

QString childText(QQuickItem *tile, const char *objectName)
{
    auto *text = tile->findChild<QQuickItem *>(QLatin1String(objectName));
    return text ? text->property("text").toString() : u"<no %1>"_s.arg(QLatin1String(objectName));
}

double scrolled(QQuickItem *view)
{
    return view->property("contentY").toDouble() - view->property("originY").toDouble();
}

QString dayQuery(qint64 playedAt)
{
    return QDateTime::fromMSecsSinceEpoch(playedAt).toString(u"d.M.yyyy"_s);
}

// Key presses into the window's focus item, one letter at a time.
void typeInto(QWindow &window, const char *letters)
{
    for (const char *letter = letters; *letter; ++letter)
        QTest::keyClick(&window, *letter);
}

QByteArray solidPng(QColor colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestHistoryList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QuickScene::useSoftwareRenderer(); }

    // Without rows the list says why: a search that found nothing, or nothing played yet. Blanks
    // alone are no search.
    void emptyStateTells()
    {
        HistoryFixture ui;
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *empty = ui.scene().find("emptyHistoryState");
        auto *view = ui.scene().find("historyListView");
        QVERIFY(empty && view);
        const struct
        {
            QString query;
            bool polish;
            QString shown;
        } rows[] = {{u""_s, false, u"No tracks yet."_s},     {u"   "_s, false, u"No tracks yet."_s},
                    {u"zzz"_s, false, u"No matches."_s},     {u" zzz "_s, true, u"Brak wyników."_s},
                    {u"\t"_s, true, u"Brak utworów."_s}};
        for (const auto &row : rows) {
            QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(row.query)));
            ui.speak(row.polish ? u"pl"_s : u"en"_s);
            QCOMPARE(ui.model().history()->historyEntries().size(), 0);
            QVERIFY(empty->isVisible());
            QVERIFY(!view->isVisible());
            QCOMPARE(empty->property("text").toString(), row.shown);
        }
        // A play makes the list show it instead.
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(u""_s)));
        ui.onAirArtist = u"Artysta"_s;
        ui.onAirTitle = u"Piosenka"_s;
        QVERIFY(ui.refresh());
        QTRY_VERIFY(view->isVisible());
        QVERIFY(!empty->isVisible());
        QTRY_COMPARE(tiles(view).size(), 1);
        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    // The thumbnail takes 0.22 of the row less its insets, within 28 and 50. A cover that loads
    // fills it with rounded corners; one that fails shows the logo inset by 0.16 of it, at least 5.
    void thumbnails_data()
    {
        QTest::addColumn<double>("rowWidth");
        QTest::addColumn<double>("side");
        QTest::addColumn<QString>("coverPath");
        QTest::addColumn<bool>("coverShown");
        QTest::addColumn<double>("logoInset");
        QTest::newRow("300, cover") << 300.0 << 50.0 << u"/cover.png"_s << true << 0.0;
        QTest::newRow("120, cover") << 120.0 << 28.0 << u"/cover.png"_s << true << 0.0;
        QTest::newRow("200, failing cover") << 200.0 << 39.6 << u"/missing.png"_s << false << 0.16 * 39.6;
        QTest::newRow("120, no cover") << 120.0 << 28.0 << QString() << false << 5.0;
        QTest::newRow("300, not a picture") << 300.0 << 50.0 << u"/covers.php"_s << false << 8.0;
    }
    void thumbnails()
    {
        QFETCH(double, rowWidth);
        QFETCH(double, side);
        QFETCH(QString, coverPath);
        QFETCH(bool, coverShown);
        QFETCH(double, logoInset);

        testing::LogCapture log;
        TestHttpServer server;
        server.respond("/cover.png", TestHttpResponse::text(solidPng(Qt::red), "image/png"));
        server.respond("/missing.png", TestHttpResponse::statusOnly(404));
        server.respond("/covers.php", TestHttpResponse::json("[]"));
        const QString cover = coverPath.isEmpty() ? QString() : server.origin() + coverPath;
        const QByteArray qml = "import QtQuick\nimport OrvoRozedoz\n"
                               "HistoryTile { width: " + QByteArray::number(rowWidth) +
                               "; entryId: 1; artist: 'A'; title: 'T'; coverArtUrl: '" + cover.toUtf8() +
                               "'; liked: false; reportedAt: '12:34'; playedAt: 0 }";
        QuickScene scene(qml, QSize(int(rowWidth), 100));
        QVERIFY2(scene.isReady(), qPrintable(scene.errors()));
        QVERIFY(scene.show());
        auto *artwork = scene.find("historyArtwork");
        auto *logo = scene.find("historyArtworkLogo");
        QVERIFY(artwork && logo);
        QCOMPARE(artwork->width(), side);
        QCOMPARE(artwork->height(), side);
        QCOMPARE(scene.root()->height(), 74.0);

        if (!cover.isEmpty())
            QTRY_VERIFY(server.requestsTo(coverPath.toUtf8()).size() == 1);
        QTRY_COMPARE(artwork->property("showsCover").toBool(), coverShown);
        QTRY_COMPARE(logo->isVisible(), !coverShown);
        if (!coverShown) {
            QCOMPARE(logo->x(), logoInset);
            QCOMPARE(logo->width(), side - 2 * logoInset);
            return;
        }
        // Red in the middle and right to the edges; the tile's own grey in each corner.
        const QPoint topLeft = artwork->mapToScene(QPointF(0, 0)).toPoint();
        const int last = int(side) - 1;
        QImage picture;
        QTRY_VERIFY((picture = scene.grab(), QColor(picture.pixel(topLeft + QPoint(last / 2, last / 2))) == QColor(Qt::red)));
        for (const QPoint edge : {QPoint(0, last / 2), QPoint(last, last / 2), QPoint(last / 2, 0), QPoint(last / 2, last)})
            QCOMPARE(QColor(picture.pixel(topLeft + edge)), QColor(Qt::red));
        for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
            QCOMPARE(QColor(picture.pixel(topLeft + corner)), QColor(0x12, 0x12, 0x12));

        // A row made again (as a scrolling list makes them) shows the cover from the start,
        // without asking the network again.
        QuickScene again(qml, QSize(int(rowWidth), 100));
        QVERIFY2(again.isReady(), qPrintable(again.errors()));
        QVERIFY(again.find("historyArtwork")->property("showsCover").toBool());
        QVERIFY(!again.find("historyArtworkLogo")->isVisible());
        QCOMPARE(server.requestsTo(coverPath.toUtf8()).size(), 1);
    }

    // A jump target scrolls the list so that its row stands 24 below the top, by the rows'
    // real pitch (a fixed allowance would miss a deep target by rows), never above the top.
    void jumpTargetScrollsTheList()
    {
        HistoryFixture ui;
        ui.seed(dailyPlays(20));
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *list = ui.scene().find("historyList");
        auto *view = ui.scene().find("historyListView");
        auto *animation = ui.scene().find<QObject>("historyListScrollAnimation");
        QVERIFY(list && view && animation);
        QTRY_COMPARE(view->property("count").toInt(), 20);
        QSignalSpy started(animation, SIGNAL(started()));

        const auto entries = ui.model().history()->historyEntries();
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(dayQuery(entries.at(12).playedAt()))));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 12);
        QTRY_COMPARE(started.count(), 1);
        QTRY_VERIFY(!animation->property("running").toBool());
        QQuickItem *target = tileOf(view, entries.at(12).id());
        QVERIFY(target);
        QCOMPARE(target->y() - view->property("originY").toDouble() - scrolled(view), 24.0);

        // The newest play is the target of another day's query; the same query again (after the
        // user scrolled away) brings the list back to the top.
        const QString newest = dayQuery(entries.at(0).playedAt());
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(newest)));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 0);
        QTRY_COMPARE(started.count(), 2);
        QTRY_COMPARE(scrolled(view), 0.0);
        view->setProperty("contentY", view->property("originY").toDouble() + 600);
        QVERIFY(testing::awaitFuture(ui.model().setHistorySearchQuery(newest + u" "_s)));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 0);
        QTRY_COMPARE(started.count(), 3);
        QTRY_COMPARE(scrolled(view), 0.0);
        // A scroll that is still running would carry the list back over the listener's.
        QTRY_VERIFY(!animation->property("running").toBool());

        // Scrolled away again, a new play and a like load the same query once more: the target
        // moves down a row, and the list stays where the listener put it.
        view->setProperty("contentY", view->property("originY").toDouble() + 600);
        ui.onAirArtist = u"Nowy"_s;
        ui.onAirTitle = u"Utwór"_s;
        QVERIFY(ui.refresh());
        QTRY_COMPARE(ui.model().history()->historyTargetIndexOrNone(), 1);
        QVERIFY(testing::awaitFuture(ui.model().toggleCurrentTrackLike()));
        QCOMPARE(ui.model().history()->historyTargetIndexOrNone(), 1);
        QTest::qWait(400);
        QCOMPARE(started.count(), 3);
        QVERIFY2(scrolled(view) >= 600, qPrintable(QString::number(scrolled(view))));

        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    // The row's time text: the date in the language's numeric form, " • ", and the service's
    // time, or the time of play when the service gave none.
    void rowTimeText()
    {
        HistoryFixture ui;
        ui.seed({{u"Artysta"_s, u"Z godziną"_s, u"12:34"_s, QDateTime(QDate(2026, 12, 14), QTime(12, 34)), {}},
                 {u""_s, u""_s, u""_s, QDateTime(QDate(2026, 3, 5), QTime(9, 5, 40)), {}}});
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *view = ui.scene().find("historyListView");
        QVERIFY(view);
        QTRY_COMPARE(tiles(view).size(), 2);
        const auto entries = ui.model().history()->historyEntries();
        QCOMPARE(entries.at(1).reportedAt(), QString());
        QQuickItem *withTime = tileOf(view, entries.at(0).id());
        QQuickItem *withoutTime = tileOf(view, entries.at(1).id());
        QVERIFY(withTime && withoutTime);

        QCOMPARE(childText(withTime, "historyTime"), u"12/14/2026 \u2022 12:34"_s);
        QCOMPARE(childText(withoutTime, "historyTime"), u"3/5/2026 \u2022 09:05"_s);
        // Empty texts: the station's name and the unknown artist.
        QCOMPARE(childText(withoutTime, "historyTitle"), u"Radio ORVO"_s);
        QCOMPARE(childText(withoutTime, "historyArtist"), u"Unknown artist"_s);

        ui.speak(u"pl"_s);
        QCOMPARE(childText(withTime, "historyTime"), u"14.12.2026 \u2022 12:34"_s);
        QCOMPARE(childText(withoutTime, "historyTime"), u"5.03.2026 \u2022 09:05"_s);
        QCOMPARE(childText(withoutTime, "historyArtist"), u"Nieznany artysta"_s);
        QCOMPARE(childText(withTime, "historyArtist"), u"Artysta"_s);
        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    // Every change of the field goes to the model at once, the last deletion too; the outline,
    // glyph and hint follow the focus; the heading and busy indicator follow the model.
    void typingSearchesAtEveryChange()
    {
        HistoryFixture ui;
        ui.seed(dailyPlays(3));
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *field = ui.scene().find("historySearchField");
        auto *glyph = ui.scene().find("historySearchGlyph");
        auto *heading = ui.scene().find("historyHeading");
        auto *busy = ui.scene().find("historyBusyIndicator");
        QVERIFY(field && glyph && heading && busy);
        auto *outline = field->property("background").value<QQuickItem *>();
        QVERIFY(outline);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(heading->property("text").toString(), u"Recently played"_s);

        const auto colours = [&] {
            return QStringList{QQmlProperty::read(outline, u"border.color"_s).value<QColor>().name(),
                               glyph->property("color").value<QColor>().name(),
                               field->property("placeholderTextColor").value<QColor>().name()};
        };
        QCOMPARE(colours(), (QStringList{u"#262626"_s, u"#666666"_s, u"#5e5e5e"_s}));
        ui.scene().window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.scene().window()));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(colours(), (QStringList{u"#ffea00"_s, u"#bebebe"_s, u"#8c8c8c"_s}));

        // Each query the model was given, and whether the busy indicator showed its loading.
        QStringList queries;
        int loadingSeen = 0;
        connect(ui.model().history(), &PlayHistory::changed, this, [&] {
            if (queries.isEmpty() || queries.last() != ui.model().history()->historySearchQuery())
                queries.append(ui.model().history()->historySearchQuery());
            QCOMPARE(busy->isVisible(), ui.model().history()->historyLoading());
            loadingSeen += ui.model().history()->historyLoading() ? 1 : 0;
        });
        typeInto(ui.scene().window(), "abc");
        QTRY_COMPARE(queries, (QStringList{u"a"_s, u"ab"_s, u"abc"_s}));
        QTRY_VERIFY(!ui.model().history()->historyLoading());
        QCOMPARE(heading->property("text").toString(), u"Search results"_s);
        QTest::keyClick(&ui.scene().window(), Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(&ui.scene().window(), Qt::Key_Backspace);
        QTRY_COMPARE(queries, (QStringList{u"a"_s, u"ab"_s, u"abc"_s, u"ab"_s, u"a"_s, u""_s}));
        QTRY_VERIFY(!ui.model().history()->historyLoading());
        QVERIFY(loadingSeen >= 6);
        QVERIFY(!busy->isVisible());
        QCOMPARE(heading->property("text").toString(), u"Recently played"_s);

        field->setFocus(false);
        QTRY_VERIFY(!field->hasActiveFocus());
        QCOMPARE(colours(), (QStringList{u"#262626"_s, u"#666666"_s, u"#5e5e5e"_s}));
        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    // A new play arrives at the top while the list is scrolled down: the rows in view stay where
    // they are, the same items, and only the new row is announced.
    // A row's context menu copies "Artist – Title" or looks the song up; a clicked row is
    // copied with Ctrl+C. The browser is never started: the test takes the address instead.
    void rowsCopyAndLookUp()
    {
        HistoryFixture ui;
        ui.seed({{u"AC+DC"_s, u"Rock & Roll"_s, u"10:00"_s, QDateTime(QDate(2024, 3, 1), QTime(10, 0)), std::nullopt},
                 {u"Trio Śnieżka"_s, u"Kawa o świcie"_s, u"11:00"_s, QDateTime(QDate(2024, 3, 1), QTime(11, 0)),
                  std::nullopt}});
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *view = ui.scene().find("historyListView");
        QTRY_COMPARE(view->property("count").toInt(), 2);
        const auto entries = ui.model().history()->historyEntries();
        QQuickItem *newest = tileOf(view, entries.at(0).id());
        QQuickItem *older = tileOf(view, entries.at(1).id());
        QVERIFY(newest && older);
        QQuickWindow &window = ui.scene().window();
        auto centre = [](QQuickItem *item) {
            return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        };

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, centre(older));
        QObject *menu = ui.scene().root()->findChild<QObject *>(u"songMenu"_s);
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QMetaObject::invokeMethod(menu->findChild<QObject *>(u"copySongItem"_s), "triggered");
        QCOMPARE(QGuiApplication::clipboard()->text(), u"AC+DC – Rock & Roll"_s);

        UrlCatcher browser;
        QDesktopServices::setUrlHandler(u"https"_s, &browser, "open");
        QMetaObject::invokeMethod(menu->findChild<QObject *>(u"lookUpSongItem"_s), "triggered");
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(QUrlQuery(browser.opened.first()).queryItemValue(u"query"_s, QUrl::FullyDecoded),
                 u"AC+DC Rock & Roll"_s);
        QTRY_VERIFY(!menu->property("opened").toBool()); // a chosen item closes the menu

        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre(newest));
        QTRY_VERIFY(view->hasActiveFocus());
        QVERIFY(newest->property("selected").toBool());
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"Trio Śnieżka – Kawa o świcie"_s);
        QTest::keyClick(&window, Qt::Key_Down); // the arrows move the selection
        QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"AC+DC – Rock & Roll"_s);
        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    void newPlayKeepsTheRowsInView()
    {
        HistoryFixture ui;
        ui.seed(dailyPlays(20));
        QVERIFY(ui.startModel());
        QVERIFY(ui.show(controlsScene, QSize(360, 400)));
        auto *view = ui.scene().find("historyListView");
        QVERIFY(view);
        QTRY_COMPARE(view->property("count").toInt(), 20);
        view->setProperty("contentY", view->property("originY").toDouble() + 500);
        QTRY_VERIFY(tileOf(view, ui.model().history()->historyEntries().at(7).id()));

        // The rows in view now, and where they stand in the window.
        const QRectF viewport(view->mapToScene(QPointF(0, 0)), view->size());
        QHash<qint64, QPointer<QQuickItem>> shown;
        QHash<qint64, QPointF> place;
        for (QQuickItem *tile : tiles(view)) {
            const QRectF box(tile->mapToScene(QPointF(0, 0)), tile->size());
            if (!tile->isVisible() || !viewport.intersects(box))
                continue;
            const qint64 id = tile->property("entryId").toLongLong();
            shown.insert(id, tile);
            place.insert(id, box.topLeft());
        }
        QVERIFY(shown.size() >= 3);

        testing::ListAnnouncements announcements(*ui.model().history()->entries());
        ui.onAirArtist = u"Nowy"_s;
        ui.onAirTitle = u"Utwór"_s;
        QVERIFY(ui.refresh());
        QTRY_COMPARE(view->property("count").toInt(), 21);
        QCOMPARE(announcements.take(), QStringList{u"insert 0-0"_s});
        QCOMPARE(ui.model().history()->historyEntries().first().title(), u"Utwór"_s);

        QTest::qWait(100); // a frame or two for any repositioning
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QVERIFY2(it.value(), "a row in view was made anew");
            QCOMPARE(tileOf(view, it.key()), it.value().data());
            QCOMPARE(it.value()->mapToScene(QPointF(0, 0)), place.value(it.key()));
        }
        // The new row is above, out of view.
        QQuickItem *newest = tileOf(view, ui.model().history()->historyEntries().first().id());
        if (newest) {
            const QRectF box(newest->mapToScene(QPointF(0, 0)), newest->size());
            QVERIFY(!viewport.intersects(box));
        }
        QVERIFY2(ui.qmlWarnings().isEmpty(), qPrintable(ui.qmlWarnings().join(u'\n')));
    }

    // In the whole window: a query typed before the settings panel opens stays in force after it
    // closes, while the new field starts empty; typing into it replaces the query.
    void searchFieldStartsEmptyAfterSettings()
    {
        testing::WindowFixture ui;
        QVERIFY(ui.start());
        ui.window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&ui.window()));
        auto *field = ui.find(u"historySearchField"_s);
        QVERIFY(field);
        field->forceActiveFocus();
        typeInto(ui.window(), "pio");
        QTRY_COMPARE(ui.model().history()->historySearchQuery(), u"pio"_s);
        QTRY_COMPARE(ui.text(u"historyHeading"_s, "text"), u"Search results"_s);

        auto *screen = ui.find(u"playerScreen"_s);
        QVERIFY(screen->setProperty("settingsOpen", true));
        QTRY_VERIFY(!ui.find(u"historySearchField"_s));
        QVERIFY(screen->setProperty("settingsOpen", false));
        QTRY_VERIFY(ui.find(u"historySearchField"_s));
        field = ui.find(u"historySearchField"_s);
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(ui.model().history()->historySearchQuery(), u"pio"_s);
        QCOMPARE(ui.text(u"historyHeading"_s, "text"), u"Search results"_s);
        QTRY_COMPARE(ui.model().history()->historyEntries().size(), 1); // the play on air matches "pio"

        field->forceActiveFocus();
        typeInto(ui.window(), "x");
        QTRY_COMPARE(ui.model().history()->historySearchQuery(), u"x"_s);
        QVERIFY2(ui.uiErrors().isEmpty(), qPrintable(ui.uiErrors().join(u'\n')));
    }
};

QTEST_MAIN(TestHistoryList)
#include "tst_history_list.moc"
