#include "ui/history_clearing.h"

#include "base/error_hooks.h"
#include "model/player_model.h"

#include <QTimer>

namespace orvo {

HistoryClearing::HistoryClearing(QObject *parent) : QObject(parent) {}

void HistoryClearing::setPlayerModel(PlayerModel *model)
{
    if (model == _playerModel)
        return;
    _playerModel = model;
    emit playerModelChanged();
}

bool HistoryClearing::confirms(const QString &typed, const QString &word) const
{
    return !word.isEmpty() && typed.trimmed().toUpper() == word;
}

void HistoryClearing::start()
{
    if (_running)
        return;
    _running = true;
    emit runningChanged();
    if (!_playerModel) {
        // Answer on a later turn, as a real clearing does, so callers see one order of events.
        QTimer::singleShot(0, this, [this] { _finish(false); });
        return;
    }
    // A failure is reported by the model's own operation.
    _playerModel->clearHistory()
        .then(this, [this] { _finish(true); })
        .onFailed(this, [this] { _finish(false); });
}

void HistoryClearing::_finish(bool cleared)
{
    _running = false;
    emit runningChanged();
    emit finished(cleared);
}

} // namespace orvo
