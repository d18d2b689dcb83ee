#include "orvo_rozedoz_app.h"

#include "base/app_logger.h"
#include "base/error_hooks.h"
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
    _model = new PlayerModel(_config.model, this);
    _updateLocale();
    connect(_model, &PlayerModel::changed, this, &OrvoRozedozApp::_updateLocale);
}

OrvoRozedozApp::~OrvoRozedozApp()
{
    // The interface goes first, then the model it reads.
    _engine.reset();
    _model->dispose();
}

void OrvoRozedozApp::_updateLocale()
{
    const QStringList systemLanguages =
        _config.systemLanguages.isEmpty() ? QLocale::system().uiLanguages() : _config.systemLanguages;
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
    _engine = std::make_unique<QQmlApplicationEngine>();
    // Covers and other images loaded by QML carry the program's User-Agent too.
    _networkFactory = std::make_unique<QmlNetworkAccessManagerFactory>();
    _engine->setNetworkAccessManagerFactory(_networkFactory.get());
    _engine->setUiLanguage(_language.name());
    installUiErrorHook(*_engine, logger);
    _engine->setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(this)}});
    _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    _engine->load(QUrl(QStringLiteral("qrc:/qt/qml/OrvoRozedoz/qml/Main.qml")));
    for (QObject *root : _engine->rootObjects()) {
        if (auto *window = qobject_cast<QQuickWindow *>(root))
            new FrameHoverTrim(window); // owned by the window
    }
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
    connect(window, &QQuickWindow::frameSwapped, this, [] {
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }, Qt::SingleShotConnection);
}

} // namespace orvo
