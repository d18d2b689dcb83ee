/*
 * Gives folders and files owner-only modes when it creates them, and strips group and other bits
 * from ones that already exist. Both makers create with 0700 or 0600 and, when the entry is
 * already there, hand it to tightenPrivate.
 */
#include "base/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

// The 07700 mask keeps the owner's bits and the special bits, so 0644 becomes 0600; a mode with no
// group or other bits is left without a chmod.
void tightenPrivate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    // A link is never followed: its target is not ours to change.
    if (::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0)
        return;
    ::chmod(name.constData(), info.st_mode & 07700);
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Parents first; each one made here is private from its first moment.
    qsizetype from = 1;
    for (;;) {
        const qsizetype slash = absolute.indexOf(u'/', from);
        const QString part = slash < 0 ? absolute : absolute.left(slash);
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
        from = slash + 1;
    }
    // EEXIST is also returned when a plain file has the name, which this check turns into false.
    if (!QFileInfo(absolute).isDir())
        return false;
    tightenPrivate(absolute);
    return true;
}

bool makePrivateFile(const QString &path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false;
    tightenPrivate(path);
    return true;
}

} // namespace orvo
