/*
 * Builds the version label shown for the program from build constants, the GIT_COMMIT variable or,
 * as a last resort, git run in the nearest checkout above the current folder.
 */
#include "base/version_label.h"

#include "orvo_build_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace orvo {
namespace {
constexpr int maxDirectoriesSearched = 8;
constexpr int gitTimeoutMs = 10000;

// Standard input comes from the null device, so git cannot wait for input; a run past the timeout
// is killed and yields nothing.
std::optional<QString> gitShortHashIn(const QString &directory)
{
    QProcess git;
    git.setWorkingDirectory(directory);
    git.setProcessChannelMode(QProcess::SeparateChannels);
    git.setStandardInputFile(QProcess::nullDevice());
    git.start(QStringLiteral("git"),
              {QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    if (!git.waitForFinished(gitTimeoutMs)) {
        git.kill();
        git.waitForFinished();
        return std::nullopt;
    }
    if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return std::nullopt;
    const QString hash = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    if (hash.isEmpty())
        return std::nullopt;
    return hash;
}
} // namespace

// Precedence: version and revision together, e.g. "1.2" and "abc" give "1.2 (abc)", then the
// revision alone, the version alone, then a non-blank GIT_COMMIT.
std::optional<QString> computeVersionLabel(const VersionLabelSources &sources)
{
    const QString version = sources.appVersion.trimmed();
    const QString revision = sources.sourceRevision.trimmed();
    if (!version.isEmpty() && !revision.isEmpty())
        return version + QStringLiteral(" (") + revision + u')';
    if (!revision.isEmpty())
        return revision;
    if (!version.isEmpty())
        return version;
    if (sources.gitCommit && !sources.gitCommit->trimmed().isEmpty())
        return sources.gitCommit->trimmed();

    QString directory = QDir::cleanPath(QFileInfo(sources.startDirectory).absoluteFilePath());
    // At most eight folders are tested, starting with startDirectory and moving up one parent each
    // time.
    for (int tested = 0; tested < maxDirectoriesSearched; ++tested) {
        // A worktree or submodule has a .git file instead of a folder; both mark a checkout.
        if (QFileInfo::exists(directory + QStringLiteral("/.git")))
            return gitShortHashIn(directory);
        const QString parent = QDir::cleanPath(directory + QStringLiteral("/.."));
        // cleanPath of "/.." is "/" again, so reaching the root ends the search.
        if (parent == directory)
            return std::nullopt;
        directory = parent;
    }
    return std::nullopt;
}

std::optional<QString> buildVersionLabel()
{
    // Any exception while gathering the sources gives no label instead of propagating.
    try {
        return computeVersionLabel({QString::fromUtf8(build::appVersion), QString::fromUtf8(build::sourceRevision),
                                    qEnvironmentVariableIsSet("GIT_COMMIT")
                                        ? std::optional(qEnvironmentVariable("GIT_COMMIT"))
                                        : std::nullopt,
                                    QDir::currentPath()});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace orvo
