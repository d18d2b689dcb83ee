#include "base/settings_store.h"

#include "base/private_files.h"
#include "base/set_aside.h"
#include "log_categories.h"

#include <QDebug>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSettings>
#include <QThread>

#include <cmath>
#include <utility>
#include <stdexcept>

namespace orvo {

struct SettingsStore::Opening
{
    std::shared_ptr<SettingsStore> self;
    QPromise<std::shared_ptr<SettingsStore>> promise;
};

namespace {

// Far larger than any settings file: reading it could exhaust memory. Moved aside unread.
constexpr qint64 unreadableBytes = 16 * 1024 * 1024;

QSettings *makeSettings(const QString &filePath)
{
    return filePath.isEmpty() ? new QSettings(QStringLiteral("orvo"), QStringLiteral("rozedoz"))
                              : new QSettings(filePath, QSettings::IniFormat);
}

// Reads the file into `values`. Lines that are not settings are passed over, plain settings
// lines among them still count, and the file is left as it is (only setters write it); a file far too large to be settings is moved aside
// unread, never deleted. The log says what happened.
QSettings *readSettings(const QString &filePath, QHash<QString, QVariant> *values,
                        QHash<QString, QVariant> *recovered)
{
    // The user's file is where the settings store puts it on this system; the size is looked at
    // before anything reads the file.
    const QString path = filePath.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                   QStringLiteral("/orvo/rozedoz.conf")
                             : filePath;
    // The settings tell what was played last: the folder and the file are the user's alone.
    // Made here, before the first save, the file keeps its mode through every later one (the
    // save goes through a temporary file that takes the existing file's mode).
    const auto makePrivate = [&path] {
        makePrivateFolder(QFileInfo(path).absolutePath());
        makePrivateFile(path);
    };
    if (const qint64 size = QFileInfo(path).size(); size > unreadableBytes) {
        QString error;
        const QString aside = setFileAside(path, {}, &error);
        qCInfo(lcSettings).noquote()
            << QStringLiteral("%1 is too large to be settings (%2 bytes); %3; every setting "
                              "has its default")
                   .arg(path, QString::number(size),
                        aside.isEmpty() ? error : QStringLiteral("set aside as ") + aside);
        makePrivate();
        return makeSettings(filePath);
    }
    makePrivate();
    QSettings *settings = makeSettings(filePath);
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys)
        values->insert(key, settings->value(key));
    if (settings->status() == QSettings::FormatError) {
        // The parser may take the lines after damage as part of it (an open quote runs on):
        // plain "key=value" lines of the general section that it missed still count.
        QFile raw(path);
        if (raw.open(QIODevice::ReadOnly)) {
            static const QRegularExpression plainLine(
                QStringLiteral("^([A-Za-z][A-Za-z0-9]{0,63})=([A-Za-z0-9._+-]{1,256})\\r?$"));
            bool general = true;
            while (!raw.atEnd()) {
                const QByteArray line = raw.readLine(4096);
                if (line.startsWith('['))
                    general = line.startsWith("[General]");
                if (!general)
                    continue;
                const auto match = plainLine.match(QString::fromLatin1(line.trimmed()));
                if (match.hasMatch() && !values->contains(match.captured(1)))
                    recovered->insert(match.captured(1), match.captured(2));
            }
        }
        values->insert(*recovered);
        qCInfo(lcSettings).noquote()
            << QStringLiteral("%1 holds lines that are not settings; they are passed over, "
                              "the %2 values read apply")
                   .arg(path)
                   .arg(values->size());
    }
    return settings;
}

// "[settings] "volume" holds "loud", not a number; the default applies", once per key and store.
void reportWrongType(const QString &key, const QVariant &value, const char *wanted,
                     QSet<QString> &reported)
{
    if (reported.contains(key))
        return;
    reported.insert(key);
    const QString shown = value.typeId() == QMetaType::QString
                              ? u'"' + value.toString().left(80) + u'"'
                              : QStringLiteral("a value of type %1")
                                    .arg(QString::fromLatin1(value.typeName() ? value.typeName() : "unknown"));
    qCInfo(lcSettings).noquote() << QStringLiteral("\"%1\" holds %2, not %3; the default applies")
                                        .arg(key, shown, QLatin1String(wanted));
}

} // namespace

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
        QHash<QString, QVariant> values;
        QHash<QString, QVariant> recovered;
        QSettings *settings = readSettings(filePath, &values, &recovered);
        QMetaObject::invokeMethod(home, [home, settings, values = std::move(values),
                                         recovered = std::move(recovered)]() mutable {
            home->_opened(settings, std::move(values), std::move(recovered));
        });
    });
    return future;
}

void SettingsStore::_opened(QSettings *settings, QHash<QString, QVariant> values,
                            QHash<QString, QVariant> recovered)
{
    _settings = settings;
    _values = std::move(values);
    _recovered = std::move(recovered);
    std::unique_ptr<Opening> opening = std::move(_opening);
    opening->promise.addResult(opening->self);
    opening->promise.finish();
    // Dropping `opening` may release the last reference and destroy this store: nothing after.
}

std::optional<bool> SettingsStore::flag(const QString &key) const
{
    const auto found = _values.constFind(key);
    if (found == _values.cend())
        return std::nullopt;
    const QVariant &value = *found;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString textValue = value.toString();
        if (textValue == u"true")
            return true;
        if (textValue == u"false")
            return false;
    }
    reportWrongType(key, value, "true or false", _reportedKeys);
    return std::nullopt;
}

std::optional<double> SettingsStore::real(const QString &key) const
{
    const auto found = _values.constFind(key);
    if (found == _values.cend())
        return std::nullopt;
    const QVariant &value = *found;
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
    if (!ok || !std::isfinite(number)) {
        reportWrongType(key, value, "a finite number", _reportedKeys);
        return std::nullopt;
    }
    return number;
}

std::optional<QString> SettingsStore::text(const QString &key) const
{
    const auto found = _values.constFind(key);
    if (found == _values.cend())
        return std::nullopt;
    const QVariant &value = *found;
    if (value.typeId() != QMetaType::QString) {
        reportWrongType(key, value, "a text", _reportedKeys);
        return std::nullopt;
    }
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
    // Values found beside the parser go into the file with the first write, or they would be lost.
    QMetaObject::invokeMethod(_worker, [settings = _settings, promise, key, value,
                                        recovered = std::exchange(_recovered, {})] {
        for (auto it = recovered.cbegin(); it != recovered.cend(); ++it) {
            if (!settings->contains(it.key()))
                settings->setValue(it.key(), it.value());
        }
        settings->setValue(key, value);
        settings->sync();
        // A format error found when the file was read stays in the status; only an access
        // error says that this write failed.
        if (settings->status() == QSettings::AccessError) {
            promise->setException(std::make_exception_ptr(std::runtime_error(
                "settings: cannot write \"" + key.toStdString() + "\" to " +
                settings->fileName().toStdString())));
        }
        promise->finish();
    });
    return future;
}

} // namespace orvo
