// Saving the plays to a file the listener chooses.
#include "model/play_history.h"

#include "base/error_hooks.h"
#include "history/song_history_store.h"
#include "model/player_model.h"

#include "log_categories.h"
#include <QDateTime>

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace orvo {
namespace {

std::optional<HistoryExportFormat> exportFormat(const QString &name)
{
    if (name == QLatin1String("csv"))
        return HistoryExportFormat::csv;
    if (name == QLatin1String("json"))
        return HistoryExportFormat::json;
    if (name == QLatin1String("listenbrainz"))
        return HistoryExportFormat::listenBrainz;
    return std::nullopt;
}
} // namespace

QFuture<void> PlayHistory::exportHistory(const QUrl &file, const QString &format,
                                         bool onlySearchResults)
{
    // A file dialog gives a local file's address; a plain path is taken as it is.
    const QString filePath = file.isLocalFile()        ? file.toLocalFile()
                             : file.scheme().isEmpty() ? file.path()
                                                       : QString();
    const int serial = ++_exportSerial;
    const auto settle = [this, serial](ExportState state, qint64 count) {
        if (serial != _exportSerial)
            return; // a newer export owns the state
        _exportState = state;
        _exportCount = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        emit exportChanged();
    };
    settle(ExportState::Running, 0);

    // A jump to a time or a date shows every play, not a search's results.
    const bool matching = onlySearchResults && _historyQueryMode == HistoryQueryMode::text;
    const std::optional<QString> search =
        matching ? std::optional(_historySearchQuery.trimmed()) : std::nullopt;
    const QString what =
        QStringLiteral("format=%1 scope=%2 file=%3")
            .arg(format, matching ? QStringLiteral("search") : QStringLiteral("all"), filePath);
    const std::optional<HistoryExportFormat> kind = exportFormat(format);
    if (!kind || filePath.isEmpty()) {
        qCInfo(lcHistory).noquote() << QStringLiteral("export failed ") + what +
                                           (kind ? QStringLiteral(": no local file chosen")
                                                 : QStringLiteral(": unknown format"));
        settle(ExportState::Failed, 0);
        return QtFuture::makeReadyFuture();
    }
    // Its failure is settled here: a caller that does not wait loses nothing.
    return _historyStore->exportPlays(filePath, *kind, search)
        .then(this,
              [what, settle](qint64 count) {
                  qCInfo(lcHistory).noquote()
                      << QStringLiteral("exported plays=%1 ").arg(count) + what;
                  settle(ExportState::Saved, count);
              })
        .onFailed(this, [what, settle] {
            qCInfo(lcHistory).noquote() << QStringLiteral("export failed ") + what +
                                               QStringLiteral(": ") +
                                               describeException(std::current_exception());
            settle(ExportState::Failed, 0);
        });
}

QUrl PlayHistory::suggestedExportFile(const QString &format) const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QDate today = QDateTime::fromMSecsSinceEpoch(_model._config.nowMs()).date();
    // The listens for ListenBrainz are JSON too: their name tells them from the plain export.
    const QString name =
        (format == QLatin1String("listenbrainz") ? QStringLiteral("orvo-listens-")
                                                 : QStringLiteral("orvo-history-")) + today.toString(QStringLiteral("yyyy-MM-dd")) +
        (format == QLatin1String("csv") ? QStringLiteral(".csv") : QStringLiteral(".json"));
    return QUrl::fromLocalFile(QDir(folder).filePath(name));
}

} // namespace orvo
