/*
 * Implements the two MPRIS adaptors as thin forwards. Each property read and method call goes to
 * the MediaControls given at construction, or to its static names for identity and desktop entry.
 * Stop is routed to pause.
 */
#include "desktop/mpris_adaptors.h"

#include "desktop/desktop_shell_controller.h"
#include "desktop/media_controls.h"
#include "model/player_model.h"

namespace orvo {

// The adaptor becomes a child of the exported object and is deleted with it. It does not own the
// controls.
MprisRootAdaptor::MprisRootAdaptor(MediaControls *controls, QObject *exported)
    : QDBusAbstractAdaptor(exported), _controls(controls)
{
}

QString MprisRootAdaptor::identity() const
{
    return MediaControls::identity();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return MediaControls::desktopEntry();
}

void MprisRootAdaptor::Raise()
{
    _controls->raise();
}

void MprisRootAdaptor::Quit()
{
    _controls->quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MediaControls *controls, QObject *exported)
    : QDBusAbstractAdaptor(exported), _controls(controls)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return _controls->playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return _controls->metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return _controls->volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    _controls->setVolume(volume);
}

// These five slots have empty bodies. A call to any of them succeeds but changes nothing.
void MprisPlayerAdaptor::Next() {}

void MprisPlayerAdaptor::Previous() {}

void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &) {}

void MprisPlayerAdaptor::Pause()
{
    _controls->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    _controls->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    _controls->pause();
}

void MprisPlayerAdaptor::Play()
{
    _controls->play();
}

} // namespace orvo
