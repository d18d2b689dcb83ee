// A stream's branch of the pipeline: its elements made, configured, linked to concat and taken
// out again, and the feed that pumps the stream's bytes into appsrc and reports how they flow.
#include "audio/gst_stream_branch.h"

#include "audio/source_byte_stream.h"
#include "base/post_to_ui.h"

#include <utility>

namespace orvo {
namespace {
// Longest wait for the source's next bytes before the player says it is buffering: about what
// the sink holds, so the listener hears the gap about when it is reported.
constexpr int starvedAfterMs = 300;
// The most one buffer carries; a read hands over what has arrived, up to this.
constexpr qint64 chunkBytes = 16 * 1024;
// appsrc holds at most this much ahead of the parser (a bound on memory, not a buffer).
constexpr guint64 maxQueuedBytes = 64 * 1024;
} // namespace

GstElement *makeElement(const char *factory)
{
    return gst_element_factory_make(factory, nullptr);
}

void GstAudioPlayer::Relay::onActivePad(GObject *concat, GParamSpec *, gpointer data)
{
    const auto *relay = static_cast<const Relay *>(data);
    GstPad *pad = nullptr;
    g_object_get(concat, "active-pad", &pad, nullptr);
    if (!pad)
        return;
    const void *feed = g_object_get_data(G_OBJECT(pad), feedKey);
    gst_object_unref(pad);
    postToUi(relay->player, [generation = relay->generation, feed](GstAudioPlayer &player) {
        player._onBranchActive(generation, feed);
    });
}

void GstAudioPlayer::Feed::stop()
{
    stopped = true;
    std::lock_guard lock(mutex);
    body->cancel();
    if (next)
        next->cancel();
}

void GstAudioPlayer::Feed::onNeedData(GstAppSrc *source, guint, gpointer data)
{
    (*static_cast<std::shared_ptr<Feed> *>(data))->pump(source);
}

void GstAudioPlayer::Feed::pump(GstAppSrc *source)
{
    while (!stopped) {
        std::shared_ptr<SourceByteStream> current;
        {
            std::lock_guard lock(mutex);
            current = body;
        }
        if (!current->waitForData(starvedAfterMs) && !starved) {
            starved = true;
            postToUi(relay.player,
                     [generation = relay.generation, feed = this](GstAudioPlayer &player) {
                         player._onStarved(generation, feed, true);
                     });
        }
        GstBuffer *buffer = gst_buffer_new_allocate(nullptr, chunkBytes, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        const qint64 got = current->read(reinterpret_cast<char *>(map.data), chunkBytes);
        gst_buffer_unmap(buffer, &map);
        if (got > 0) {
            gst_buffer_set_size(buffer, got);
            if (std::exchange(discontinuous, false))
                GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
            if (std::exchange(starved, false)) {
                postToUi(relay.player,
                         [generation = relay.generation, feed = this](GstAudioPlayer &player) {
                             player._onStarved(generation, feed, false);
                         });
            }
            gst_app_src_push_buffer(source, buffer);
            return;
        }
        gst_buffer_unref(buffer);
        if (stopped || current->isCancelled())
            return;
        {
            // The queued answer takes over where this one ended, in the same pipeline.
            std::lock_guard lock(mutex);
            if (next && body == current) {
                body = std::exchange(next, nullptr);
                discontinuous = true;
                postToUi(relay.player,
                         [generation = relay.generation, feed = this](GstAudioPlayer &player) {
                             player._onAdvanced(generation, feed);
                         });
                continue;
            }
        }
        postToUi(relay.player,
                 [generation = relay.generation, feed = this,
                  error = current->error().value_or(QString())](GstAudioPlayer &player) {
                     player._onFeedEnded(generation, feed, error);
                 });
        gst_app_src_end_of_stream(source);
        return;
    }
}

bool makeBranch(GstAudioPlayer::Feed &feed, GstAudioPlayer::Codec codec)
{
    const bool aac = codec == GstAudioPlayer::Codec::aac;
    feed.appSource = makeElement("appsrc");
    feed.parser = makeElement(aac ? "aacparse" : "mpegaudioparse");
    feed.decoder = makeElement(aac ? "faad" : "mpg123audiodec");
    if (aac && !feed.decoder)
        feed.decoder = makeElement("avdec_aac");
    if (feed.appSource && feed.parser && feed.decoder)
        return true;
    for (GstElement **element : {&feed.appSource, &feed.parser, &feed.decoder})
        if (*element)
            gst_object_unref(gst_object_ref_sink(std::exchange(*element, nullptr)));
    return false;
}

void configureSource(const std::shared_ptr<GstAudioPlayer::Feed> &feed, GstAudioPlayer::Codec codec)
{
    const bool aac = codec == GstAudioPlayer::Codec::aac;
    GstCaps *caps = aac ? gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, nullptr)
                        : gst_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, nullptr);
    g_object_set(feed->appSource, "stream-type", GST_APP_STREAM_TYPE_STREAM, "is-live", FALSE,
                 "format", GST_FORMAT_BYTES, "max-bytes", maxQueuedBytes, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &GstAudioPlayer::Feed::onNeedData;
    gst_app_src_set_callbacks(
        GST_APP_SRC(feed->appSource), &callbacks, new std::shared_ptr<GstAudioPlayer::Feed>(feed),
        [](gpointer data) { delete static_cast<std::shared_ptr<GstAudioPlayer::Feed> *>(data); });
}

bool joinBranch(GstElement *concat, const std::shared_ptr<GstAudioPlayer::Feed> &feed)
{
    if (!gst_element_link_many(feed->appSource, feed->parser, feed->decoder, nullptr))
        return false;
    GstPad *pad = gst_element_request_pad_simple(concat, "sink_%u");
    if (!pad)
        return false;
    g_object_set_data(G_OBJECT(pad), GstAudioPlayer::Relay::feedKey, feed.get());
    GstPad *out = gst_element_get_static_pad(feed->decoder, "src");
    const bool linked = gst_pad_link(out, pad) == GST_PAD_LINK_OK;
    gst_object_unref(out);
    if (!linked) {
        gst_element_release_request_pad(concat, pad);
        gst_object_unref(pad);
        return false;
    }
    feed->joint = pad;
    return true;
}

void removeBranch(GstElement *pipeline, GstElement *concat, GstAudioPlayer::Feed &feed)
{
    // Releasing the pad lets go of a streaming thread that waits in concat for its turn.
    if (feed.joint) {
        gst_element_release_request_pad(concat, feed.joint);
        gst_object_unref(std::exchange(feed.joint, nullptr));
    }
    for (GstElement **element : {&feed.appSource, &feed.parser, &feed.decoder}) {
        if (!*element)
            continue;
        gst_element_set_state(*element, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), std::exchange(*element, nullptr));
    }
}

void addBranch(GstElement *pipeline, GstElement *concat,
               const std::shared_ptr<GstAudioPlayer::Feed> &feed, GstAudioPlayer::Codec codec)
{
    if (feed->stopped || !makeBranch(*feed, codec))
        return;
    configureSource(feed, codec);
    gst_bin_add_many(GST_BIN(pipeline), feed->appSource, feed->parser, feed->decoder, nullptr);
    if (!joinBranch(concat, feed)) {
        removeBranch(pipeline, concat, *feed);
        return;
    }
    // Downstream first, so that no data meets an element not yet started.
    for (GstElement *element : {feed->decoder, feed->parser, feed->appSource})
        gst_element_sync_state_with_parent(element);
}

} // namespace orvo
