#pragma once

#include "desktop/desktop_shell_controller.h"
#include "l10n/app_localizations.h"
#include "model/player_model.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

class QQmlApplicationEngine;
class QQmlNetworkAccessManagerFactory;

namespace orvo {

class AppLogger;
class MediaControls;
class NativeCommandChannel;
class SystemEvents;
class SettingsStore;
class TrackNotifier;

// Root of the program: it opens the settings store once for everything that keeps settings,
// owns the one PlayerModel and the desktop services (the shell controller with the window and
// the tray, the command channel, the media controls and the track notifications), picks the
// language from the model's languageMode and the system's preferred languages, and loads the
// QML shell, which sees the model and the shell controller and creates neither.
class OrvoRozedozApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the entry point")

    Q_PROPERTY(orvo::PlayerModel *model READ model CONSTANT FINAL)
    Q_PROPERTY(orvo::DesktopShellController *shell READ shell CONSTANT FINAL)
    // The language in force ("en", "pl", ...); every text follows it.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged FINAL)

public:
    struct Config
    {
        // How the model is built; tests point it at their own files and servers. Its settings
        // file is the one store of the whole program.
        PlayerModel::Config model;
        // The system's preferred languages; empty means the platform's.
        QStringList systemLanguages;
    };

    explicit OrvoRozedozApp(QObject *parent = nullptr);
    OrvoRozedozApp(Config config, QObject *parent = nullptr);
    // Takes things down in the reverse order of their making: the services that take commands
    // from outside, the interface, the shell with its tray, then the model (the player stops and
    // the history database closes) and the settings store.
    ~OrvoRozedozApp() override;

    // Makes the desktop services, builds the shell and shows the window; the shell controller
    // starts after the window's first frame. QML warnings and errors are written to `logger`.
    void start(AppLogger &logger);

    // Prints "first frame" on standard output after the window's first frame and quits.
    void quitAfterFirstFrame();

    PlayerModel *model() const { return _model.get(); }
    // None before `start`.
    DesktopShellController *shell() const { return _shell.get(); }
    NativeCommandChannel *commandChannel() const { return _commandChannel.get(); }
    MediaControls *mediaControls() const { return _mediaControls.get(); }
    TrackNotifier *trackNotifier() const { return _trackNotifier.get(); }
    QString localeName() const { return _language.name(); }
    QQmlApplicationEngine *engine() const { return _engine.get(); }

signals:
    void localeNameChanged();

private:
    using SettingsOpening = QFuture<std::shared_ptr<SettingsStore>>;

    void _updateLocale();
    // The one settings store, for each of its users in turn: a future of its own for each, since
    // a future carries one continuation.
    SettingsOpening _sharedSettings();
    void _settleSettings(QPromise<std::shared_ptr<SettingsStore>> &promise) const;

    Config _config;
    // The settings store once open, or why it could not be; and who waits for it meanwhile.
    bool _settingsSettled = false;
    std::shared_ptr<SettingsStore> _settings;
    std::exception_ptr _settingsError;
    QList<std::shared_ptr<QPromise<std::shared_ptr<SettingsStore>>>> _settingsWaiting;

    std::unique_ptr<PlayerModel> _model;
    InstalledLanguage _language;
    std::unique_ptr<DesktopShellController> _shell;
    // Declared before the engine so that it outlives it.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> _networkFactory;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    std::unique_ptr<NativeCommandChannel> _commandChannel;
    std::unique_ptr<MediaControls> _mediaControls;
    std::unique_ptr<TrackNotifier> _trackNotifier;
    std::unique_ptr<SystemEvents> _systemEvents;
};

} // namespace orvo
