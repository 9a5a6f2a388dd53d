// Echo cancellation on speech: two espeak-ng voices, the far end through a
// soft-clipping loudspeaker and a reverberant room. Our canceller (AEC3 with
// noise suppression) against libspeexdsp's canceller with its preprocessor,
// in the same run: echo removed, the local talker kept in double talk, delay
// added and CPU per 10 ms frame, then the trade-off of the tunings tried.
//
//   audio_echo_speech_benchmark [--repeat N] [--no-sweep]
#include "audio/EchoCanceller.h"

#include "audio/EchoMeasurement.h"
#include "audio/SpeechEchoScene.h"

#include <QCoreApplication>


#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Taken from the scene, so that the processors are created for the same rate and the same
// 480-sample frames as the signals they are given.
constexpr int kRate = SpeechEchoScene::kRate;
constexpr int kFrame = SpeechEchoScene::kFrame;

// Holds a way to make a processor rather than a processor, because a canceller adapts as it runs.
// Calling make for each measurement starts it with no knowledge of the room.
struct Candidate
{
    std::string name;
    std::function<EchoMeasurement::Processor()> make;
};

// libspeexdsp as its best-known users run it: a 100 ms filter, then the
// preprocessor's residual echo and noise suppression.
EchoMeasurement::Processor speexProcessor()
{
    struct State
    {
        SpeexEchoState *echo = nullptr;
        SpeexPreprocessState *preprocess = nullptr;
        // The preprocessor is given a pointer to the echo state, so it goes first and never
        // outlives what it points to.
        ~State()
        {
            speex_preprocess_state_destroy(preprocess);
            speex_echo_state_destroy(echo);
        }
    };
    // Shared ownership, because std::function copies its callable. The Speex states live until the
    // last copy of the returned processor is gone.
    auto state = std::make_shared<State>();
    // 48000 / 10 = 4800 samples of filter, ten frames long.
    state->echo = speex_echo_state_init(kFrame, kRate / 10);
    int rate = kRate;
    // The init call above takes no sampling rate, so the echo state has to be told separately.
    speex_echo_ctl(state->echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    state->preprocess = speex_preprocess_state_init(kFrame, kRate);
    // This link lets the preprocessor ask the canceller for its estimate of the remaining echo.
    // Without it, only noise would be suppressed.
    speex_preprocess_ctl(state->preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, state->echo);
    int on = 1;
    speex_preprocess_ctl(state->preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on);
    return [state](const int16_t *far, const int16_t *mic, int16_t *out) {
        // Speex takes the microphone before the loudspeaker signal, the reverse of this lambda's
        // own order. The preprocessor then works in place on the result, so the two calls cannot
        // change places.
        speex_echo_cancellation(state->echo, mic, far, out);
        speex_preprocess_run(state->preprocess, out);
    };
}

// Returns an empty function when the canceller cannot be created, which run() turns into a "could
// not be created" row. Otherwise the lambda shares ownership of the canceller, for the same
// copying reason as with Speex.
EchoMeasurement::Processor ourProcessor(const WebRtcAecTuning &tuning)
{
    std::shared_ptr<EchoCanceller> canceller = EchoCanceller::create({kRate, 1}, tuning);
    if (!canceller)
        return {};
    return [canceller](const int16_t *far, const int16_t *mic, int16_t *out) {
        // The reference goes in before the capture frame of the same moment, so the canceller
        // knows what was played when it looks for the echo.
        canceller->feedReference(far, kFrame, 1, kRate);
        const std::vector<int16_t> processed = canceller->processCapture(mic, kFrame);
        // Only a full frame is copied. With a result of another size, out keeps whatever the
        // caller had in it.
        if (processed.size() == size_t(kFrame))
            std::memcpy(out, processed.data(), sizeof(int16_t) * kFrame);
    };
}

// Starts from the library's tuning, not the shipped one, and applies the change at once. The
// candidate keeps its own copy of the finished tuning, so change may refer to variables that are
// gone by the time the processor is made.
Candidate tuned(std::string name, const std::function<void(WebRtcAecTuning &)> &change)
{
    WebRtcAecTuning tuning = webrtc_aec_library_tuning();
    change(tuning);
    return {std::move(name), [tuning] { return ourProcessor(tuning); }};
}

// Every figure of one processor, CPU as the least of the repeats (the machine
// is shared; the least is the one least disturbed).
EchoMeasurement::Figures run(const SpeechEchoScene &scene, const Candidate &candidate, int repeat)
{
    EchoMeasurement::Figures best;
    for (int i = 0; i < repeat; ++i) {
        const EchoMeasurement::Processor processor = candidate.make();
        if (!processor) {
            // A negative time marks a processor that could not be made; printRow() tests for it
            // before it prints any figures.
            best.cpuMicrosecondsPerFrame = -1;
            return best;
        }
        EchoMeasurement::Figures figures = EchoMeasurement::measure(scene, processor);
        // Drops the recorded signal before the figures are copied and kept, since the tables need
        // only the numbers.
        figures.output.clear();
        // The whole set is taken from the fastest repeat, so the figures in a row belong to the
        // same run. The first repeat is always taken, because best holds no measurement yet.
        if (i == 0 || figures.cpuMicrosecondsPerFrame < best.cpuMicrosecondsPerFrame)
            best = figures;
    }
    return best;
}

// Two heading lines, names and then units, in the same column widths as printRow(); a width
// changed in one must be changed in the other.
void printHeader()
{
    std::printf("%-34s %8s %9s %9s %8s %9s %8s %7s\n", "processor", "ERLE", "ERLE-DT", "near", "SNR", "near",
                "delay", "CPU");
    std::printf("%-34s %8s %9s %9s %8s %9s %8s %7s\n", "", "dB", "after dB", "kept dB", "out dB", "alone dB", "ms",
                "us/10ms");
}

// The last number, after the CPU time, is the signal-to-noise ratio of the local talker alone.
void printRow(const std::string &name, const EchoMeasurement::Figures &f)
{
    if (f.cpuMicrosecondsPerFrame < 0) {
        std::printf("%-34s could not be created\n", name.c_str());
        return;
    }
    std::printf("%-34s %8.1f %9.1f %9.1f %8.1f %9.1f %8.1f %7.0f  %5.1f\n", name.c_str(), f.erleDb, f.erleAfterDoubleTalkDb,
                f.nearKeptDb, f.snrOutDb, f.nearAloneKeptDb, f.delayMs, f.cpuMicrosecondsPerFrame, f.nearAloneSnrDb);
}

// Each step keeps the one before unless it says otherwise; the shipped
// tuning is the last.
std::vector<Candidate> sweep()
{
    using T = WebRtcAecTuning;
    // Lengths are counted in AEC3 blocks of 4 ms, so 40 blocks cover 160 ms of echo and the
    // library's 13 cover 52 ms.
    const auto filters = [](T &t, int refined, int coarse) {
        t.refinedFilterBlocks = refined;
        t.coarseFilterBlocks = coarse;
    };
    // The limits are power ratios, not decibels: 32 is 10 * log10(32), about 15 dB, and 100 is 20
    // dB.
    const auto erle = [](T &t, float low, float high) {
        t.maxErleLowBands = low;
        t.maxErleHighBands = high;
    };
    // The helpers from here on build on each other: open sets filters, ERLE limits and near-end
    // masks, recover adds the near-end gain recovery, and tail adds a shorter echo tail. A change
    // to one carries through to every row that uses a later one.
    const auto open = [&](T &t) {
        filters(t, 40, 40);
        erle(t, 32, 32);
        t.nearendTuning.lowBands = t.nearendTuning.highBands = {2.0f, 3.0f, 0.3f};
    };
    const auto recover = [&](T &t, float factor) {
        open(t);
        t.nearendTuning.maxIncreaseFactor = factor;
    };
    // Fixes the recovery factor at 8, the larger of the two values tried above it in the table.
    const auto tail = [&](T &t) {
        recover(t, 8);
        t.echoTailNormal = t.echoTailNearend = 0.3f;
    };
    // The rows capture the helpers by reference, which is sound because tuned() runs each change
    // before this function returns.
    return {
        tuned("library defaults (13 blocks)", [](T &) {}),
        tuned("  without noise suppression", [](T &t) { t.noiseSuppression = 0; }),
        tuned("  noise estimate on linear output", [](T &t) { t.noiseAnalysisOnLinearOutput = 1; }),
        tuned("  near-end detection eager", [](T &t) {
            // Lowers the bar for deciding that the local talker is speaking, with everything else
            // left at the library's values.
            t.nearendEnrThreshold = 1;
            t.nearendSnrThreshold = 3;
            t.nearendTriggerBlocks = 4;
        }),
        tuned("filters 40 blocks", [&](T &t) { filters(t, 40, 40); }),
        tuned("  + near-end masks .3/.6 (high)", [&](T &t) {
            // Built on the filters alone, not on open, so the low bands keep the library's masks.
            filters(t, 40, 40);
            t.nearendTuning.highBands = {0.3f, 0.6f, 0.3f};
        }),
        tuned("  + ERLE max 15 dB", [&](T &t) {
            filters(t, 40, 40);
            erle(t, 32, 32);
        }),
        tuned("  + ERLE max 20 dB", [&](T &t) {
            filters(t, 40, 40);
            erle(t, 100, 100);
        }),
        tuned("  + ERLE 15 dB, near-end masks 2/3", open),
        tuned("  + gain recovery x4", [&](T &t) { recover(t, 4); }),
        tuned("  + gain recovery x8", [&](T &t) { recover(t, 8); }),
        tuned("  + echo tail .3", tail),
        tuned("  + echo tail .1", [&](T &t) {
            tail(t);
            t.echoTailNormal = t.echoTailNearend = 0.1f;
        }),
        tuned("  + normal gain recovery x8", [&](T &t) {
            // This changes normalTuning, while the recovery steps above change nearendTuning.
            tail(t);
            t.normalTuning.maxIncreaseFactor = 8;
        }),
        tuned("  + without noise suppression", [&](T &t) {
            // Starts again from tail, so the normal gain recovery of the row above is not part of
            // it.
            tail(t);
            t.noiseSuppression = 0;
        }),
        tuned("  filters 60 blocks", [&](T &t) {
            // tail sets 40 blocks itself, so the longer filters must come after it or they would
            // be overwritten.
            tail(t);
            filters(t, 60, 60);
        }),
        tuned("  filters 60/40 blocks", [&](T &t) {
            tail(t);
            filters(t, 60, 40);
        }),
        tuned("  + near-end masks .3/.6 (high)", [&](T &t) {
            tail(t);
            filters(t, 60, 40);
            // Replaces only the high-band masks; the low bands keep 2 and 3 from open.
            t.nearendTuning.highBands = {0.3f, 0.6f, 0.3f};
        }),
        {"shipped", [] { return ourProcessor(webrtc_aec_shipped_tuning()); }},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int repeat = 3;
    bool doSweep = true;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and is raised to 1, so there is at least one
        // measurement. A --repeat with no value after it is ignored, as are unknown arguments.
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-sweep") == 0)
            doSweep = false;
    }
    // A missing synthesiser counts as a skip with exit code 0, so a machine without espeak-ng does
    // not report a failure.
    if (!SpeechEchoScene::speechAvailable()) {
        std::printf("SKIPPED: espeak-ng is not installed\n");
        return 0;
    }
    const std::optional<SpeechEchoScene> scene = SpeechEchoScene::make();
    if (!scene) {
        std::printf("SKIPPED: espeak-ng could not synthesise the voices\n");
        return 0;
    }
    // Stretches are stored in samples; dividing by the rate as a double keeps the fraction of a
    // second.
    std::printf("Scene: %.1f s at %d Hz; echo alone %.1f-%.1f s and %.1f-%.1f s, double talk %.1f-%.1f s, "
                "local talker alone %.1f-%.1f s\n\n",
                double(scene->farEnd.size()) / kRate, kRate, scene->echoAlone.begin / double(kRate),
                scene->echoAlone.end / double(kRate), scene->echoAfterDoubleTalk.begin / double(kRate),
                scene->echoAfterDoubleTalk.end / double(kRate), scene->doubleTalk.begin / double(kRate),
                scene->doubleTalk.end / double(kRate), scene->nearOnly.begin / double(kRate),
                scene->nearOnly.end / double(kRate));

    const Candidate speex{"speexdsp 100 ms + preprocessor", speexProcessor};
    const Candidate ours{"ours (shipped tuning)", [] { return ourProcessor(webrtc_aec_shipped_tuning()); }};
    // Both are measured on the same scene with the same number of repeats, so the differences
    // printed below come from the processors and not from the input.
    const EchoMeasurement::Figures speexFigures = run(*scene, speex, repeat);
    const EchoMeasurement::Figures ourFigures = run(*scene, ours, repeat);
    printHeader();
    printRow(speex.name, speexFigures);
    printRow(ours.name, ourFigures);
    std::printf("\nSNR of the local talker in the microphone during double talk: %.1f dB\n", speexFigures.snrInDb);
    std::printf("\nOurs against speexdsp:\n");
    std::printf("  ERLE, echo alone:          %+.1f dB (%.1f against %.1f)\n", ourFigures.erleDb - speexFigures.erleDb,
                ourFigures.erleDb, speexFigures.erleDb);
    std::printf("  ERLE after double talk:    %+.1f dB\n", ourFigures.erleAfterDoubleTalkDb - speexFigures.erleAfterDoubleTalkDb);
    std::printf("  local talker kept:         %+.1f dB (%.1f against %.1f)\n",
                ourFigures.nearKeptDb - speexFigures.nearKeptDb, ourFigures.nearKeptDb, speexFigures.nearKeptDb);
    std::printf("  its SNR in the output:     %+.1f dB (%.1f against %.1f)\n", ourFigures.snrOutDb - speexFigures.snrOutDb,
                ourFigures.snrOutDb, speexFigures.snrOutDb);
    std::printf("  delay added:               %.1f ms against %.1f ms\n", ourFigures.delayMs, speexFigures.delayMs);
    // The lower bound keeps the division defined if the measured time is zero.
    std::printf("  CPU per 10 ms frame:       %.2f x (%.0f us against %.0f us)\n",
                ourFigures.cpuMicrosecondsPerFrame / std::max(speexFigures.cpuMicrosecondsPerFrame, 1e-9),
                ourFigures.cpuMicrosecondsPerFrame, speexFigures.cpuMicrosecondsPerFrame);
    // Both echo stretches have to reach 30 dB, hence the smaller of the two: 35 dB before and 28
    // dB after double talk is not met. The outcome is only printed and does not change the exit
    // code.
    const bool met = ourFigures.nearKeptDb >= -3 && ourFigures.snrOutDb >= speexFigures.snrOutDb
                     && std::min(ourFigures.erleDb, ourFigures.erleAfterDoubleTalkDb) >= 30;
    std::printf("  aim (talker within 3 dB, SNR at least speexdsp's, ERLE >= 30 dB): %s\n", met ? "met" : "NOT met");

    if (doSweep) {
        std::printf("\nTrade-off of the tunings tried (ERLE against the local talker kept):\n");
        printHeader();
        // One repeat per tuning, so these CPU times are more exposed to other load than the two
        // rows above, while the sweep stays shorter.
        for (const Candidate &candidate : sweep())
            printRow(candidate.name, run(*scene, candidate, 1));
    }
    return 0;
}
