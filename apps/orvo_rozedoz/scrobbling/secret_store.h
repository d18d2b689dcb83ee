#pragma once

#include <QFuture>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace orvo {

// Where sign-in secrets (tokens, session keys) live: the desktop's secret store, never the
// settings file or the log.
class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // Empty when there is none.
    virtual QFuture<std::optional<QString>> read(const QString &key) = 0;
    virtual QFuture<void> write(const QString &key, const QString &secret) = 0;
    virtual QFuture<void> remove(const QString &key) = 0;
    // False while secrets last for this run only (no secret store on this desktop).
    virtual bool persistent() const = 0;

    // The desktop's secret store; without one it keeps secrets in memory for this run.
    static std::unique_ptr<SecretStore> createDesktop();
};

// Secrets for this run only.
class MemorySecretStore : public SecretStore
{
public:
    QFuture<std::optional<QString>> read(const QString &key) override;
    QFuture<void> write(const QString &key, const QString &secret) override;
    QFuture<void> remove(const QString &key) override;
    bool persistent() const override { return false; }

private:
    QHash<QString, QString> _secrets;
};

} // namespace orvo
