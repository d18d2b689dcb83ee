#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

Q_MOC_INCLUDE("model/player_model.h")

namespace orvo {

class PlayerModel;

// The clear-history confirmation's two pieces of logic for QML: whether a typed word confirms,
// and clearing the history with a signal once it has finished (QML cannot wait on a future).
class HistoryClearing : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvo::PlayerModel *playerModel READ playerModel WRITE setPlayerModel NOTIFY playerModelChanged FINAL)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged FINAL)

public:
    explicit HistoryClearing(QObject *parent = nullptr);

    PlayerModel *playerModel() const { return _playerModel; }
    void setPlayerModel(PlayerModel *model);
    bool running() const { return _running; }

    // True when `typed`, without white space at either end and in upper case, is `word` exactly.
    Q_INVOKABLE bool confirms(const QString &typed, const QString &word) const;

    // Clears the stored history and the model's list; `finished` follows, true once cleared,
    // false when there is no model or the clearing failed (logged as uncaught). Ignored while a
    // clearing runs.
    Q_INVOKABLE void start();

signals:
    void playerModelChanged();
    void runningChanged();
    void finished(bool cleared);

private:
    void _finish(bool cleared);

    QPointer<PlayerModel> _playerModel;
    bool _running = false;
};

} // namespace orvo
