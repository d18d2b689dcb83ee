// ADTS to MP4 with GStreamer's parser and muxer: the AAC frames are moved, not decoded.
#include "audio/song_file_writer.h"

#include <QFile>

#include <gst/gst.h>

#include <memory>
#include <string>

namespace orvo {
namespace {
// Lets unique_ptr drop the GStreamer references when the scope ends, including when a
// SongFileError is thrown.
struct GstObjectDeleter
{
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, GstObjectDeleter>;
using BusPtr = std::unique_ptr<GstBus, GstObjectDeleter>;

struct MessageDeleter
{
    void operator()(GstMessage *message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageDeleter>;

// Throws when the named element factory is not available, so the remux fails before any pipeline
// runs.
GstElement *makeElement(const char *factory)
{
    GstElement *element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw SongFileError(std::string("GStreamer has no ") + factory);
    return element;
}
} // namespace

// Runs filesrc, aacparse, mp4mux and filesink on the calling thread, and returns only once the
// pipeline has reached end of stream or reported an error.
void remuxAdtsToMp4(const QString &adtsPath, const QString &mp4Path)
{
    // GStreamer is initialised on first use, without command-line arguments.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    ElementPtr pipeline(gst_pipeline_new("keep-song-remux"));
    GstElement *source = makeElement("filesrc");
    GstElement *parse = makeElement("aacparse");
    GstElement *mux = makeElement("mp4mux");
    GstElement *sink = makeElement("filesink");
    // From here on the pipeline holds the elements, so releasing the pipeline releases them too.
    gst_bin_add_many(GST_BIN(pipeline.get()), source, parse, mux, sink, nullptr);
    g_object_set(source, "location", QFile::encodeName(adtsPath).constData(), nullptr);
    g_object_set(sink, "location", QFile::encodeName(mp4Path).constData(), nullptr);
    if (!gst_element_link_many(source, parse, mux, sink, nullptr))
        throw SongFileError("the remuxing pipeline cannot be linked");

    BusPtr bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // Waits with no timeout for end of stream or an error; any other bus message is discarded.
    MessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), GST_CLOCK_TIME_NONE,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    std::string error;
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
        GError *gerror = nullptr;
        gst_message_parse_error(message.get(), &gerror, nullptr);
        error = gerror ? gerror->message : "unknown";
        g_clear_error(&gerror);
    }
    // The pipeline is brought down before any throw, so both files are closed in every case.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // A missing message also counts as failure, and its reason is then empty.
    if (!message || !error.empty())
        throw SongFileError("the AAC audio could not be remuxed: " + error);
}

} // namespace orvo
