#include "history/song_history_store.h"
#include "history/song_history_sql.h"

#include <QDateTime>

#include <utility>

// The store's life: its worker thread and the queue of operations it runs one at a time. The
// schema, the writes and the reads live in song_history_schema.cpp, song_history_writes.cpp and
// song_history_reads.cpp.
namespace orvo {

SongHistoryStore::SongHistoryStore(const QString &databasePath, std::function<qint64()> clock)
    : _pathOverride(databasePath),
      _clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
{
    _worker = std::thread([this] { _workerLoop(); });
}

SongHistoryStore::~SongHistoryStore()
{
    {
        std::lock_guard lock(_queueMutex);
        _stopping = true;
    }
    _queueWake.notify_all();
    _worker.join();
}

void SongHistoryStore::_post(std::function<void()> job)
{
    {
        std::lock_guard lock(_queueMutex);
        _queue.push_back(std::move(job));
    }
    _queueWake.notify_one();
}

void SongHistoryStore::_workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_queueMutex);
            _queueWake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty())
                break;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        job();
    }
    _closeConnection();
}

} // namespace orvo
