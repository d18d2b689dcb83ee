#pragma once

#include "audio/audio_outputs.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvo {

class PlayerModel;
class SettingsStore;

// Where the sound goes and how it is levelled: the chosen audio output, kept by the device's
// name, and the loudness switch. A chosen device that is not there plays on the system default
// until it appears again.
class SoundOutput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of the player model")

    // The outputs to choose from, following devices as they come and go.
    Q_PROPERTY(orvo::AudioOutputs *devices READ devices CONSTANT FINAL)
    // The chosen output's name; empty: the system default.
    Q_PROPERTY(QString device READ device NOTIFY changed FINAL)
    // The chosen output is not there now: the sound is on the system default.
    Q_PROPERTY(bool deviceMissing READ isDeviceMissing NOTIFY changed FINAL)
    Q_PROPERTY(bool evenLoudness READ evenLoudness NOTIFY changed FINAL)

public:
    explicit SoundOutput(PlayerModel &model);
    ~SoundOutput() override;

    AudioOutputs *devices() const { return _devices.get(); }
    QString device() const { return _device; }
    bool isDeviceMissing() const { return _missing; }
    bool evenLoudness() const { return _evenLoudness; }

    // Each completes after the settings store accepted the value.
    Q_INVOKABLE QFuture<void> setDevice(const QString &name);
    Q_INVOKABLE QFuture<void> setEvenLoudness(bool on);

signals:
    void changed();

private:
    friend class PlayerModel;

    void _restore(const SettingsStore &store);
    // Tells the player where to play: the chosen device while it is there, else the default.
    void _route();

    PlayerModel &_model;
    std::unique_ptr<AudioOutputs> _devices;
    QString _device;
    bool _missing = false;
    bool _evenLoudness = false;
};

} // namespace orvo
