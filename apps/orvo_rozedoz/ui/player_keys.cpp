#include "ui/player_keys.h"

#include <QQuickItem>

namespace orvo {
namespace {
// Qt Quick's own types, by class name: QML types made from them inherit the name.
constexpr const char *keyOwners[] = {
    "QQuickTextInput", "QQuickTextEdit",    "QQuickItemView", "QQuickPathView",
    "QQuickComboBox",  "QQuickSwitch",      "QQuickCheckBox", "QQuickRadioButton",
    "QQuickSlider",    "QQuickRangeSlider", "QQuickDial",     "QQuickSpinBox",
    "QQuickTumbler",   "QQuickScrollBar",
};

bool ownsKeys(const QQuickItem *item)
{
    for (const char *owner : keyOwners) {
        if (item->inherits(owner))
            return true;
    }
    return false;
}
} // namespace

bool plainKeysReachPlayer(const QQuickItem *focused)
{
    // A list's row has the keyboard on behalf of its list.
    for (const QQuickItem *item = focused; item; item = item->parentItem()) {
        if (ownsKeys(item))
            return false;
    }
    return true;
}

PlayerKeys::PlayerKeys(QObject *parent) : QObject(parent) {}

} // namespace orvo
