#pragma once

#include <QFuture>
#include <QHash>
#include <QSet>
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
// so the UI thread never waits for the disk. A stored value of the wrong type reads as absent, and
// the log names it once. Lines that are not settings are passed over; a file far too large to be
// settings is moved aside unread.
//
// The store belongs to the thread that opens it, which needs a running event loop. Work on the
// store's own thread never holds a reference to the store: the store is always destroyed, and
// its thread joined, from outside that thread.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    ~SettingsStore() override;

    // Opens the store; `filePath` selects an explicit INI file (tests), empty means the user's.
    // Completes on the calling thread once the values are read.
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
    void _opened(QSettings *settings, QHash<QString, QVariant> values, QHash<QString, QVariant> recovered);
    QFuture<void> _write(const QString &key, const QVariant &value);

    // While the file is read, the store keeps itself alive here, on its owner's thread.
    struct Opening;
    std::unique_ptr<Opening> _opening;
    QHash<QString, QVariant> _values;
    QHash<QString, QVariant> _recovered; // read past the parser; written with the first change
    mutable QSet<QString> _reportedKeys; // keys whose wrong type the log has named
    QThread *_thread = nullptr;
    QObject *_worker = nullptr; // lives on _thread, owns the QSettings
    QSettings *_settings = nullptr;
};

} // namespace orvo
