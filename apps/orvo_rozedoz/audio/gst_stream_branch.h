#pragma once

// The engine's own, seen by its sources only: a stream's branch of the pipeline (appsrc with the
// stream's bytes, the codec's parser and decoder, linked to a pad of concat) and what the
// pipeline's threads know of the player.
#include "audio/gst_audio_player.h"

#include <QPointer>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace orvo {

// What the pipeline's threads know of the player: who to post to and which pipeline they serve.
struct GstAudioPlayer::Relay
{
    QPointer<GstAudioPlayer> player;
    int generation = 0;
    GstElement *pipeline = nullptr; // not owned: the relay lives as long as the pipeline's bus

    static GstBusSyncReply onMessage(GstBus *, GstMessage *message, gpointer data);
    // concat went on to another stream's pad, on the streaming thread that ended the last one.
    static void onActivePad(GObject *concat, GParamSpec *, gpointer data);
    static constexpr const char *feedKey = "orvo-feed";
};

// The bytes appsrc plays: the current answer of the source, and a queued one of the same codec
// that follows it. Read on appsrc's streaming thread, changed on the UI thread.
struct GstAudioPlayer::Feed
{
    std::mutex mutex;
    std::shared_ptr<SourceByteStream> body;
    std::shared_ptr<SourceByteStream> next;
    std::atomic_bool stopped{false};
    Relay relay;
    // This stream's own elements and its pad on concat, owned by the pipeline; worker only.
    GstElement *appSource = nullptr;
    GstElement *parser = nullptr;
    GstElement *decoder = nullptr;
    GstPad *joint = nullptr;
    // Streaming thread only.
    bool starved = false;
    bool discontinuous = false;

    // Lets go of the bytes: a reader blocked on them returns at once.
    void stop();
    static void onNeedData(GstAppSrc *source, guint, gpointer data);
    void pump(GstAppSrc *source);
};

GstElement *makeElement(const char *factory);

// A stream's own elements: appsrc with its bytes, the codec's parser and decoder. False, with
// none kept, when one is missing.
bool makeBranch(GstAudioPlayer::Feed &feed, GstAudioPlayer::Codec codec);
void configureSource(const std::shared_ptr<GstAudioPlayer::Feed> &feed,
                     GstAudioPlayer::Codec codec);
// Links the stream's elements, in the pipeline already, to a new pad of concat, which plays its
// pads one after another: the next stream's audio follows the last one's in the same sink.
bool joinBranch(GstElement *concat, const std::shared_ptr<GstAudioPlayer::Feed> &feed);
// Takes a stream's elements out of the pipeline. Its feed is stopped first.
void removeBranch(GstElement *pipeline, GstElement *concat, GstAudioPlayer::Feed &feed);
// Adds the next stream's elements while the current one plays; concat starts them at its end.
void addBranch(GstElement *pipeline, GstElement *concat,
               const std::shared_ptr<GstAudioPlayer::Feed> &feed, GstAudioPlayer::Codec codec);

} // namespace orvo
