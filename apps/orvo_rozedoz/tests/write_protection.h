#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvo::testing {

// Takes away the right to write a file or a folder while it lives: its write permission bits,
// and, for root, whom those bits do not stop, the file system's immutable flag. `holds()` tells
// whether a write really fails now; a test that needs the protection skips when it does not.
class WriteProtection
{
public:
    explicit WriteProtection(const QString &path) : _path(path), _folder(QFileInfo(path).isDir())
    {
        _permissions = QFile::permissions(path);
        QFile::setPermissions(path, _permissions & ~(QFile::WriteOwner | QFile::WriteUser |
                                                     QFile::WriteGroup | QFile::WriteOther));
        if (!_writeFails() && _setImmutable(true))
            _immutable = true;
    }
    ~WriteProtection()
    {
        if (_immutable)
            _setImmutable(false);
        QFile::setPermissions(_path, _permissions);
    }
    WriteProtection(const WriteProtection &) = delete;
    WriteProtection &operator=(const WriteProtection &) = delete;

    bool holds() const { return _writeFails(); }
    static constexpr const char *notHeld =
        "writes cannot be stopped here: running as root, where permission bits do not stop "
        "writes, and the file system's immutable flag could not be set";

private:
    bool _writeFails() const
    {
        if (_folder) {
            const QString probe = QDir(_path).filePath(QStringLiteral(".write-probe"));
            QFile file(probe);
            if (!file.open(QIODevice::WriteOnly))
                return true;
            file.close();
            QFile::remove(probe);
            return false;
        }
        const int fd = ::open(QFile::encodeName(_path).constData(), O_WRONLY | O_APPEND);
        if (fd < 0)
            return true;
        ::close(fd);
        return false;
    }

    bool _setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString _path;
    bool _folder;
    bool _immutable = false;
    QFile::Permissions _permissions;
};

} // namespace orvo::testing
