#pragma once

#include <QString>
#include <QStringList>

namespace orvo {

// Moves a damaged file out of the way without deleting or overwriting anything: `path` becomes
// "<path>.corrupt-<local yyyyMMdd-HHmmss>", or that name with "-2", "-3", ... when it, or one of
// its companions, is taken. Each companion (`path` + suffix, e.g. "-wal") that exists moves
// along to the new name + the same suffix. Returns the new name, or an empty text with
// `*error` set when something could not be moved.
QString setFileAside(const QString &path, const QStringList &companionSuffixes, QString *error);

} // namespace orvo
