/*
 * Tests computeVersionLabel, which takes a build version, a revision, an optional GIT_COMMIT and a
 * start folder. The data rows check trimming and how the values combine, starting from a fresh
 * temporary folder with no checkout above it. A real repository, made with the git helper, checks
 * the upward search for a checkout, a ".git" file and a broken checkout.
 */
#include "base/version_label.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace orvo;

namespace {
// Runs git in directory with a 30 second limit. Returns false on timeout or a nonzero exit;
// otherwise stores the trimmed standard output when output is given.
bool git(const QString &directory, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(u"git"_s, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return true;
}

// Appends d0 up to d(depth-1) and creates the folders, so depth 2 gives root/d0/d1.
QString nested(const QString &root, int depth)
{
    QString path = root;
    for (int i = 0; i < depth; ++i)
        path += u"/d"_s + QString::number(i);
    QDir().mkpath(path);
    return path;
}
} // namespace

class TestVersionLabel : public QObject
{
    Q_OBJECT
private slots:
    void buildValuesAndEnvironment_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("gitCommit"); // "<unset>" for none
        QTest::addColumn<QString>("expected");  // "<none>" for no label
        // Both values are trimmed and joined as "version (revision)"; GIT_COMMIT is ignored here.
        QTest::newRow("both") << u" 1.0.0+1 "_s << u"7609f36\n"_s << u"abc"_s << u"1.0.0+1 (7609f36)"_s;
        QTest::newRow("revision only") << u"  "_s << u"7609f36"_s << u"abc"_s << u"7609f36"_s;
        // GIT_COMMIT is not used while a version is present.
        QTest::newRow("version only") << u"1.0.0+1"_s << u""_s << u"abc"_s << u"1.0.0+1"_s;
        // GIT_COMMIT is used, trimmed, only when version and revision are both blank.
        QTest::newRow("GIT_COMMIT trimmed") << u""_s << u""_s << u"  deadbee \n"_s << u"deadbee"_s;
        // A blank GIT_COMMIT gives no label, the same as an unset one.
        QTest::newRow("blank GIT_COMMIT, no checkout") << u""_s << u""_s << u"   "_s << u"<none>"_s;
        QTest::newRow("nothing at all") << u""_s << u""_s << u"<unset>"_s << u"<none>"_s;
    }

    void buildValuesAndEnvironment()
    {
        QFETCH(QString, version);
        QFETCH(QString, revision);
        QFETCH(QString, gitCommit);
        QFETCH(QString, expected);
        QTemporaryDir outside; // no checkout above a fresh temporary folder
        const auto label = computeVersionLabel(
            {version, revision, gitCommit == u"<unset>"_s ? std::nullopt : std::optional(gitCommit),
             outside.path()});
        QCOMPARE(label.value_or(u"<none>"_s), expected);
    }

    void checkoutFoundWithinEightDirectories()
    {
        QTemporaryDir dir;
        const QString repo = dir.filePath(u"repo"_s);
        QDir().mkpath(repo);
        QVERIFY(git(repo, {u"init"_s, u"-q"_s}));
        // The identity is passed inline so the commit works without any git configuration; the
        // commit is empty.
        QVERIFY(git(repo, {u"-c"_s, u"user.name=t"_s, u"-c"_s, u"user.email=t@example.invalid"_s,
                           u"commit"_s, u"-q"_s, u"--allow-empty"_s, u"-m"_s, u"x"_s}));
        QString hash;
        QVERIFY(git(repo, {u"rev-parse"_s, u"--short"_s, u"HEAD"_s}, &hash));
        QVERIFY(!hash.isEmpty());

        // The start folder is the first one tested: seven levels down is the eighth and last.
        QCOMPARE(computeVersionLabel({{}, {}, std::nullopt, nested(repo, 7)}), std::optional(hash));
        // Eight levels down is the ninth folder tested, beyond the search, so there is no label.
        QCOMPARE(computeVersionLabel({{}, {}, std::nullopt, nested(repo, 8)}), std::nullopt);

        // A ".git" file (worktree, submodule) marks a checkout too.
        const QString linked = dir.filePath(u"linked"_s);
        QDir().mkpath(linked);
        QFile gitFile(linked + u"/.git"_s);
        QVERIFY(gitFile.open(QIODevice::WriteOnly));
        // The file points at the repository's .git folder, so git resolves it to the same HEAD.
        gitFile.write("gitdir: " + QDir(repo).filePath(u".git"_s).toUtf8() + "\n");
        gitFile.close();
        QCOMPARE(computeVersionLabel({{}, {}, std::nullopt, nested(linked, 2)}), std::optional(hash));

        // A broken checkout: git fails, so there is no label.
        const QString broken = dir.filePath(u"broken"_s);
        // An empty .git folder is found as a checkout, but git fails on it.
        QDir().mkpath(broken + u"/.git"_s);
        QCOMPARE(computeVersionLabel({{}, {}, std::nullopt, broken}), std::nullopt);
    }
};

// Runs with a QCoreApplication, as nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestVersionLabel)
#include "tst_version_label.moc"
