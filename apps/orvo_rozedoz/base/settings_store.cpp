#include "base/settings_store.h"

#include <QPromise>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <stdexcept>

namespace orvo {

SettingsStore::SettingsStore() = default;

SettingsStore::~SettingsStore()
{
    if (_thread && QThread::currentThread() == _thread) {
        // The last owner let go on the worker itself (its caller went away while the store was
        // opening). A thread cannot wait for itself: end its loop and let the thread object go
        // from the loop it belongs to.
        delete _settings;
        delete _worker;
        QObject::connect(_thread, &QThread::finished, _thread, &QObject::deleteLater);
        _thread->quit();
        return;
    }
    if (_thread) {
        // Pending writes run before the thread ends: quit is queued behind them.
        QMetaObject::invokeMethod(_worker, [worker = _worker, settings = _settings] {
            delete settings;
            delete worker;
        });
        _thread->quit();
        _thread->wait();
        delete _thread;
    }
}

QFuture<std::shared_ptr<SettingsStore>> SettingsStore::open(const QString &filePath)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<SettingsStore>>>();
    QFuture<std::shared_ptr<SettingsStore>> future = promise->future();
    promise->start();

    std::shared_ptr<SettingsStore> store(new SettingsStore);
    store->_thread = new QThread;
    store->_thread->setObjectName(QStringLiteral("settings"));
    store->_worker = new QObject;
    store->_worker->moveToThread(store->_thread);
    store->_thread->start();

    QMetaObject::invokeMethod(store->_worker, [store, promise, filePath] {
        auto *settings = filePath.isEmpty()
                             ? new QSettings(QStringLiteral("orvo"), QStringLiteral("rozedoz"))
                             : new QSettings(filePath, QSettings::IniFormat);
        QHash<QString, QVariant> values;
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            values.insert(key, settings->value(key));
        store->_settings = settings;
        store->_values = std::move(values);
        promise->addResult(store);
        promise->finish();
    });
    return future;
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
