#pragma once

#include <QString>

namespace orvo {

// The listener's files (log, history, settings) tell what they listened to and when: they are
// theirs alone, folders 0700 and files 0600, whatever the umask. Folders and files left by an
// older version with the umask's modes are tightened: group and other lose every right, the
// owner keeps theirs as they are (a file the user made read-only stays read-only).

// Makes `path` and its missing parents, each new one 0700, and tightens `path` itself. False
// when the folder cannot be made.
bool makePrivateFolder(const QString &path);

// Makes `path` an empty file 0600 when it does not exist (never truncating one that does), or
// tightens the one there. False when there is no file and none can be made.
bool makePrivateFile(const QString &path);

// Takes group's and other's rights from `path` when it exists; follows no symbolic link.
void tightenPrivate(const QString &path);

} // namespace orvo
