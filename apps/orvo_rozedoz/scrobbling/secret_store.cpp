/*
 * Keeps sign-in secrets in the desktop's keychain through QtKeychain, switching to an in-memory
 * map for the rest of the run once the keychain is found missing. Each keychain call starts an
 * auto-deleting job and hands back a future that a shared promise finishes when the job reports
 * finished. The availability flag and the memory fallback sit in one shared State, held by the
 * store and by every job's callback, so jobs that finish late still reach it. MemorySecretStore
 * answers every call at once with ready futures.
 */
#include "scrobbling/secret_store.h"

#include "log_categories.h"

#include <QDebug>
#include <QPromise>
#include <qt6keychain/keychain.h>

namespace orvo {
namespace {
const QString serviceName = QStringLiteral("orvo-rozedoz");

// These errors mean no usable keychain, so they turn the store over to memory; on a read, any
// other error just answers empty.
bool backendMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

// The desktop's store through QtKeychain (no plain-text fallback). When the desktop has none, it
// says so once and keeps secrets in memory from then on.
class KeychainSecretStore : public SecretStore
{
    // Shared with the jobs on their way, which may finish after the store is gone.
    struct State
    {
        bool available = true;
        MemorySecretStore memory;

        // Only the first call logs and flips the flag, so the warning appears once per store.
        void noteMissing(const QString &why)
        {
            if (!available)
                return;
            available = false;
            qCWarning(lcScrobbling).noquote()
                << QStringLiteral("no secret store; sign-ins last for this run only: ") + why;
        }
    };

public:
    QFuture<std::optional<QString>> read(const QString &key) override
    {
        // After the fallback the keychain is never asked again; reads come from memory alone.
        if (!_state->available)
            return _state->memory.read(key);
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        auto *job = new QKeychain::ReadPasswordJob(serviceName);
        job->setAutoDelete(true);
        job->setKey(key);
        // The lambda captures the shared State rather than this, so a job finishing after the
        // store is gone still has live state to write to.
        QObject::connect(job, &QKeychain::Job::finished, [state = _state, job, promise] {
            if (job->error() == QKeychain::NoError)
                promise->addResult(std::optional<QString>(job->textData()));
            else if (backendMissing(job->error())) {
                state->noteMissing(job->errorString());
                promise->addResult(std::optional<QString>());
            } else
                promise->addResult(std::optional<QString>());
            promise->finish();
        });
        job->start();
        return promise->future();
    }

    QFuture<void> write(const QString &key, const QString &secret) override
    {
        if (!_state->available)
            return _state->memory.write(key, secret);
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto *job = new QKeychain::WritePasswordJob(serviceName);
        job->setAutoDelete(true);
        job->setKey(key);
        job->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished,
                         [state = _state, job, key, secret, promise] {
                             // Any write error, not only the missing-backend ones, marks the store
                             // unavailable and keeps the secret in memory, so the sign-in still
                             // works this run.
                             if (job->error() != QKeychain::NoError) {
                                 state->noteMissing(job->errorString());
                                 state->memory.write(key, secret);
                             }
                             promise->finish();
                         });
        job->start();
        return promise->future();
    }

    QFuture<void> remove(const QString &key) override
    {
        // The memory copy goes first and in every case, so a secret kept there after a fallback is
        // removed too.
        _state->memory.remove(key);
        if (!_state->available)
            return QtFuture::makeReadyFuture();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto *job = new QKeychain::DeletePasswordJob(serviceName);
        job->setAutoDelete(true);
        job->setKey(key);
        // The job's error is not looked at: the future finishes whatever the keychain reports.
        QObject::connect(job, &QKeychain::Job::finished, [promise] { promise->finish(); });
        job->start();
        return promise->future();
    }

    // Starts true and turns false after the first missing-backend failure.
    bool persistent() const override { return _state->available; }

private:
    std::shared_ptr<State> _state = std::make_shared<State>();
};
} // namespace

std::unique_ptr<SecretStore> SecretStore::createDesktop()
{
    return std::make_unique<KeychainSecretStore>();
}

QFuture<std::optional<QString>> MemorySecretStore::read(const QString &key)
{
    const auto found = _secrets.constFind(key);
    // A missing key answers an empty optional in a future that is already finished.
    return QtFuture::makeReadyFuture(found == _secrets.constEnd() ? std::optional<QString>()
                                                                  : std::optional(*found));
}

QFuture<void> MemorySecretStore::write(const QString &key, const QString &secret)
{
    _secrets.insert(key, secret);
    return QtFuture::makeReadyFuture();
}

QFuture<void> MemorySecretStore::remove(const QString &key)
{
    _secrets.remove(key);
    return QtFuture::makeReadyFuture();
}

} // namespace orvo
