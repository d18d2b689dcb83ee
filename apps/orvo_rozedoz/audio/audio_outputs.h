#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvo {

struct AudioOutputDevice
{
    QString name;           // what the sink is told (the sound server's sink name); stored
    QString description;    // what the listener reads
    bool isDefault = false; // the system default now
    friend bool operator==(const AudioOutputDevice &, const AudioOutputDevice &) = default;
};

// The audio outputs the engine sees, kept up to date as devices come and go. The first row is the
// system default (an empty name); the others follow in the order the engine lists them.
class AudioOutputs : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // The first full list has arrived: until then, no stored device can be said to be missing.
    Q_PROPERTY(bool known READ isKnown NOTIFY knownChanged FINAL)

public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        DescriptionRole
    };

    // Watches the engine's devices; `watch` false lists only the default (tests and headless
    // tools that play into nothing).
    static std::unique_ptr<AudioOutputs> create(bool watch, QObject *parent = nullptr);
    ~AudioOutputs() override = default;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isKnown() const { return _known; }
    bool contains(const QString &name) const;
    const QList<AudioOutputDevice> &devices() const { return _devices; }
    // The name of the device that is the system default now; empty when none says so.
    QString defaultName() const;
    Q_INVOKABLE int indexOf(const QString &name) const;

signals:
    void knownChanged();
    // A device came or went.
    void devicesChanged();

protected:
    explicit AudioOutputs(QObject *parent) : QAbstractListModel(parent) {}
    // From the engine's watch, on the UI thread.
    void _setAll(const QList<AudioOutputDevice> &devices);
    void _add(const AudioOutputDevice &device);
    void _remove(const QString &name);

private:
    QList<AudioOutputDevice> _devices;
    bool _known = false;
};

} // namespace orvo
