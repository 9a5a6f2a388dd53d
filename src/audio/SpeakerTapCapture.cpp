/*
 * Opens a PulseAudio record stream on the default output's monitor, converts its float samples to
 * 16 bits and passes each block to a handler. Starting goes through mainloop, context, sink query
 * and stream in that order, sleeping on the mainloop until a callback signals progress. Blocks
 * then arrive on the mainloop's thread and go through handleRead. The mutex serialises start and
 * stop, the mainloop lock guards the PulseAudio objects, and teardown undoes whatever part of the
 * chain exists.
 */
#include "audio/SpeakerTapCapture.h"

#include "sound/AudioLogger.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <algorithm>

namespace {

constexpr int kDefaultRate = 48000;

void log(const char *format, auto... arguments)
{
    AudioLogger::log(QString::asprintf(format, arguments...));
}

// Waits, with the main loop locked, until the operation is done.
void waitFor(pa_threaded_mainloop *mainloop, pa_operation *operation)
{
    // A request that could not be sent has no operation; the query then keeps its defaults.
    if (!operation)
        return;
    // The wait releases the mainloop lock while it sleeps, so callbacks can run. Any signal wakes
    // it, hence the state is checked again each time.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(mainloop);
    pa_operation_unref(operation);
}

// Lives on the stack of start(); waitFor keeps that frame in place until the callbacks writing to
// it are done.
struct SinkQuery
{
    pa_threaded_mainloop *mainloop;
    QByteArray defaultSink;
    int rate = 0;
};

} // namespace

// The count is clamped to what PulseAudio accepts, which also keeps it within the 8-bit channel
// field of the sample spec.
SpeakerTapCapture::SpeakerTapCapture(AudioDataHandler onAudioData, int channels)
    : m_onAudioData(std::move(onAudioData))
    , m_requestedChannels(std::clamp(channels, 1, static_cast<int>(PA_CHANNELS_MAX)))
{
}

SpeakerTapCapture::~SpeakerTapCapture()
{
    stop();
}

bool SpeakerTapCapture::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_isRunning;
}

int16_t SpeakerTapCapture::toInt16(float sample)
{
    // Both ends are clipped: 1.5 gives 32767 and -1.5 gives -32767, so the negative end stops
    // short of -32768. In between, 0.5 gives 16383, as 16383.5 is truncated.
    if (sample >= 1.0f)
        return 32767;
    return static_cast<int16_t>(std::max(sample, -1.0f) * 32767.0f);
}

void SpeakerTapCapture::contextStateCallback(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void SpeakerTapCapture::streamStateCallback(pa_stream *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

void SpeakerTapCapture::streamReadCallback(pa_stream *stream, size_t, void *userdata)
{
    static_cast<SpeakerTapCapture *>(userdata)->handleRead(stream);
}

void SpeakerTapCapture::handleRead(pa_stream *stream)
{
    const void *data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // Zero bytes means the buffer is empty, and there is then no fragment to drop. A hole has
        // a length but no data and must still be dropped, or the loop would keep peeking at it.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) is skipped.
        if (data) {
            const int channels = std::max(m_capturedChannels, 1);
            const size_t samples = bytes / sizeof(float);
            if (samples >= static_cast<size_t>(channels)) {
                // The buffer grows but does not shrink, so it may be longer than the current
                // block; the frame count passed on bounds the valid samples.
                if (m_int16Buffer.size() < samples)
                    m_int16Buffer.assign(samples, 0);
                const auto *in = static_cast<const float *>(data);
                for (size_t i = 0; i < samples; ++i)
                    m_int16Buffer[i] = toInt16(in[i]);
                // In stereo, 960 floats are passed on as 480 frames. The next block overwrites the
                // buffer, so the handler must not keep the pointer. It must not call start, stop
                // or isRunning either: their mutex may be held by a thread waiting for this one.
                if (m_onAudioData)
                    m_onAudioData(m_int16Buffer.data(), static_cast<int>(samples / static_cast<size_t>(channels)),
                                  channels, m_capturedSampleRate);
            }
        }
        // The data pointer is valid only until the drop, so conversion comes first.
        pa_stream_drop(stream);
    }
}

bool SpeakerTapCapture::start()
{
    std::lock_guard lock(m_mutex);
    if (m_isRunning)
        return true;
    log("SpeakerTapCapture: starting");

    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop) {
        log("SpeakerTapCapture: pa_threaded_mainloop_new failed status=%d", PA_ERR_INTERNAL);
        return false;
    }
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Quillmere speaker reference");
    if (!m_context) {
        log("SpeakerTapCapture: pa_context_new failed status=%d", PA_ERR_INTERNAL);
        teardown();
        return false;
    }
    // Set before connecting so that no state change goes unsignalled.
    pa_context_set_state_callback(m_context, contextStateCallback, m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        log("SpeakerTapCapture: pa_context_connect failed status=%d", pa_context_errno(m_context));
        teardown();
        return false;
    }
    if (pa_threaded_mainloop_start(m_mainloop) < 0) {
        log("SpeakerTapCapture: pa_threaded_mainloop_start failed status=%d", PA_ERR_INTERNAL);
        teardown();
        return false;
    }

    pa_threaded_mainloop_lock(m_mainloop);
    pa_context_state_t contextState;
    while ((contextState = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(contextState))
        pa_threaded_mainloop_wait(m_mainloop);
    if (contextState != PA_CONTEXT_READY) {
        // Read before teardown releases the context. The mainloop is unlocked before teardown too,
        // because teardown joins the thread that needs this lock.
        const int status = pa_context_errno(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
        log("SpeakerTapCapture: pa_context_connect failed status=%d", status);
        teardown();
        return false;
    }

    // The rate of the default output; the monitor is read at it.
    SinkQuery query{m_mainloop, {}, 0};
    waitFor(m_mainloop, pa_context_get_server_info(
                            m_context,
                            [](pa_context *, const pa_server_info *info, void *userdata) {
                                auto *q = static_cast<SinkQuery *>(userdata);
                                if (info && info->default_sink_name)
                                    q->defaultSink = info->default_sink_name;
                                pa_threaded_mainloop_signal(q->mainloop, 0);
                            },
                            &query));
    if (!query.defaultSink.isEmpty()) {
        waitFor(m_mainloop, pa_context_get_sink_info_by_name(
                                m_context, query.defaultSink.constData(),
                                [](pa_context *, const pa_sink_info *info, int, void *userdata) {
                                    auto *q = static_cast<SinkQuery *>(userdata);
                                    // PulseAudio calls this once with the sink and once more with
                                    // null to end the list; the check keeps the rate already
                                    // found.
                                    if (info)
                                        q->rate = static_cast<int>(info->sample_spec.rate);
                                    pa_threaded_mainloop_signal(q->mainloop, 0);
                                },
                                &query));
    }
    // Rate and channel count are set before the stream connects, because handleRead reads them on
    // the mainloop's thread.
    m_capturedSampleRate = query.rate > 0 ? query.rate : kDefaultRate;
    m_capturedChannels = m_requestedChannels;
    log("SpeakerTapCapture: tap format rate=%.0f channels=%d", static_cast<double>(m_capturedSampleRate),
        m_capturedChannels);

    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(m_capturedSampleRate),
                        static_cast<uint8_t>(m_capturedChannels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    m_stream = pa_stream_new(m_context, "Speaker reference", &spec, &map);
    if (!m_stream) {
        const int status = pa_context_errno(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
        log("SpeakerTapCapture: pa_stream_new failed status=%d", status);
        teardown();
        return false;
    }
    pa_stream_set_state_callback(m_stream, streamStateCallback, m_mainloop);
    pa_stream_set_read_callback(m_stream, streamReadCallback, this);
    // About 10 ms per block keeps the reference close to the capture.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz in stereo, 10 ms is 480 frames of 8 bytes, or 3840 bytes.
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
    if (pa_stream_connect_record(m_stream, "@DEFAULT_MONITOR@", &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        const int status = pa_context_errno(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
        log("SpeakerTapCapture: pa_stream_connect_record failed status=%d", status);
        teardown();
        return false;
    }
    pa_stream_state_t streamState;
    while ((streamState = pa_stream_get_state(m_stream)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(streamState))
        pa_threaded_mainloop_wait(m_mainloop);
    if (streamState != PA_STREAM_READY) {
        const int status = pa_context_errno(m_context);
        pa_threaded_mainloop_unlock(m_mainloop);
        log("SpeakerTapCapture: pa_stream_connect_record failed status=%d", status);
        teardown();
        return false;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    // Blocks may reach the handler before this line, since the stream is already live when the
    // lock is released.
    m_isRunning = true;
    log("SpeakerTapCapture: started successfully");
    return true;
}

void SpeakerTapCapture::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_isRunning)
        return;
    m_isRunning = false;
    log("SpeakerTapCapture: stopping");
    teardown();
}

// Called with m_mutex held. Copes with a start that failed at any stage, since each pointer is
// null until its object exists and is null again afterwards.
void SpeakerTapCapture::teardown()
{
    if (m_mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        // The thread needs this lock to finish, so joining it while holding the lock would hang.
        pa_threaded_mainloop_unlock(m_mainloop);
        // Joins the I/O thread: no callback runs after this.
        pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
        m_mainloop = nullptr;
    }
}
