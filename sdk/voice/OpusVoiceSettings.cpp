/*
 * Decides which Opus parameter blocks can be coded and how long their frames are.
 * validationError() reports the first rule broken, taking the frame length from
 * effectiveFrameMSec() and testing it with isValidFrame(). The rate and frame checks are static,
 * so decoding uses the same rules without a settings block.
 */
#include "voice/OpusVoiceSettings.h"

#include <array>

namespace voice {

int OpusVoiceSettings::effectiveFrameMSec() const
{
    if (frameSizeMSec > 0)
        return frameSizeMSec;
    return txIntervalMSec > 0 ? txIntervalMSec : 20;
}

bool OpusVoiceSettings::isValidSampleRate(int rate)
{
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

bool OpusVoiceSettings::isValidFrame(int rate, int frameSamples)
{
    if (!isValidSampleRate(rate) || frameSamples <= 0)
        return false;
    // Durations in units of 2.5 ms: 2.5, 5, 10, 20, 40, 60, 80, 100, 120 ms.
    static constexpr std::array<int, 9> kUnits{1, 2, 4, 8, 16, 24, 32, 40, 48};
    // Samples in 2.5 ms, exact at each valid rate: 20 at 8000 Hz, 120 at 48000 Hz. There 960
    // samples are 8 units and pass, while 1440 are 12 units (30 ms) and do not.
    const int unitSamples = rate / 400;
    if (frameSamples % unitSamples != 0)
        return false;
    const int units = frameSamples / unitSamples;
    for (int allowed : kUnits)
        if (units == allowed)
            return true;
    return false;
}

std::optional<QString> OpusVoiceSettings::validationError() const
{
    if (!isValidSampleRate(sampleRate))
        return QStringLiteral("Opus sample rate %1 Hz is not one of 8000, 12000, 16000, 24000, 48000").arg(sampleRate);
    if (channels != 1 && channels != 2)
        return QStringLiteral("Opus channel count %1 is neither 1 nor 2").arg(channels);
    if (application != kApplicationVoip && application != kApplicationAudio)
        return QStringLiteral("Opus application %1 is neither 2048 (voice) nor 2049 (music)").arg(application);
    if (complexity < 0 || complexity > 10)
        return QStringLiteral("Opus complexity %1 is outside 0 to 10").arg(complexity);
    if (bitrate < 6000 || bitrate > 510000)
        return QStringLiteral("Opus bit rate %1 bit/s is outside 6000 to 510000").arg(bitrate);
    const int ms = effectiveFrameMSec();
    // The limit comes first so that a huge length cannot overflow the product. Valid rates are
    // whole kHz, so the division loses nothing: 48 × 40 is 1920.
    if (ms > 120 || !isValidFrame(sampleRate, sampleRate / 1000 * ms))
        return QStringLiteral("Opus frame size %1 ms is not one of 5, 10, 20, 40, 60, 80, 100, 120").arg(ms);
    return std::nullopt;
}

} // namespace voice
