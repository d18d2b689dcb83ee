#include "audio/gst_audio_player.h"

#include "audio/gst_stream_branch.h"
#include "audio/loudness_leveler.h"
#include "audio/source_byte_stream.h"
#include "audio/time_shift_audio_source.h"
#include "base/error_hooks.h"
#include "base/post_to_ui.h"
#include "failed_future.h"
#include "log_categories.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>

#include <gst/audio/audio.h>
#include <gst/audio/streamvolume.h>
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace orvo {
namespace {
// Building, state changes, volume queries and teardown, one at a time and in order.
// Never destroyed: a teardown still queued at exit must not be waited for by a static destructor.
QThreadPool &worker()
{
    static QThreadPool *pool = [] {
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return *pool;
}

const std::runtime_error disposedError("gst: player disposed");

void setStreamVolume(GstElement *target, double volume)
{
    // The cubic scale is the one listeners hear as even steps, and the one the sound server shows.
    gst_stream_volume_set_volume(GST_STREAM_VOLUME(target), GST_STREAM_VOLUME_FORMAT_CUBIC, volume);
}
} // namespace

// The pipeline's errors, warnings and end, and its own state changes, go to the player.
GstBusSyncReply GstAudioPlayer::Relay::onMessage(GstBus *, GstMessage *message, gpointer data)
{
    const auto *relay = static_cast<const Relay *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_EOS:
        break;
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(relay->pipeline))
            return GST_BUS_DROP;
        break;
    default:
        return GST_BUS_DROP;
    }
    std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
    postToUi(relay->player, [generation = relay->generation, held](GstAudioPlayer &player) {
        player._onBusMessage(generation, held.get());
    });
    return GST_BUS_DROP;
}

// The loudness stage: a probe on the float samples before the volume, run on the streaming thread.
// The listener's switch reaches it through `enabled`; the leveler's state stays on that thread.
struct GstAudioPlayer::Leveling
{
    std::atomic_bool enabled{false};
    LoudnessLeveler leveler;

    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        Leveling &self = **static_cast<std::shared_ptr<Leveling> *>(data);
        self.leveler.setEnabled(self.enabled);
        if (!self.leveler.isActive())
            return GST_PAD_PROBE_OK;
        GstCaps *caps = gst_pad_get_current_caps(pad);
        GstAudioInfo format;
        const bool known = caps && gst_audio_info_from_caps(&format, caps);
        if (caps)
            gst_caps_unref(caps);
        if (!known || GST_AUDIO_INFO_FORMAT(&format) != GST_AUDIO_FORMAT_F32)
            return GST_PAD_PROBE_OK;
        GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
            return GST_PAD_PROBE_OK;
        const int channels = GST_AUDIO_INFO_CHANNELS(&format);
        self.leveler.process(reinterpret_cast<float *>(map.data),
                             long(map.size / (sizeof(float) * std::max(channels, 1))), channels,
                             GST_AUDIO_INFO_RATE(&format));
        gst_buffer_unmap(buffer, &map);
        return GST_PAD_PROBE_OK;
    }
};

// A pipeline made on the worker, or why it could not be.
struct GstAudioPlayer::Built
{
    GstElement *pipeline = nullptr;
    GstElement *volumeTarget = nullptr;
    GstElement *sink = nullptr;
    GstElement *concat = nullptr;
    QString error;
    bool noOutput = false; // the error is that no audio output opens
};

namespace {
struct PipelinePlan
{
    GstAudioPlayer::Codec codec;
    bool nullAudioOutput;
    double volume;
    bool play;
    std::shared_ptr<GstAudioPlayer::Feed> feed;
    QString device; // empty: the system default
    std::shared_ptr<GstAudioPlayer::Leveling> leveling;
};

bool isSoundServerSink(GstElement *sink)
{
    GstElementFactory *factory = gst_element_get_factory(sink);
    return factory && g_strcmp0(GST_OBJECT_NAME(factory), "pulsesink") == 0;
}

// Null for the system default.
QByteArray deviceName(const QString &device)
{
    return device.isEmpty() ? QByteArray() : device.toUtf8();
}

// The sound server's sink, connected; without a server, ALSA's default device, opened. Null when
// neither can be opened: there is no audio output.
GstElement *openDeviceSink(const QString &device = {})
{
    const QByteArray name = deviceName(device);
    GstElement *pulse = makeElement("pulsesink");
    if (pulse) {
        if (!name.isNull())
            g_object_set(pulse, "device", name.constData(), nullptr);
        // A 500 ms server buffer refilled in 100 ms steps instead of 200 ms in 10 ms steps wakes
        // the program and the server far less often. Volume is the server's, applied at once
        // however much is buffered; a pause tears the stream down.
        g_object_set(pulse, "buffer-time", G_GINT64_CONSTANT(500000), "latency-time",
                     G_GINT64_CONSTANT(100000), nullptr);
        if (gst_element_set_state(pulse, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
            return pulse;
        gst_element_set_state(pulse, GST_STATE_NULL);
        gst_object_unref(gst_object_ref_sink(pulse));
    }
    GstElement *alsa = makeElement("alsasink");
    if (!alsa)
        return nullptr;
    // ALSA's clock runs as fast as a device without timing (the null device) takes audio; the
    // system clock paces it.
    g_object_set(alsa, "provide-clock", FALSE, nullptr);
    if (!name.isNull())
        g_object_set(alsa, "device", name.constData(), nullptr);
    // The device opens on the way to READY: a failure here means there is none to play on.
    if (gst_element_set_state(alsa, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
        return alsa;
    gst_element_set_state(alsa, GST_STATE_NULL);
    gst_object_unref(gst_object_ref_sink(alsa));
    return nullptr;
}

GstAudioPlayer::Built buildPipeline(const PipelinePlan &plan)
{
    GstAudioPlayer::Built built;
    const bool aac = plan.codec == GstAudioPlayer::Codec::aac;
    GstAudioPlayer::Feed &feed = *plan.feed;
    makeBranch(feed, plan.codec);
    GstElement *source = feed.appSource;
    GstElement *parser = feed.parser;
    GstElement *decoder = feed.decoder;
    GstElement *concat = makeElement("concat");
    GstElement *convert = makeElement("audioconvert");
    GstElement *resample = makeElement("audioresample");
    GstElement *sink = nullptr;
    if (plan.nullAudioOutput) {
        sink = makeElement("fakesink");
        if (sink)
            g_object_set(sink, "sync", TRUE, nullptr);
    } else {
        sink = openDeviceSink(plan.device);
        if (!sink) {
            for (GstElement *element : {source, parser, decoder, concat, convert, resample})
                if (element)
                    gst_object_unref(gst_object_ref_sink(element));
            built.error =
                QStringLiteral("neither the sound server nor an ALSA device can be opened");
            built.noOutput = true;
            return built;
        }
    }
    GstElement *volume = nullptr;
    if (sink && !GST_IS_STREAM_VOLUME(sink))
        volume = makeElement("volume");
    // Float samples for the loudness stage, whose probe sits on this element's output.
    GstElement *samples = makeElement("capsfilter");
    if (samples) {
        GstCaps *floats =
            gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32), "layout",
                                G_TYPE_STRING, "interleaved", nullptr);
        g_object_set(samples, "caps", floats, nullptr);
        gst_caps_unref(floats);
    }
    GstElement *elements[] = {source,   parser,  decoder, concat, convert,
                              resample, samples, volume,  sink};
    if (!source || !parser || !decoder || !concat || !convert || !resample || !samples || !sink ||
        (!volume && !GST_IS_STREAM_VOLUME(sink))) {
        for (GstElement *element : elements) {
            if (element) {
                gst_element_set_state(element, GST_STATE_NULL);
                gst_object_unref(gst_object_ref_sink(element));
            }
        }
        built.error =
            QStringLiteral("gst: a GStreamer element is missing (") +
            QString::fromLatin1(aac ? "aacparse, faad" : "mpegaudioparse, mpg123audiodec") +
            QStringLiteral(", audioconvert, audioresample or the sink)");
        return built;
    }
    built.volumeTarget = volume ? volume : sink;
    built.sink = sink;
    setStreamVolume(built.volumeTarget, plan.volume);

    configureSource(plan.feed, plan.codec);

    GstElement *pipeline = gst_pipeline_new(nullptr);
    for (GstElement *element : elements)
        if (element)
            gst_bin_add(GST_BIN(pipeline), element);
    bool linked = joinBranch(concat, plan.feed) &&
                  gst_element_link_many(concat, convert, resample, samples, nullptr);
    linked = linked && (volume ? gst_element_link_many(samples, volume, sink, nullptr)
                               : gst_element_link(samples, sink));
    if (!linked) {
        gst_object_unref(pipeline);
        built.error = QStringLiteral("gst: cannot link the pipeline");
        return built;
    }

    GstPad *levelled = gst_element_get_static_pad(samples, "src");
    gst_pad_add_probe(levelled, GST_PAD_PROBE_TYPE_BUFFER, &GstAudioPlayer::Leveling::onBuffer,
                      new std::shared_ptr<GstAudioPlayer::Leveling>(plan.leveling),
                      [](gpointer data) {
                          delete static_cast<std::shared_ptr<GstAudioPlayer::Leveling> *>(data);
                      });
    gst_object_unref(levelled);

    plan.feed->relay.pipeline = pipeline;
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus, &GstAudioPlayer::Relay::onMessage, new GstAudioPlayer::Relay(plan.feed->relay),
        [](gpointer data) { delete static_cast<GstAudioPlayer::Relay *>(data); });
    gst_object_unref(bus);
    g_signal_connect_data(
        concat, "notify::active-pad", G_CALLBACK(&GstAudioPlayer::Relay::onActivePad),
        new GstAudioPlayer::Relay(plan.feed->relay),
        [](gpointer data, GClosure *) { delete static_cast<GstAudioPlayer::Relay *>(data); },
        GConnectFlags(0));

    if (gst_element_set_state(pipeline, plan.play ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE) {
        plan.feed->stop();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        built.error = QStringLiteral("gst: the audio output cannot start");
        return built;
    }
    built.pipeline = pipeline;
    built.concat = concat;
    return built;
}

void tearDown(GstElement *pipeline)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
} // namespace

void AudioPlayer::initializeBackend()
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

std::unique_ptr<AudioPlayer> AudioPlayer::create(Options options, QObject *parent)
{
    return std::make_unique<GstAudioPlayer>(options, parent);
}

GstAudioPlayer::Codec GstAudioPlayer::codecFor(const QString &contentType)
{
    return contentType.contains(QLatin1String("aac"), Qt::CaseInsensitive) ? Codec::aac
                                                                           : Codec::mpeg;
}

GstAudioPlayer::GstAudioPlayer(Options options, QObject *parent)
    : AudioPlayer(parent), _options(options), _leveling(std::make_shared<Leveling>())
{
    initializeBackend();
    _logWindow.setSingleShot(true);
    _logWindow.setTimerType(Qt::PreciseTimer);
    connect(&_logWindow, &QTimer::timeout, this, [this] { _writeLog(_log.closeWindow()); });
}

GstAudioPlayer::~GstAudioPlayer()
{
    if (!_disposed)
        dispose();
}

QFuture<void> GstAudioPlayer::setVolume(double volume)
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    _volume = std::clamp(volume, 0.0, 1.0);
    if (!_volumeTarget)
        return QtFuture::makeReadyFuture();
    auto *target = static_cast<GstElement *>(gst_object_ref(_volumeTarget));
    return QtConcurrent::run(&worker(), [target, volume = _volume] {
        setStreamVolume(target, volume);
        gst_object_unref(target);
    });
}

QFuture<double> GstAudioPlayer::queryVolume()
{
    if (_disposed)
        return failedFuture<double>(disposedError);
    if (!_volumeTarget)
        return QtFuture::makeReadyFuture(_volume);
    // The sound server's sink asks the server, which takes a round trip.
    auto *target = static_cast<GstElement *>(gst_object_ref(_volumeTarget));
    return QtConcurrent::run(&worker(), [target] {
        const double volume =
            gst_stream_volume_get_volume(GST_STREAM_VOLUME(target), GST_STREAM_VOLUME_FORMAT_CUBIC);
        gst_object_unref(target);
        return volume;
    });
}

QFuture<void> GstAudioPlayer::setSource(std::shared_ptr<TimeShiftAudioSource> source)
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    _failPendingLoad(QStringLiteral("replaced by a newer source"));
    _dropNextBody();
    _next.reset();
    _source = std::move(source);
    _restarted = false;
    _load = std::make_shared<QPromise<void>>();
    _load->start();
    QFuture<void> loaded = _load->future();
    _setProcessing(ProcessingState::loading);
    catchUncaught(_retirePipeline(), this);
    _startPipeline(nullptr, std::nullopt);
    return loaded;
}

void GstAudioPlayer::_startPipeline(std::shared_ptr<SourceByteStream> body,
                                    std::optional<Codec> codec)
{
    const int generation = ++_generation;
    _endError.clear();
    _codec.reset();
    _feed = std::make_shared<Feed>();
    _feed->relay = Relay{this, generation, nullptr};
    if (body) {
        _feed->body = std::move(body);
        _buildPipeline(generation, codec.value_or(Codec::mpeg));
        return;
    }
    // The codec is known once the source has its answer's head.
    _feed->body = std::make_shared<SourceByteStream>();
    auto source = _source;
    source->request(0, std::nullopt, _feed->body)
        .then(this,
              [this, generation, source](const SourceResponse &response) {
                  if (generation != _generation)
                      return;
                  const QString type =
                      response.contentType.isEmpty() ? source->contentType() : response.contentType;
                  _buildPipeline(generation, codecFor(type));
              })
        .onFailed(this, [this, generation] {
            if (generation == _generation)
                _fail(describeException(std::current_exception()));
        });
}

void GstAudioPlayer::_buildPipeline(int generation, Codec codec)
{
    _codec = codec;
    PipelinePlan plan{
        codec, _options.nullAudioOutput, _volume, _state.playing, _feed, _outputDevice, _leveling};
    QPointer<GstAudioPlayer> self(this);
    worker().start([plan, self, generation] {
        const Built built = buildPipeline(plan);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [plan, self, generation, built] {
                if (self) {
                    self->_install(generation, built);
                } else if (built.pipeline) {
                    // The player went while this was built: the pipeline goes too.
                    plan.feed->stop();
                    GstElement *pipeline = built.pipeline;
                    worker().start([pipeline] { tearDown(pipeline); });
                }
            },
            Qt::QueuedConnection);
    });
}

void GstAudioPlayer::_install(int generation, const Built &built)
{
    if (generation != _generation || _disposed) {
        if (built.pipeline) {
            GstElement *pipeline = built.pipeline;
            worker().start([pipeline] { tearDown(pipeline); });
        }
        return;
    }
    if (!built.pipeline) {
        _fail(built.error, built.noOutput);
        return;
    }
    _pipeline = built.pipeline;
    _concat = built.concat;
    _volumeTarget = built.volumeTarget;
    _sink = built.sink;
    // Volume or play requests made while it was being built.
    catchUncaught(setVolume(_volume), this);
    if (_state.playing)
        catchUncaught(play(), this);
}

QFuture<void> GstAudioPlayer::_retirePipeline()
{
    ++_generation;
    if (auto feed = std::exchange(_feed, nullptr))
        feed->stop();
    auto joined = std::exchange(_nextFeed, nullptr);
    if (joined)
        joined->stop();
    _codec.reset();
    _volumeTarget = nullptr;
    _sink = nullptr;
    GstElement *concat = std::exchange(_concat, nullptr);
    GstElement *pipeline = std::exchange(_pipeline, nullptr);
    // Going to NULL waits for the streaming threads and the sound server. Without a pipeline the
    // answer still comes from the worker, after what it was given before, never at once.
    return QtConcurrent::run(&worker(), [pipeline, concat, joined] {
        if (!pipeline)
            return;
        // A stream waiting in concat for its turn is let go first.
        if (joined)
            removeBranch(pipeline, concat, *joined);
        tearDown(pipeline);
    });
}

QFuture<void> GstAudioPlayer::play()
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    _setPlaying(true);
    if (!_pipeline)
        return QtFuture::makeReadyFuture(); // it starts playing when built
    auto *pipeline = static_cast<GstElement *>(gst_object_ref(_pipeline));
    return QtConcurrent::run(&worker(), [pipeline] {
        const GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PLAYING);
        gst_object_unref(pipeline);
        if (result == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("gst: cannot start playback");
    });
}

QFuture<void> GstAudioPlayer::stop()
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    _failPendingLoad(QStringLiteral("stopped"));
    _state.playing = false;
    _restarted = false;
    _dropNextBody();
    _next.reset();
    _setProcessing(ProcessingState::idle);
    _source.reset();
    return _retirePipeline();
}

QFuture<void> GstAudioPlayer::queueNext(std::shared_ptr<TimeShiftAudioSource> source)
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    _dropNextBody();
    _next = std::move(source);
    _nextBody = std::make_shared<SourceByteStream>();
    // The queued source has opened already: its type is known.
    if (_feed && _codec && codecFor(_next->contentType()) == *_codec) {
        std::lock_guard lock(_feed->mutex);
        _feed->next = _nextBody;
    } else if (_feed && _codec && _pipeline && _concat) {
        _joinNext(codecFor(_next->contentType()));
    }
    return _next->request(0, std::nullopt, _nextBody).then([](const SourceResponse &) {});
}

void GstAudioPlayer::dropQueued()
{
    if (!_next || _disposed)
        return;
    _next.reset();
    _dropNextBody();
}

QFuture<bool> GstAudioPlayer::probeAudioOutput()
{
    if (_disposed)
        return failedFuture<bool>(disposedError);
    if (_options.nullAudioOutput)
        return QtFuture::makeReadyFuture(true);
    return QtConcurrent::run(&worker(), [] {
        GstElement *sink = openDeviceSink();
        if (!sink)
            return false;
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(gst_object_ref_sink(sink));
        return true;
    });
}

QFuture<void> GstAudioPlayer::setOutputDevice(const QString &name, const QString &defaultName)
{
    if (_disposed)
        return failedFuture<void>(disposedError);
    if (name == _outputDevice)
        return QtFuture::makeReadyFuture();
    _outputDevice = name;
    // The sound server moves a playing stream to another sink with what it holds, so the sound
    // goes on; ALSA's device is fixed while open, and the next stream opens on the new one.
    // The server moves a stream only to a sink named: the default goes by its own name.
    const QString target = name.isEmpty() ? defaultName : name;
    if (!_sink || !isSoundServerSink(_sink) || target.isEmpty())
        return QtFuture::makeReadyFuture();
    auto *sink = static_cast<GstElement *>(gst_object_ref(_sink));
    return QtConcurrent::run(&worker(), [sink, device = target.toUtf8()] {
        g_object_set(sink, "device", device.constData(), nullptr);
        gst_object_unref(sink);
    });
}

void GstAudioPlayer::setLoudnessLeveling(bool on)
{
    _levelingLoudness = on;
    _leveling->enabled = on;
}

void GstAudioPlayer::_joinNext(Codec codec)
{
    // Another codec: its own elements join the pipeline now, and concat plays them once the
    // current stream has ended, without the sink stopping in between.
    auto feed = std::make_shared<Feed>();
    feed->body = _nextBody;
    feed->relay = _feed->relay;
    _nextFeed = feed;
    _nextCodec = codec;
    auto *pipeline = static_cast<GstElement *>(gst_object_ref(_pipeline));
    auto *concat = static_cast<GstElement *>(gst_object_ref(_concat));
    worker().start([pipeline, concat, feed, codec] {
        addBranch(pipeline, concat, feed, codec);
        gst_object_unref(concat);
        gst_object_unref(pipeline);
    });
}

void GstAudioPlayer::_removeBranch(std::shared_ptr<Feed> feed)
{
    feed->stop();
    if (!_pipeline || !_concat)
        return;
    auto *pipeline = static_cast<GstElement *>(gst_object_ref(_pipeline));
    auto *concat = static_cast<GstElement *>(gst_object_ref(_concat));
    worker().start([pipeline, concat, feed] {
        removeBranch(pipeline, concat, *feed);
        gst_object_unref(concat);
        gst_object_unref(pipeline);
    });
}

void GstAudioPlayer::_dropNextBody()
{
    if (auto feed = std::exchange(_nextFeed, nullptr))
        _removeBranch(feed);
    auto body = std::exchange(_nextBody, nullptr);
    if (!body)
        return;
    if (_feed) {
        std::lock_guard lock(_feed->mutex);
        if (_feed->next == body)
            _feed->next.reset();
    }
    body->cancel();
}

QFuture<void> GstAudioPlayer::dispose()
{
    if (_disposed)
        return QtFuture::makeReadyFuture();
    _disposed = true;
    _logWindow.stop();
    _writeLog(_log.closeWindow());
    _failPendingLoad(QStringLiteral("player disposed"));
    _dropNextBody();
    catchUncaught(_retirePipeline(), this);
    // The worker takes jobs in order: this one ends after the teardown.
    return QtConcurrent::run(&worker(), [] {});
}

void GstAudioPlayer::_onBusMessage(int generation, GstMessage *message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING: {
        GError *error = nullptr;
        gchar *debug = nullptr;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        const QString text = QString::fromUtf8(error ? error->message : "unknown");
        const bool resourceError = error && error->domain == GST_RESOURCE_ERROR;
        g_clear_error(&error);
        g_free(debug);
        // Every pipeline's complaints are logged, also those of one being replaced.
        GstObject *origin = GST_MESSAGE_SRC(message);
        _admitLog(origin ? QString::fromUtf8(GST_OBJECT_NAME(origin)) : QStringLiteral("pipeline"),
                  text);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && generation == _generation) {
            // The device or the sound server failed, not the stream.
            const bool outputFault =
                resourceError && !_options.nullAudioOutput && origin && GST_IS_BASE_SINK(origin);
            if (outputFault)
                _fail(QStringLiteral("gst: ") + text, true);
            else if (_next && !_load)
                _onEndOfStream(); // the queued source plays on from here
            else
                _fail(_endError.isEmpty() ? QStringLiteral("gst: ") + text : _endError);
        }
        return;
    }
    default:
        break;
    }
    if (generation != _generation)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        // Prerolled: the first audio waits at the sink.
        if (auto load = std::exchange(_load, nullptr)) {
            _setProcessing(ProcessingState::buffering);
            load->finish();
        }
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        GstState newState = GST_STATE_NULL;
        gst_message_parse_state_changed(message, nullptr, &newState, nullptr);
        if (newState != GST_STATE_PLAYING || _load || _state.processing == ProcessingState::idle)
            break;
        if (!std::exchange(_restarted, true)) {
            _setProcessing(ProcessingState::ready);
            emit audioStarted();
        }
        break;
    }
    case GST_MESSAGE_EOS:
        _onEndOfStream();
        break;
    default:
        break;
    }
}

void GstAudioPlayer::_onStarved(int generation, const Feed *feed, bool starved)
{
    if (generation != _generation || feed != _feed.get() || !_restarted ||
        _state.processing == ProcessingState::idle)
        return;
    _setProcessing(starved ? ProcessingState::buffering : ProcessingState::ready);
}

void GstAudioPlayer::_onAdvanced(int generation, const Feed *feed)
{
    if (generation != _generation || feed != _feed.get() || !_next)
        return;
    _nextBody.reset(); // it plays now, in this pipeline
    _source = std::exchange(_next, nullptr);
    _endError.clear();
    emit advancedToQueued();
}

void GstAudioPlayer::_onFeedEnded(int generation, const Feed *feed, const QString &error)
{
    // The pipeline plays out what it holds and then ends; its end is reported then.
    if (generation == _generation && feed == _feed.get())
        _endError = error;
}

void GstAudioPlayer::_onBranchActive(int generation, const void *feed)
{
    if (generation != _generation || !_nextFeed || feed != _nextFeed.get() || !_next)
        return;
    // The queued stream of another codec plays now, in this pipeline; the last one's elements go.
    _removeBranch(std::exchange(_feed, std::exchange(_nextFeed, nullptr)));
    _codec = _nextCodec;
    _nextBody.reset();
    _source = std::exchange(_next, nullptr);
    _endError.clear();
    emit advancedToQueued();
}

void GstAudioPlayer::_onEndOfStream()
{
    if (_next) {
        // Not joined in this pipeline in time: a pipeline of its own, now that this one has ended.
        auto next = std::exchange(_next, nullptr);
        auto body = std::exchange(_nextBody, nullptr);
        // Joined too late to follow in this pipeline: its bytes go with it, and are asked again.
        if (_nextFeed)
            body.reset();
        catchUncaught(_retirePipeline(), this);
        _source = next;
        if (body) {
            _startPipeline(body, codecFor(next->contentType()));
        } else {
            _startPipeline(nullptr, std::nullopt);
        }
        emit advancedToQueued();
        return;
    }
    // A failed source is an error; one that ended is idle.
    QString error = _endError;
    if (error.isEmpty() && _source && _source->upstreamErrorText())
        error = *_source->upstreamErrorText();
    _restarted = false;
    catchUncaught(_retirePipeline(), this);
    _setProcessing(ProcessingState::idle);
    if (!error.isEmpty())
        emit playbackError(error);
}

void GstAudioPlayer::_fail(const QString &error, bool noOutput)
{
    _restarted = false;
    catchUncaught(_retirePipeline(), this);
    if (_load) {
        _failPendingLoad(error, noOutput);
        _setProcessing(ProcessingState::idle);
        return;
    }
    // Said before the idle, so that the idle is not taken for the stream's end.
    if (noOutput)
        emit audioOutputLost(error);
    _setProcessing(ProcessingState::idle);
    if (!noOutput)
        emit playbackError(error);
}

void GstAudioPlayer::_failPendingLoad(const QString &why, bool noOutput)
{
    if (auto load = std::exchange(_load, nullptr)) {
        const std::string text = why.toStdString();
        load->setException(noOutput ? std::make_exception_ptr(NoAudioOutputError(text))
                                    : std::make_exception_ptr(std::runtime_error(text)));
        load->finish();
    }
}

void GstAudioPlayer::_admitLog(const QString &element, const QString &text)
{
    _writeLog(_log.admit(element, text));
    if (_log.dropped() > 0 && !_logWindow.isActive())
        _logWindow.start(static_cast<int>(_log.msUntilWindowEnds()));
}

void GstAudioPlayer::_writeLog(const QStringList &lines)
{
    for (const QString &line : lines)
        qCWarning(lcGst).noquote() << line;
}

} // namespace orvo
