#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QThread;

namespace orvo {

// The key-value settings store (organisation "orvo", application "rozedoz"). Values are read once
// into memory when the store opens; writes go to the file on the store's own thread, in order,
// so the UI thread never waits for the disk. A stored value of the wrong type reads as absent.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    ~SettingsStore() override;

    // Opens the store; `filePath` selects an explicit INI file (tests), empty means the user's.
    static QFuture<std::shared_ptr<SettingsStore>> open(const QString &filePath = {});

    std::optional<bool> flag(const QString &key) const;
    std::optional<double> real(const QString &key) const; // finite numbers only
    std::optional<QString> text(const QString &key) const;

    // Completes once the value is in the file; fails when the file cannot be written.
    QFuture<void> setFlag(const QString &key, bool value);
    QFuture<void> setReal(const QString &key, double value);
    QFuture<void> setText(const QString &key, const QString &value);

private:
    SettingsStore();
    QFuture<void> _write(const QString &key, const QVariant &value);

    QHash<QString, QVariant> _values;
    QThread *_thread = nullptr;
    QObject *_worker = nullptr; // lives on _thread, owns the QSettings
    QSettings *_settings = nullptr;
};

} // namespace orvo
