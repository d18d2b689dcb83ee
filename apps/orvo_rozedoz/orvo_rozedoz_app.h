#pragma once

#include "l10n/app_localizations.h"
#include "model/player_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlApplicationEngine;
class QQmlNetworkAccessManagerFactory;

namespace orvo {

class AppLogger;
class PlayerModel;

// Root of the user interface: owns the one PlayerModel, picks the language from the model's
// languageMode and the system's preferred languages, and loads the QML shell.
class OrvoRozedozApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the entry point")

    Q_PROPERTY(orvo::PlayerModel *model READ model CONSTANT FINAL)
    // The language in force ("en", "pl", ...); every text follows it.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged FINAL)

public:
    struct Config
    {
        // How the model is built; tests point it at their own files and servers.
        PlayerModel::Config model;
        // The system's preferred languages; empty means the platform's.
        QStringList systemLanguages;
    };

    explicit OrvoRozedozApp(QObject *parent = nullptr);
    OrvoRozedozApp(Config config, QObject *parent = nullptr);
    ~OrvoRozedozApp() override;

    // Builds the shell and shows the window. QML warnings and errors are written to `logger`.
    void start(AppLogger &logger);

    // Prints "first frame" on standard output after the window's first frame and quits.
    void quitAfterFirstFrame();

    PlayerModel *model() const { return _model; }
    QString localeName() const { return _language.name(); }
    QQmlApplicationEngine *engine() const { return _engine.get(); }

signals:
    void localeNameChanged();

private:
    void _updateLocale();

    Config _config;
    PlayerModel *_model = nullptr;
    InstalledLanguage _language;
    // Declared before the engine so that it outlives it.
    std::unique_ptr<QQmlNetworkAccessManagerFactory> _networkFactory;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

} // namespace orvo
