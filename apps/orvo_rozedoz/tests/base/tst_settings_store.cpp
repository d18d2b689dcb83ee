#include "base/settings_store.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Threads of this process by name, as the system lists them.
// The permission bits of a file or folder; -1 when there is none.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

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

    // The settings are the user's alone from the start, whatever the umask, and stay so through
    // every save (each one goes through a temporary file that takes the file's place).
    void fileStaysPrivateThroughSaves()
    {
        const mode_t umaskBefore = ::umask(022);
        auto restoreUmask = qScopeGuard([umaskBefore] { ::umask(umaskBefore); });
        QTemporaryDir dir;
        const QString file = dir.filePath(u"orvo/rozedoz.conf"_s);
        QFuture<std::shared_ptr<SettingsStore>> opened = SettingsStore::open(file);
        QVERIFY(testing::awaitFuture(opened));
        QCOMPARE(modeOf(QFileInfo(file).path()), 0700);
        QCOMPARE(modeOf(file), 0600);
        for (const double volume : {0.5, 0.75}) {
            QFuture<void> saved = opened.result()->setReal(u"volume"_s, volume);
            QVERIFY(testing::awaitFuture(saved));
            QCOMPARE(modeOf(file), 0600);
        }
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"volume"_s).toDouble(), 0.75);
    }
};

QTEST_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
