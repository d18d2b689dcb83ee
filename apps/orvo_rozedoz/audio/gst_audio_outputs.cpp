// The engine's side of AudioOutputs: GStreamer's device monitor for audio sinks. Starting and
// stopping it talks to the sound server, so both run off the UI thread; its bus messages reach the
// list as queued calls.
#include "audio/audio_outputs.h"

#include "base/post_to_ui.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <gst/gst.h>

#include <functional>

namespace orvo {
namespace {
// Never destroyed: a stop still queued at exit must not be waited for by a static destructor.
QThreadPool &monitorThread()
{
    // One thread only, so a start queued by the constructor and a stop queued by the destructor
    // run in the order given.
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

AudioOutputDevice describe(GstDevice *device)
{
    AudioOutputDevice described;
    gchar *display = gst_device_get_display_name(device);
    described.description = QString::fromUtf8(display);
    g_free(display);
    // The sink's own name for it (the sound server's sink, the ALSA device), which its `device`
    // property takes.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar *internal = nullptr;
        g_object_get(device, "internal-name", &internal, nullptr);
        described.name = QString::fromUtf8(internal);
        g_free(internal);
    }
    // Without an internal name the display name becomes the key; removal derives the name the same
    // way, so it still matches what was added.
    if (described.name.isEmpty())
        described.name = described.description;
    // is-default is read only when the device's properties carry it; otherwise isDefault keeps its
    // default.
    if (GstStructure *properties = gst_device_get_properties(device)) {
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(properties, "is-default", &isDefault))
            described.isDefault = isDefault;
        gst_structure_free(properties);
    }
    return described;
}

class GstAudioOutputs final : public AudioOutputs
{
public:
    explicit GstAudioOutputs(QObject *parent) : AudioOutputs(parent)
    {
        gst_init(nullptr, nullptr);
        _monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(_monitor, "Audio/Sink", nullptr);
        GstBus *bus = gst_device_monitor_get_bus(_monitor);
        // The sync handler runs on the thread that posts the bus message. It gets a heap QPointer,
        // so a message arriving after the list is gone finds it null, and the destroy-notify frees
        // that pointer once the handler is replaced.
        gst_bus_set_sync_handler(
            bus, &GstAudioOutputs::onMessage, new QPointer<GstAudioOutputs>(this),
            [](gpointer data) { delete static_cast<QPointer<GstAudioOutputs> *>(data); });
        gst_object_unref(bus);
        // The job holds its own reference, so the monitor lives until the start has finished even
        // if the list is destroyed meanwhile.
        auto *monitor = static_cast<GstDeviceMonitor *>(gst_object_ref(_monitor));
        QPointer<GstAudioOutputs> self(this);
        monitorThread().start([monitor, self] {
            QList<AudioOutputDevice> devices;
            // If the monitor cannot start, an empty list is still posted.
            if (gst_device_monitor_start(monitor)) {
                GList *listed = gst_device_monitor_get_devices(monitor);
                for (GList *item = listed; item; item = item->next)
                    devices.append(describe(GST_DEVICE(item->data)));
                g_list_free_full(listed, gst_object_unref);
            }
            gst_object_unref(monitor);
            postToUi(self, [devices](GstAudioOutputs &outputs) { outputs._setAll(devices); });
        });
    }

    ~GstAudioOutputs() override
    {
        // The handler is cleared first, so no later bus message queues work for this object.
        GstBus *bus = gst_device_monitor_get_bus(_monitor);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        // The stop goes to the same single-thread pool, after any start still queued, and its job
        // drops the reference the list held.
        GstDeviceMonitor *monitor = _monitor;
        monitorThread().start([monitor] {
            gst_device_monitor_stop(monitor);
            gst_object_unref(monitor);
        });
    }

private:
    static GstBusSyncReply onMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const auto &self = *static_cast<const QPointer<GstAudioOutputs> *>(data);
        GstDevice *device = nullptr;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_CHANGED:
            // A changed device is parsed here and then handled as an added one.
            gst_message_parse_device_changed(message, &device, nullptr);
            [[fallthrough]];
        case GST_MESSAGE_DEVICE_ADDED:
            // Only an added message reaches this with device still null.
            if (!device)
                gst_message_parse_device_added(message, &device);
            postToUi(self, [added = describe(device)](GstAudioOutputs &outputs) {
                // Ignored until the initial list has been set.
                if (outputs.isKnown())
                    outputs._add(added);
            });
            break;
        case GST_MESSAGE_DEVICE_REMOVED:
            gst_message_parse_device_removed(message, &device);
            postToUi(self, [name = describe(device).name](GstAudioOutputs &outputs) {
                if (outputs.isKnown())
                    outputs._remove(name);
            });
            break;
        default:
            break;
        }
        // Each parse call hands back a reference, released here for all three device messages.
        if (device)
            gst_object_unref(device);
        // Dropped in every case: the monitor's bus is read only through this handler.
        return GST_BUS_DROP;
    }

    GstDeviceMonitor *_monitor = nullptr;
};

class DefaultOnlyOutputs final : public AudioOutputs
{
public:
    // Set at once to an empty list, with no monitor at all.
    explicit DefaultOnlyOutputs(QObject *parent) : AudioOutputs(parent) { _setAll({}); }
};
} // namespace

std::unique_ptr<AudioOutputs> AudioOutputs::create(bool watch, QObject *parent)
{
    // watch chooses between a live device monitor and a fixed empty list.
    if (watch)
        return std::make_unique<GstAudioOutputs>(parent);
    return std::make_unique<DefaultOnlyOutputs>(parent);
}

} // namespace orvo
