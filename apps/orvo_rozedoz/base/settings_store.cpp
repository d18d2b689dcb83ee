#include "base/settings_store.h"

#include <QPromise>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <stdexcept>

namespace orvo {

struct SettingsStore::Opening
{
    std::shared_ptr<SettingsStore> self;
    QPromise<std::shared_ptr<SettingsStore>> promise;
};

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore()
{
    // Opening work holds no reference, so this never runs on the store's own thread.
    Q_ASSERT(QThread::currentThread() != _thread);
    if (_thread) {
        // Queued behind every pending write: the file is complete before the thread ends.
        QMetaObject::invokeMethod(_worker, [worker = _worker, settings = _settings] {
            delete settings;
            delete worker;
            QThread::currentThread()->quit();
        });
        _thread->wait();
        delete _thread;
    }
}

QFuture<std::shared_ptr<SettingsStore>> SettingsStore::open(const QString &filePath)
{
    std::shared_ptr<SettingsStore> store(new SettingsStore);
    store->_thread = new QThread;
    store->_thread->setObjectName(QStringLiteral("settings"));
    store->_worker = new QObject;
    store->_worker->moveToThread(store->_thread);
    store->_thread->start();

    // The only strong reference during the read stays on this thread, inside the store; the
    // read hands its result back to this thread. So the last reference to the store, and with
    // it the join of its thread, can never be dropped by work running on that thread.
    store->_opening = std::make_unique<Opening>();
    store->_opening->self = store;
    store->_opening->promise.start();
    QFuture<std::shared_ptr<SettingsStore>> future = store->_opening->promise.future();

    SettingsStore *home = store.get();
    QMetaObject::invokeMethod(store->_worker, [home, filePath] {
        auto *settings = filePath.isEmpty()
                             ? new QSettings(QStringLiteral("orvo"), QStringLiteral("rozedoz"))
                             : new QSettings(filePath, QSettings::IniFormat);
        QHash<QString, QVariant> values;
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            values.insert(key, settings->value(key));
        QMetaObject::invokeMethod(home, [home, settings, values = std::move(values)]() mutable {
            home->_opened(settings, std::move(values));
        });
    });
    return future;
}

void SettingsStore::_opened(QSettings *settings, QHash<QString, QVariant> values)
{
    _settings = settings;
    _values = std::move(values);
    std::unique_ptr<Opening> opening = std::move(_opening);
    opening->promise.addResult(opening->self);
    opening->promise.finish();
    // Dropping `opening` may release the last reference and destroy this store: nothing after.
}

std::optional<bool> SettingsStore::flag(const QString &key) const
{
    const QVariant value = _values.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString textValue = value.toString();
        if (textValue == u"true")
            return true;
        if (textValue == u"false")
            return false;
    }
    return std::nullopt;
}

std::optional<double> SettingsStore::real(const QString &key) const
{
    const QVariant value = _values.value(key);
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<QString> SettingsStore::text(const QString &key) const
{
    const QVariant value = _values.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QFuture<void> SettingsStore::setFlag(const QString &key, bool value)
{
    return _write(key, value);
}

QFuture<void> SettingsStore::setReal(const QString &key, double value)
{
    return _write(key, value);
}

QFuture<void> SettingsStore::setText(const QString &key, const QString &value)
{
    return _write(key, value);
}

QFuture<void> SettingsStore::_write(const QString &key, const QVariant &value)
{
    // The in-memory copy answers reads at once; the file follows in call order.
    _values.insert(key, value);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(_worker, [settings = _settings, promise, key, value] {
        settings->setValue(key, value);
        settings->sync();
        if (settings->status() != QSettings::NoError) {
            promise->setException(std::make_exception_ptr(std::runtime_error(
                "settings: cannot write \"" + key.toStdString() + "\" to " +
                settings->fileName().toStdString())));
        }
        promise->finish();
    });
    return future;
}

} // namespace orvo
