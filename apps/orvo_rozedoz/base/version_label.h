#pragma once

#include <QString>

#include <optional>

namespace orvo {

// What the version label is computed from: the two build values, the GIT_COMMIT variable and
// the folder where the search for a source checkout starts.
struct VersionLabelSources
{
    QString appVersion;
    QString sourceRevision;
    std::optional<QString> gitCommit;
    QString startDirectory;
};

// The label of the settings panel; none when nothing applies or anything fails. Runs "git"
// when it gets that far, so call it off the UI thread.
std::optional<QString> computeVersionLabel(const VersionLabelSources &sources);

// The label of this build: its version and revision values, the GIT_COMMIT variable and the
// current folder. Never throws (none on failure); may run "git" as above.
std::optional<QString> buildVersionLabel();

} // namespace orvo
