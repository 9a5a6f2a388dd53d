/*
 * Fills and checks the SDK's codec block for a channel. Creation starts from a zeroed block, an
 * update from a copy of the current one, falling back to creation when that is not Opus. Neither
 * checks the values it writes, so validationError has to be called on the finished block.
 */
#include "session/ChannelCodecEditor.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <iterator>

AudioCodec ChannelCodecEditor::forCreation(const OpusCodecSettings &settings)
{
    AudioCodec codec;
    // Zeroes the whole block, so that bytes outside the Opus fields set below hold no leftovers
    // from the stack.
    std::memset(static_cast<void *>(&codec), 0, sizeof codec);
    codec.nCodec = OPUS_CODEC;
    OpusCodec &opus = codec.opus;
    opus.nSampleRate = settings.sampleRate;
    opus.nChannels = settings.channels;
    opus.nApplication = settings.application;
    opus.nComplexity = 10;
    opus.bFEC = TRUE;
    opus.bDTX = FALSE;
    opus.nBitRate = settings.bitrate;
    opus.bVBR = TRUE;
    opus.bVBRConstraint = FALSE;
    opus.nTxIntervalMSec = 40;
    opus.nFrameSizeMSec = 40;
    return codec;
}

AudioCodec ChannelCodecEditor::forUpdate(const AudioCodec &current, const OpusCodecSettings &settings)
{
    if (current.nCodec != OPUS_CODEC)
        return forCreation(settings);
    AudioCodec codec = current;
    codec.opus.nSampleRate = settings.sampleRate;
    codec.opus.nChannels = settings.channels;
    codec.opus.nApplication = settings.application;
    codec.opus.nBitRate = settings.bitrate;
    return codec;
}

bool ChannelCodecEditor::isValidFrameSize(qint32 milliseconds)
{
    // 2.5 ms cannot be written in whole milliseconds.
    static constexpr qint32 sizes[] = {5, 10, 20, 40, 60, 80, 100, 120};
    return std::find(std::begin(sizes), std::end(sizes), milliseconds) != std::end(sizes);
}

std::optional<QString> ChannelCodecEditor::validationError(const AudioCodec &codec)
{
    // The opus member means something only under this codec number, so the test must come before
    // any read of it.
    if (codec.nCodec != OPUS_CODEC)
        return std::nullopt;
    const OpusCodec &opus = codec.opus;
    // The checks stop at the first failure: 48000 Hz with 3 channels and a 30 ms frame names only
    // the channel count.
    if (!OpusCodecSettings::supportedSampleRates().contains(opus.nSampleRate))
        return qtTrId("connectedServer.channel.error.opusSampleRate").arg(opus.nSampleRate);
    if (opus.nChannels != 1 && opus.nChannels != 2)
        return qtTrId("connectedServer.channel.error.opusChannels").arg(opus.nChannels);
    if (!isValidFrameSize(opus.nFrameSizeMSec))
        return qtTrId("connectedServer.channel.error.opusFrameSize").arg(opus.nFrameSizeMSec);
    return std::nullopt;
}
