#pragma once

#include <QString>
#include <QStringList>

namespace orvo {

// The folders where the program's picture files may stand, in the order they are tried: beside
// the executable (the build tree) and in the installed tree (<prefix>/share/orvo-rozedoz/assets
// seen from <prefix>/bin).
QStringList assetsDirectoryCandidates();

// The first candidate that holds the pictures; empty when none does.
QString assetsDirectory();

// A picture by its path under the assets folder ("icons/tray_icon.png"); empty when missing.
QString assetPath(const QString &relativePath);

} // namespace orvo
