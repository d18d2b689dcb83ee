#include "base/settings_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Threads of this process by name, as the system lists them.
int threadsNamed(const QByteArray &name)
{
    int count = 0;
    const QStringList tasks = QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(u"/proc/self/task/%1/comm"_s.arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}
} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    // A caller that goes away while its store opens leaves the last reference to the store's
    // own thread; the store must close there, without waiting for itself, and its thread end.
    void storeLeftToItsOwnThreadCloses()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"rozedoz.conf"_s);
        {
            QSettings seed(file, QSettings::IniFormat);
            seed.setValue(u"volume"_s, 0.25);
        }
        for (int i = 0; i < 5; ++i)
            SettingsStore::open(file); // nobody keeps the future
        QFuture<std::shared_ptr<SettingsStore>> kept = SettingsStore::open(file);
        QVERIFY(testing::awaitFuture(kept));
        QCOMPARE(kept.result()->real(u"volume"_s), std::optional<double>(0.25));
        // Only the kept store's thread is left.
        QTRY_COMPARE(threadsNamed("settings"), 1);
    }
};

QTEST_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
