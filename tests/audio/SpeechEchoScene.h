#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Two synthesised voices in a room at 48 kHz mono: the far end plays through a
// soft-clipping loudspeaker into a reverberant room and comes back into the
// microphone beside the local talker. The timeline has echo alone (first to
// let a canceller converge, then to measure it), double talk, echo alone again
// and the local talker alone.
class SpeechEchoScene
{
public:
    static constexpr int kRate = 48000;
    static constexpr int kFrame = kRate / 100;

    struct Stretch
    {
        int begin = 0; // samples
        int end = 0;
    };

    struct Layout
    {
        double convergeSeconds = 5;
        double echoSeconds = 5;       // echo alone, measured
        double doubleTalkSeconds = 6; // both talk
        double echoAfterSeconds = 5;  // echo alone again, measured
        double nearOnlySeconds = 4;   // the local talker alone
        double bulkDelayMs = 30;      // playback and capture buffering plus the direct path
        double rt60Seconds = 0.3;     // the room's reverberation time
        double loudspeakerDrive = 2.0; // tanh soft clipping; 0 for a clean loudspeaker
        double inputSnrDb = 4.0;      // local talker over echo in the microphone during double talk
        double noiseDbfs = -70;       // the microphone's own noise
    };

    // Speech of espeak-ng resampled to 48 kHz; none without espeak-ng.
    static std::optional<std::vector<int16_t>> speak(const QString &text, const QString &voice, int wordsPerMinute,
                                                     int pitch);
    static bool speechAvailable();

    // None when speech cannot be synthesised.
    static std::optional<SpeechEchoScene> make(const Layout &layout);
    static std::optional<SpeechEchoScene> make() { return make(Layout{}); }

    int frames() const { return int(farEnd.size()) / kFrame; }

    Stretch echoAlone;
    Stretch doubleTalk;
    Stretch echoAfterDoubleTalk;
    Stretch nearOnly;

    std::vector<int16_t> farEnd;     // what the system plays: the canceller's reference
    std::vector<int16_t> echo;       // the far end as the microphone hears it
    std::vector<int16_t> nearEnd;    // the local talker as the microphone hears it
    std::vector<int16_t> microphone; // echo + local talker + noise

private:
    SpeechEchoScene() = default;
};
