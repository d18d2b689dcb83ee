/*
 * Renames a file to a timestamped ".corrupt" name, then moves its companions after it under the
 * same suffixes.
 */
#include "base/set_aside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace orvo {

QString setFileAside(const QString &path, const QStringList &companionSuffixes, QString *error)
{
    const QString stem = path + QStringLiteral(".corrupt-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Up to 1000 names are tried: the stem, then stem-2 to stem-1000; a name counts as taken when
    // it or any companion name already exists.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString target = attempt == 1 ? stem : stem + u'-' + QString::number(attempt);
        const bool taken = QFileInfo::exists(target) ||
                           std::any_of(companionSuffixes.cbegin(), companionSuffixes.cend(),
                                       [&](const QString &suffix) { return QFileInfo::exists(target + suffix); });
        if (taken)
            continue;
        // The rename itself refuses an existing name, so a name taken meanwhile is skipped too.
        if (!QFile::rename(path, target)) {
            // A rename that failed because the target appeared meanwhile moves on to the next
            // name; any other failure ends the search.
            if (QFileInfo::exists(target))
                continue;
            *error = QStringLiteral("cannot move %1 aside to %2").arg(path, target);
            return {};
        }
        // If a companion cannot be moved, the main file stays at its new name and the empty result
        // carries the error.
        for (const QString &suffix : companionSuffixes) {
            if (QFileInfo::exists(path + suffix) && !QFile::rename(path + suffix, target + suffix)) {
                *error = QStringLiteral("cannot move %1 aside to %2").arg(path + suffix, target + suffix);
                return {};
            }
        }
        return target;
    }
    *error = QStringLiteral("no free name to move %1 aside").arg(path);
    return {};
}

} // namespace orvo
