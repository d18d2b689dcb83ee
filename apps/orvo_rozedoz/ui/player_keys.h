#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace orvo {

// Whether the player's plain keys (the arrows, Space, M, L, R) may act while `focused` has the
// keyboard. A control that uses such keys owns them, those it lets pass included: a text field
// types the letters and lets an arrow pass at either end of its text, a list lets one pass at
// its first or last row, a switch, a combo box or a slider lets the arrows pass. With nothing or
// a plain item focused (the screen itself, a button, which accepts Space and Return and no
// other key) they act.
bool plainKeysReachPlayer(const QQuickItem *focused);

// The same rule for the player screen.
class PlayerKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PlayerKeys(QObject *parent = nullptr);

    Q_INVOKABLE static bool reachPlayer(QQuickItem *focused)
    {
        return plainKeysReachPlayer(focused);
    }
};

} // namespace orvo
