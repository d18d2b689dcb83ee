#include "orvo_rozedoz_app.h"

#include "base/app_logger.h"
#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "desktop/media_controls.h"
#include "desktop/native_command_channel.h"
#include "desktop/system_events.h"
#include "desktop/track_notifier.h"
#include "model/player_model.h"
#include "qml_network_access_manager_factory.h"
#include "ui/frame_hover_trim.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>

namespace orvo {

OrvoRozedozApp::OrvoRozedozApp(QObject *parent) : OrvoRozedozApp(Config{}, parent) {}

OrvoRozedozApp::OrvoRozedozApp(Config config, QObject *parent)
    : QObject(parent), _config(std::move(config))
{
    // Opened once: the model and the shell controller keep their settings in the same file.
    SettingsStore::open(_config.model.settingsFile).then(this, [this](SettingsOpening opened) {
        try {
            _settings = opened.result();
        } catch (...) {
            _settingsError = std::current_exception();
        }
        _settingsSettled = true;
        for (const auto &promise : std::exchange(_settingsWaiting, {}))
            _settleSettings(*promise);
    });
    PlayerModel::Config model = _config.model;
    model.openSettings = [this] { return _sharedSettings(); };
    _model = std::make_unique<PlayerModel>(std::move(model));
    _updateLocale();
    connect(_model.get(), &PlayerModel::changed, this, &OrvoRozedozApp::_updateLocale);
}

OrvoRozedozApp::~OrvoRozedozApp()
{
    // Nothing from outside reaches the player once it starts going.
    _systemEvents.reset();
    _trackNotifier.reset();
    _mediaControls.reset();
    _commandChannel.reset();
    // The interface goes before the shell and the model that it reads.
    _engine.reset();
    _shell.reset();
    _model.reset();
}

OrvoRozedozApp::SettingsOpening OrvoRozedozApp::_sharedSettings()
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<SettingsStore>>>();
    promise->start();
    SettingsOpening future = promise->future();
    if (_settingsSettled)
        _settleSettings(*promise);
    else
        _settingsWaiting.append(promise);
    return future;
}

void OrvoRozedozApp::_settleSettings(QPromise<std::shared_ptr<SettingsStore>> &promise) const
{
    if (_settingsError)
        promise.setException(_settingsError);
    else
        promise.addResult(_settings);
    promise.finish();
}

void OrvoRozedozApp::_updateLocale()
{
    const QStringList systemLanguages = _config.systemLanguages.isEmpty()
                                            ? QLocale::system().uiLanguages()
                                            : _config.systemLanguages;
    const QString name = resolveLocaleName(_model->languageMode(), systemLanguages);
    if (_language.name() == name)
        return;
    // The tray menu and other widgets hear of it from Qt; the QML texts are re-read here.
    _language.install(name);
    if (_engine) {
        _engine->setUiLanguage(name);
        _engine->retranslate();
    }
    emit localeNameChanged();
}

void OrvoRozedozApp::start(AppLogger &logger)
{
    // The shell first: the window's title bar and settings panel use it.
    _shell = std::make_unique<DesktopShellController>(_model.get());
    _shell->setSettings(_sharedSettings());

    _engine = std::make_unique<QQmlApplicationEngine>();
    // Covers and other images loaded by QML carry the program's User-Agent too.
    _networkFactory = std::make_unique<QmlNetworkAccessManagerFactory>();
    _engine->setNetworkAccessManagerFactory(_networkFactory.get());
    _engine->setUiLanguage(_language.name());
    installUiErrorHook(*_engine, logger);
    _engine->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(this)}});
    _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    _engine->load(QUrl(QStringLiteral("qrc:/qt/qml/OrvoRozedoz/qml/Main.qml")));
    const QList<QObject *> roots = _engine->rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (window) {
        new FrameHoverTrim(window); // owned by the window
        _shell->setWindow(window);
        // The controller styles the window and builds the tray once the first frame is on screen.
        connect(
            window, &QQuickWindow::frameSwapped, _shell.get(),
            [shell = _shell.get()] { shell->init(); }, Qt::SingleShotConnection);
    }

    // The host program's toggle-playback calls and a second start's showWindow.
    _commandChannel = std::make_unique<NativeCommandChannel>(_model.get(), _shell.get());
    _commandChannel->listen();
    // Media keys, the lock screen and other programs reach the player over the session bus.
    _mediaControls = std::make_unique<MediaControls>(_model.get(), _shell.get());
    // A new track announces itself while the window is away.
    _trackNotifier = std::make_unique<TrackNotifier>(_model.get(), _shell.get());
    // Sleep, wake and network changes reach the playback from the system bus.
    _systemEvents = std::make_unique<SystemEvents>();
    _systemEvents->drive(_model->playback());
    _systemEvents->start();
}

} // namespace orvo

namespace orvo {

void OrvoRozedozApp::quitAfterFirstFrame()
{
    const auto roots = _engine ? _engine->rootObjects() : QList<QObject *>();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) {
        QCoreApplication::exit(1);
        return;
    }
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [] {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
}

} // namespace orvo
