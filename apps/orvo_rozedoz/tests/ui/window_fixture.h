#pragma once

// The whole window as the program shows it, built offscreen around a model whose now-playing
// service and stream servers are fakes on 127.0.0.1.

#include "base/app_logger.h"
#include "desktop/desktop_shell_controller.h"
#include "history/history_seed.h"
#include "history/song_history_store.h"
#include "model/player_model.h"
#include "orvo_rozedoz_app.h"
#include "test_http_server.h"
#include "test_support.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace orvo::testing {

class WindowFixture
{
public:
    // What the now-playing service answers.
    QString onAirArtist = QStringLiteral("Artysta");
    QString onAirTitle = QStringLiteral("Piosenka");
    // The label of the first endpoint of the normal order.
    QString firstEndpointLabel = QStringLiteral("TOVANI 128");
    QString languageMode = QStringLiteral("en");
    // Whether the screen's shell controller is told that the desktop offers a tray (offscreen
    // has none); its tray menu is then built as on a real desktop.
    bool offerTray = false;
    // Changes to the program's configuration a test makes before the start.
    std::function<void(OrvoRozedozApp::Config &)> configure;

    WindowFixture()
    {
        _server.handle("/player/getRds", [this](const TestHttpRequest &) {
            return TestHttpResponse::json(
                QJsonDocument(QJsonObject{{QStringLiteral("title"), onAirTitle},
                                          {QStringLiteral("author"), onAirArtist},
                                          {QStringLiteral("date_time"), QStringLiteral("14:05")}})
                    .toJson(QJsonDocument::Compact));
        });
        _server.respond("/covers.php", TestHttpResponse::json("[]"));
        _server.respond("/ws/2/release", TestHttpResponse::json(R"({"releases":[]})"));
        // A stream server that accepts and never answers: connecting lasts.
        TestHttpResponse silent = TestHttpResponse::json("{}");
        silent.delayBeforeHeaders = std::chrono::minutes(10);
        for (const char *path : {"/orvo", "/orvo.aac", "/radioorvo", "/radioorvo192"})
            _server.respond(path, silent);
    }

    ~WindowFixture() { stop(); }

    // The program goes, as when it quits; the servers it talked to stay.
    void stop()
    {
        _caller.reset();
        _app.reset();
        _window = nullptr;
    }

    // Before `start`: `count` plays in the history, "Seed" / "Song 1" the oldest, an hour apart,
    // the newest an hour ago. False when one was not recorded.
    bool seedPlays(int count)
    {
        const qint64 hour = 3'600'000;
        const qint64 newest = QDateTime::currentMSecsSinceEpoch() - hour;
        QList<SongHistoryStore::PlayValues> plays;
        for (int i = 1; i <= count; ++i)
            plays.append(play(QStringLiteral("Seed"), QStringLiteral("Song %1").arg(i), newest - (count - i) * hour));
        return seedHistory(historyDatabasePath(), plays);
    }

    // Builds the window; false when it did not come up or the model did not start.
    bool start()
    {
        {
            QSettings seed(settingsFile(), QSettings::IniFormat);
            seed.setValue(QStringLiteral("languageMode"), languageMode);
        }
        OrvoRozedozApp::Config config;
        config.model.settingsFile = settingsFile();
        config.model.historyDatabasePath = historyDatabasePath();
        config.model.audio.nullAudioOutput = true;
        config.model.metadataPollMs = 3'600'000;
        config.model.metadata.siteOrigin = _server.origin();
        config.model.metadata.coverServiceOrigin = _server.origin();
        config.model.metadata.musicBrainzOrigin = _server.origin();
        config.model.metadata.coverArtArchiveOrigin = _server.origin();
        // Track changes here are about the window, not the release search's pace.
        config.model.metadata.releaseSearch.spacing = std::chrono::milliseconds(0);
        config.model.metadata.releaseSearch.trackChangeDelay = [] { return std::chrono::milliseconds(0); };
        QList<RadioEndpoint> catalogue = radioOrvoEndpoints(
            StreamOrigins(_server.origin(), _server.origin(), _server.origin()));
        const RadioEndpoint first = catalogue.takeFirst();
        catalogue.prepend(RadioEndpoint(first.id(), firstEndpointLabel, first.url(), first.format(),
                                        first.bitrateKbps()));
        config.model.catalogue = catalogue;
        config.systemLanguages = {QStringLiteral("en-US")};

        if (configure)
            configure(config);
        _logPath = _logger.init(_dir.path()).result().value_or(QString());
        _app = std::make_unique<OrvoRozedozApp>(config);
        if (!awaitFuture(_app->model()->initialized()))
            return false;
        _app->start(_logger);
        const auto roots = _app->engine()->rootObjects();
        _window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
        // Before the first frame, which sets up the tray.
        if (offerTray)
            _app->shell()->setTraySupportCheck([] { return true; });
        if (!_window || !QTest::qWaitForWindowExposed(_window))
            return false;
        // The model's two start-up refreshes reload the history list: a test's own query must
        // not race them.
        QDeadlineTimer deadline(20000);
        while (_log.linesStartingWith(QStringLiteral("[metadata] refresh done trigger=immediate")).isEmpty() &&
               _log.linesStartingWith(QStringLiteral("[metadata] refresh failed trigger=immediate")).isEmpty() &&
               !deadline.hasExpired())
            QTest::qWait(10);
        return !deadline.hasExpired();
    }

    QString historyDatabasePath() const { return _dir.filePath(QStringLiteral("history.db")); }
    QString settingsFile() const { return _dir.filePath(QStringLiteral("rozedoz.conf")); }
    OrvoRozedozApp &app() { return *_app; }
    PlayerModel &model() { return *_app->model(); }
    QQuickWindow &window() { return *_window; }
    // Every diagnostic line since the fixture was made.
    const LogCapture &log() const { return _log; }
    QString serverOrigin() const { return _server.origin(); }
    // The fake station's server, for answers a test adds or changes.
    TestHttpServer &server() { return _server; }

    // From now on every track has a cover: a release is found and its front picture is
    // `picture` (or a failure).
    void serveCover(const TestHttpResponse &picture)
    {
        _server.respond("/ws/2/release", TestHttpResponse::json(R"({"releases":[{"id":"mb-1"}]})"));
        _server.respond("/release/mb-1/front-500", picture);
    }

    template <typename T = QQuickItem> T *find(const QString &objectName)
    {
        return _window->findChild<T *>(objectName);
    }
    QString text(const QString &objectName, const char *property = "toolTipText")
    {
        QObject *item = find<QObject>(objectName);
        return item ? item->property(property).toString() : QStringLiteral("<no %1>").arg(objectName);
    }

    // Calls `function` of one of the module's singletons with `arguments`, as QML would.
    QVariant callSingleton(const QString &singleton, const QString &function, const QVariantList &arguments)
    {
        if (!_caller) {
            QQmlComponent component(_app->engine());
            component.setData("import QtQuick\nimport OrvoRozedoz\nQtObject {\n"
                              "    function call(singleton, name, args) {\n"
                              "        const target = { TitleBarTexts: TitleBarTexts, PlayerLayout: PlayerLayout }[singleton]\n"
                              "        return target[name].apply(target, args)\n"
                              "    }\n}\n",
                              QUrl(QStringLiteral("qrc:/caller.qml")));
            _caller.reset(component.create());
            if (!_caller) {
                qWarning() << component.errors();
                return QStringLiteral("<no caller>");
            }
        }
        QVariant result;
        QMetaObject::invokeMethod(_caller.get(), "call", Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, singleton), Q_ARG(QVariant, function),
                                  Q_ARG(QVariant, QVariant(arguments)));
        return result;
    }

    // The window's log lines, for errors the QML engine reported.
    QStringList uiErrors()
    {
        _logger.waitUntilWritten();
        QStringList errors;
        for (const QString &entry : readLogEntries(_logPath)) {
            if (entry.contains(QStringLiteral("[ui-error]")))
                errors.append(entry);
        }
        return errors;
    }

private:
    LogCapture _log;
    QTemporaryDir _dir;
    TestHttpServer _server;
    AppLogger _logger;
    QString _logPath;
    std::unique_ptr<OrvoRozedozApp> _app;
    std::unique_ptr<QObject> _caller;
    QQuickWindow *_window = nullptr;
};

} // namespace orvo::testing
