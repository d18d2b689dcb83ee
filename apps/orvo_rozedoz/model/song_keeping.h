#pragma once

#include "model/time_shift.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <optional>

namespace orvo {

class PlayerModel;
class SettingsStore;

// Keeping a song: the stream's own bytes of a song wholly in the buffer, cut at its track marks
// and saved as a tagged file in the music folder or one the listener chose.
class SongKeeping : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // Where kept songs go: the chosen folder, else the music folder.
    Q_PROPERTY(QString folder READ folder NOTIFY changed FINAL)
    Q_PROPERTY(QUrl folderUrl READ folderUrl NOTIFY changed FINAL)
    Q_PROPERTY(bool folderChosen READ isFolderChosen NOTIFY changed FINAL)

public:
    // Why a song cannot be kept; None when it can.
    enum class Block
    {
        None,
        Idle,         // nothing is buffered
        NoSong,       // a station break, not a song
        StillPlaying, // its end has not come yet
        StartUnknown, // it was on when the player tuned in
        StartGone     // its start has left the buffer
    };
    Q_ENUM(Block)

    explicit SongKeeping(PlayerModel &model);

    QString folder() const;
    QUrl folderUrl() const { return QUrl::fromLocalFile(folder()); }
    bool isFolderChosen() const { return !_chosenFolder.isEmpty(); }

    // The song heard (behind live, the one at the playhead; else the one on air).
    Q_INVOKABLE orvo::SongKeeping::Block currentSongBlock() const;
    // The airing a history row shows: its artist, title and time of play (ms since the epoch).
    Q_INVOKABLE orvo::SongKeeping::Block airingBlock(const QString &artist, const QString &title,
                                                     qint64 playedAt) const;
    // Save the song; each completes once the file is written or the failure reported
    // (`keepFailed`), so neither fails.
    Q_INVOKABLE QFuture<void> keepCurrentSong();
    Q_INVOKABLE QFuture<void> keepAiring(const QString &artist, const QString &title,
                                         qint64 playedAt);
    // A folder's local address; an empty one goes back to the music folder.
    Q_INVOKABLE QFuture<void> setFolder(const QUrl &folder);

signals:
    void changed();
    // A song was written: its file's name (without the folder).
    void songKept(const QString &fileName);
    void keepFailed(const QString &why);

private:
    friend class PlayerModel;

    struct Found
    {
        Block block = Block::Idle;
        std::optional<TimeShift::TrackMark> mark;
        qint64 end = 0;
        std::shared_ptr<TimeShiftAudioSource> source; // the segment the song is in
    };
    // A connection's audio and the track marks found in it: the current one or a past segment.
    struct Marks
    {
        std::shared_ptr<TimeShiftAudioSource> source;
        const std::vector<TimeShift::TrackMark> *marks = nullptr;
    };
    void _restore(const SettingsStore &settings);
    // The past segments' marks, oldest first, then the current connection's.
    std::vector<Marks> _allMarks() const;
    Found _judge(const Marks &marks, size_t index) const;
    Found _findCurrent() const;
    Found _findAiring(const QString &artist, const QString &title, qint64 playedAt) const;
    QFuture<void> _keep(const Found &found);
    QFuture<QByteArray> _coverFor(const std::optional<QUrl> &cover);

    PlayerModel &_model;
    QString _chosenFolder;
};

} // namespace orvo
