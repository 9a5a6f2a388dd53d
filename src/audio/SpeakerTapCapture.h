#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Records what the system plays on its default output (the monitor of the
// default sink, "@DEFAULT_MONITOR@") and hands it on as interleaved 16-bit
// blocks: the far-end reference of the echo canceller. The callback runs on
// the sound server's I/O thread.
class SpeakerTapCapture
{
public:
    using AudioDataHandler = std::function<void(const int16_t *samples, int frames, int channels, int sampleRate)>;

    // channels: the count the monitor is opened with (the canceller's).
    explicit SpeakerTapCapture(AudioDataHandler onAudioData, int channels = 2);
    ~SpeakerTapCapture();

    SpeakerTapCapture(const SpeakerTapCapture &) = delete;
    SpeakerTapCapture &operator=(const SpeakerTapCapture &) = delete;

    // True when capture runs (also when it already did); false after any
    // failure, with everything undone.
    bool start();
    // When it returns, the callback is not running and will not run again.
    void stop();
    bool isRunning() const;

    int capturedSampleRate() const { return m_capturedSampleRate; }
    int capturedChannels() const { return m_capturedChannels; }

    // Float to 16-bit at a scale of 32767 on both sides, truncated.
    static int16_t toInt16(float sample);

private:
    static void contextStateCallback(pa_context *context, void *userdata);
    static void streamStateCallback(pa_stream *stream, void *userdata);
    static void streamReadCallback(pa_stream *stream, size_t length, void *userdata);
    void handleRead(pa_stream *stream);
    void teardown();

    const AudioDataHandler m_onAudioData;
    const int m_requestedChannels;
    mutable std::mutex m_mutex; // start/stop against each other and isRunning()
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_isRunning = false;
    int m_capturedSampleRate = 0;
    int m_capturedChannels = 0;
    std::vector<int16_t> m_int16Buffer; // I/O thread only while running
};
