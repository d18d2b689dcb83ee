#include "orvo_rozedoz_app.h"

#include "base/app_logger.h"
#include "base/error_hooks.h"
#include "model/player_model.h"
#include "qml_network_access_manager_factory.h"
#include "ui/frame_hover_trim.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QTranslator>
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
    if (_localizations && _localizations->localeName() == name)
        return;
    // The old texts stay alive until every binding has moved to the new ones.
    std::unique_ptr<AppLocalizations> previous = std::exchange(_localizations, lookupAppLocalizations(QLocale(name)));
    if (previous)
        previous.release()->deleteLater();

    // Built-in controls speak the same language, where Qt ships texts for it.
    if (_toolkitTranslator)
        QCoreApplication::removeTranslator(_toolkitTranslator.get());
    _toolkitTranslator = std::make_unique<QTranslator>();
    if (_toolkitTranslator->load(QLocale(name), QStringLiteral("qtbase"), QStringLiteral("_"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(_toolkitTranslator.get());
    if (_engine)
        _engine->setUiLanguage(name);
    emit localizationsChanged();
}

void OrvoRozedozApp::start(AppLogger &logger)
{
    _engine = std::make_unique<QQmlApplicationEngine>();
    // Covers and other images loaded by QML carry the program's User-Agent too.
    _networkFactory = std::make_unique<QmlNetworkAccessManagerFactory>();
    _engine->setNetworkAccessManagerFactory(_networkFactory.get());
    _engine->setUiLanguage(_localizations->localeName());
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
