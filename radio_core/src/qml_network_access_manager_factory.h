#pragma once

// Header-only on purpose: radio_core links QtCore and QtNetwork only. Include this from a target
// that links Qt6::Qml and hand an instance to QQmlEngine::setNetworkAccessManagerFactory, so
// images and other files QML loads from the network go out through the program's client.

#include "http_client_factory.h"

#include <QQmlNetworkAccessManagerFactory>

namespace orvo {

class QmlNetworkAccessManagerFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // Called by the engine, possibly from its loader threads; the factory is thread-safe.
    QNetworkAccessManager *create(QObject *parent) override
    {
        return HttpClientFactory::create(parent);
    }
};

} // namespace orvo
