#pragma once

#include "SpeechEchoScene.h"

#include <cstdint>
#include <functional>
#include <vector>

// Runs a canceller over a SpeechEchoScene frame by frame and measures what it
// did: echo removed while the far end talks alone, the local talker kept
// during double talk, the delay it adds and its CPU time.
class EchoMeasurement
{
public:
    // One 10 ms frame: the far-end reference, the microphone, and the output.
    using Processor = std::function<void(const int16_t *farEnd, const int16_t *microphone, int16_t *output)>;

    struct Figures
    {
        double erleDb = 0;            // echo alone, after convergence
        double erleAfterDoubleTalkDb = 0; // echo alone again, after the double talk
        double nearKeptDb = 0;        // the local talker's level in the output during double talk, against its input
        double snrInDb = 0;           // local talker over echo and noise in the microphone during double talk
        double snrOutDb = 0;          // local talker over everything else in the output during double talk
        double nearAloneKeptDb = 0;   // the local talker's level when alone
        double nearAloneSnrDb = 0;    // and over everything else in the output (distortion and noise)
        double delayMs = 0;           // added between microphone and output
        double cpuMicrosecondsPerFrame = 0;
        std::vector<int16_t> output;
    };

    static Figures measure(const SpeechEchoScene &scene, const Processor &processor);

    // The part of output that is heard (the reference as the processor's steady
    // filtering left it), band by band in short tiles, so that the gains a
    // suppressor varies count as kept only as far as they keep the reference.
    // Energies over [begin, end); reference is that of original.
    struct Projection
    {
        double reference = 0; // energy of the original reference
        double kept = 0;      // energy of the reference as found in the output
        double rest = 0;      // energy of everything else in the output
    };
    static Projection project(const int16_t *output, const int16_t *heard, const int16_t *original, int begin, int end);
    // reference through the processor's linear, steady filtering (its high-pass
    // and phase), learnt from output over [begin, end).
    static std::vector<int16_t> steadilyFiltered(const int16_t *output, const std::vector<int16_t> &reference,
                                                 int begin, int end);
};
