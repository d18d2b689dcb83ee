/*
 * Finds the program's assets folder by trying a folder beside the executable and then the
 * installed share folder, and takes the first that holds the marker image. Each lookup checks the
 * disk again; nothing is cached.
 */
#include "base/asset_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef ORVO_INSTALLED_ASSETS_FROM_BINDIR
// Relative to the executable's folder; the build may define another path.
#define ORVO_INSTALLED_ASSETS_FROM_BINDIR "../share/orvo-rozedoz/assets"
#endif

namespace orvo {
namespace {
// The file the program reads from disk: a folder without it is not the assets folder.
const QString markerFile = QStringLiteral("icons/tray_icon.png");
} // namespace

QStringList assetsDirectoryCandidates()
{
    const QString programDirectory = QCoreApplication::applicationDirPath();
    return {QDir::cleanPath(programDirectory + QStringLiteral("/assets")),
            QDir::cleanPath(programDirectory + u'/' + QStringLiteral(ORVO_INSTALLED_ASSETS_FROM_BINDIR))};
}

QString assetsDirectory()
{
    for (const QString &candidate : assetsDirectoryCandidates()) {
        if (QFileInfo::exists(candidate + u'/' + markerFile))
            return candidate;
    }
    return {};
}

QString assetPath(const QString &relativePath)
{
    const QString directory = assetsDirectory();
    if (directory.isEmpty())
        return {};
    const QString path = directory + u'/' + relativePath;
    // An assets folder that is found but lacks the requested file still yields an empty string.
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace orvo
