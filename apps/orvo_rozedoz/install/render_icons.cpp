// Renders the program's icon at the fixed hicolor sizes, at build time:
//   orvo_render_icons <icon.svg> <icons folder> <name> <size>...
// writes <icons folder>/<size>x<size>/apps/<name>.png for each size.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// The exit codes are kept apart: 2 means a bad command line or size, 1 means the SVG could not be
// read or a PNG could not be written, and 0 means every requested size was written.
int main(int argc, char *argv[])
{
    // Needs at least one size after the SVG, folder and name, so four arguments plus the program
    // name.
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <icon.svg> <icons folder> <name> <size>...\n", argv[0]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    // Each size is parsed, rendered and saved before the next one is read, so a bad size late in
    // the list stops the run with the earlier PNGs already on disk.
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QByteArray(argv[i]).toInt(&ok);
        // The whole argument must be a decimal integer from 1 to 4096; "48px", "0" or "-16" ends
        // the run with code 2.
        if (!ok || size <= 0 || size > 4096) {
            std::fprintf(stderr, "%s: not a size: %s\n", argv[0], argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared to transparent before the SVG is
        // drawn over it.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(0, 0, size, size));
        }
        // With folder "icons" and size 48 this gives "icons/48x48/apps"; the same argument fills
        // both %2 markers.
        const QString directory = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString path = directory + u'/' + name + QStringLiteral(".png");
        // mkpath also succeeds when the folder already exists; the image is turned from
        // premultiplied into plain ARGB32 before it is saved as PNG.
        if (!QDir().mkpath(directory) || !image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
