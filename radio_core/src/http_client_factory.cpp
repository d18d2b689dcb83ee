/*
 * Builds the program's HTTP clients. OrvoNetworkAccessManager rewrites each outgoing request in
 * createRequest: it adds the stored User-Agent when the request names none, and it caps the
 * request's redirects. HttpClientFactory decides whether a new client gets that User-Agent, based
 * on a process-wide flag that installDefaults sets. prepare applies the same header and redirect
 * rules to a single request instead.
 */
#include "http_client_factory.h"

#include "station.h"

#include <QNetworkRequest>

#include <atomic>

namespace orvo {
namespace {
// Atomic because create may run on threads other than the one that installs the defaults.
std::atomic_bool g_defaultsInstalled{false};
const QByteArray userAgentHeader = QByteArrayLiteral("User-Agent");
} // namespace

OrvoNetworkAccessManager::OrvoNetworkAccessManager(QObject *parent) : QNetworkAccessManager(parent)
{
    setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

void OrvoNetworkAccessManager::setUserAgent(const QString &userAgent)
{
    _userAgent = userAgent;
}

QNetworkReply *OrvoNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                       QIODevice *outgoingData)
{
    QNetworkRequest prepared(request);
    // A User-Agent the request already carries wins; an empty stored agent leaves the header to
    // the platform.
    if (!_userAgent.isEmpty() && !prepared.hasRawHeader(userAgentHeader))
        prepared.setRawHeader(userAgentHeader, _userAgent.toUtf8());
    // Qt's own default allows 50; a request may ask for fewer, never for more.
    if (prepared.maximumRedirectsAllowed() > maxRedirects)
        prepared.setMaximumRedirectsAllowed(maxRedirects);
    return QNetworkAccessManager::createRequest(op, prepared, outgoingData);
}

QString HttpClientFactory::userAgent()
{
    return QStringLiteral("ORVO Rozedoz/1.0 (") + currentStation().siteOrigin + u')';
}

void HttpClientFactory::installDefaults()
{
    g_defaultsInstalled = true;
}

bool HttpClientFactory::defaultsInstalled()
{
    return g_defaultsInstalled;
}

QNetworkAccessManager *HttpClientFactory::create(QObject *parent)
{
    auto *manager = new OrvoNetworkAccessManager(parent);
    // A client made before installDefaults gets no agent of its own and keeps none afterwards.
    if (defaultsInstalled())
        manager->setUserAgent(userAgent());
    return manager;
}

void HttpClientFactory::prepare(QNetworkRequest &request)
{
    request.setRawHeader(userAgentHeader, userAgent().toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(OrvoNetworkAccessManager::maxRedirects);
}

QNetworkAccessManager *createRadioMetadataHttpClient(QObject *parent)
{
    QNetworkAccessManager *client = HttpClientFactory::create(parent);
    // The cast holds because create always makes an OrvoNetworkAccessManager; setting the agent
    // again covers clients made before the defaults are installed.
    static_cast<OrvoNetworkAccessManager *>(client)->setUserAgent(HttpClientFactory::userAgent());
    return client;
}

} // namespace orvo
