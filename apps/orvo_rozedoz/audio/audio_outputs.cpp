/*
 * A list model over the engine's audio outputs with one row more than there are devices: row 0 is
 * the system default, with an empty name, and row i + 1 shows device i. indexOf maps a name to its
 * row, and the setters keep rows and device list in step with the model's begin/end notifications.
 * Every change then emits devicesChanged, and knownChanged fires once, on the first full list.
 */
#include "audio/audio_outputs.h"

namespace orvo {

int AudioOutputs::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_devices.size()) + 1;
}

QVariant AudioOutputs::data(const QModelIndex &index, int role) const
{
    // Rows run from 0 to the device count inclusive, because of the extra default row.
    if (!index.isValid() || index.row() < 0 || index.row() > _devices.size())
        return {};
    // Row 0 is the system default; its text is the screen's, in the listener's language.
    const AudioOutputDevice device =
        index.row() == 0 ? AudioOutputDevice{} : _devices.at(index.row() - 1);
    switch (role) {
    case NameRole:
        return device.name;
    case DescriptionRole:
    case Qt::DisplayRole:
        return device.description;
    default:
        return {};
    }
}

QHash<int, QByteArray> AudioOutputs::roleNames() const
{
    return {{NameRole, "name"}, {DescriptionRole, "description"}};
}

bool AudioOutputs::contains(const QString &name) const
{
    // False for an empty name, which maps to the default row 0, and for an unknown name (-1).
    return indexOf(name) > 0;
}

QString AudioOutputs::defaultName() const
{
    for (const AudioOutputDevice &device : _devices)
        if (device.isDefault)
            return device.name;
    return {};
}

// With devices [a, b], "b" gives 2, "" gives 0 and "c" gives -1.
int AudioOutputs::indexOf(const QString &name) const
{
    if (name.isEmpty())
        return 0;
    for (qsizetype i = 0; i < _devices.size(); ++i)
        if (_devices.at(i).name == name)
            return int(i) + 1;
    return -1;
}

void AudioOutputs::_setAll(const QList<AudioOutputDevice> &devices)
{
    beginResetModel();
    _devices = devices;
    endResetModel();
    // std::exchange returns the old value, so knownChanged fires only on the first full list.
    if (!std::exchange(_known, true))
        emit knownChanged();
    emit devicesChanged();
}

void AudioOutputs::_add(const AudioOutputDevice &device)
{
    // A device that is already listed is replaced in place at its row.
    if (const int row = indexOf(device.name); row > 0) {
        _devices[row - 1] = device;
        emit dataChanged(index(row), index(row));
    } else {
        // The new row comes after the default row and every listed device, hence the count plus
        // one.
        const int at = int(_devices.size()) + 1;
        beginInsertRows({}, at, at);
        _devices.append(device);
        endInsertRows();
    }
    emit devicesChanged();
}

void AudioOutputs::_remove(const QString &name)
{
    const int row = indexOf(name);
    // The default row and unknown names are never removed.
    if (row <= 0)
        return;
    beginRemoveRows({}, row, row);
    _devices.removeAt(row - 1);
    endRemoveRows();
    emit devicesChanged();
}

} // namespace orvo
