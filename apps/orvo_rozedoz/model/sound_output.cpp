/*
 * Routes the sound to the chosen output device and keeps the loudness-levelling switch, both
 * stored in the settings store under the two keys below. Whenever the device list changes,
 * `_route` runs again: it decides whether the chosen name is missing, then gives the player either
 * that name or an empty one, along with the default's name. `_restore` reads both settings,
 * applies levelling and routes. The setters skip unchanged values, apply the new one at once, then
 * return the settings write's future with its failures reported.
 */
#include "model/sound_output.h"

#include "base/error_hooks.h"
#include "base/settings_store.h"
#include "log_categories.h"
#include "model/player_model.h"

#include <QDebug>

namespace orvo {
namespace {
const QString keyAudioOutput = QStringLiteral("audioOutput");
const QString keyEvenLoudness = QStringLiteral("evenLoudness");
} // namespace

SoundOutput::SoundOutput(PlayerModel &model)
    : QObject(&model), _model(model),
      _devices(AudioOutputs::create(!model.config().audio.nullAudioOutput, this))
{
    connect(_devices.get(), &AudioOutputs::devicesChanged, this, &SoundOutput::_route);
}

SoundOutput::~SoundOutput() = default;

void SoundOutput::_restore(const SettingsStore &store)
{
    _device = store.text(keyAudioOutput).value_or(QString());
    _evenLoudness = store.flag(keyEvenLoudness).value_or(false);
    _model.player()->setLoudnessLeveling(_evenLoudness);
    _route();
    emit changed();
}

void SoundOutput::_route()
{
    // Until the first list arrives the default plays: a device cannot be called missing yet.
    if (!_devices->isKnown())
        return;
    // An empty name means the system default, so it is never counted as missing, even if the list
    // has no entry for it.
    const bool missing = !_device.isEmpty() && !_devices->contains(_device);
    if (missing != _missing) {
        if (missing)
            qCInfo(lcPlayer).noquote()
                << QStringLiteral("audio output \"%1\" is missing; playing on the system default")
                       .arg(_device);
        else
            qCInfo(lcPlayer).noquote()
                << QStringLiteral("audio output \"%1\" is back; playing on it").arg(_device);
        // The flag and `changed` move only on a real switch, so the log line appears once per
        // disappearance or return, not on every list update.
        _missing = missing;
        emit changed();
    }
    catchUncaught(
        _model.player()->setOutputDevice(missing ? QString() : _device, _devices->defaultName()),
        this);
}

QFuture<void> SoundOutput::setDevice(const QString &name)
{
    if (name == _device)
        return QtFuture::makeReadyFuture();
    _device = name;
    _missing = false; // a device chosen from the list is there; _route says otherwise
    _route();
    emit changed();
    return reportFailures(_model._writeText(keyAudioOutput, name), this);
}

QFuture<void> SoundOutput::setEvenLoudness(bool on)
{
    if (on == _evenLoudness)
        return QtFuture::makeReadyFuture();
    _evenLoudness = on;
    _model.player()->setLoudnessLeveling(on);
    emit changed();
    return reportFailures(_model._writeFlag(keyEvenLoudness, on), this);
}

} // namespace orvo
