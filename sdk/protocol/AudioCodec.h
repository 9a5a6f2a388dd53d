#pragma once

#include "protocol/Message.h"

#include <QList>

namespace protocol {

// A channel's codec: the codec number and its parameter block as a list of
// integers in the SDK's field order, so that the block's shared bytes survive
// a change of codec (keys "codec" and "codecParams").
struct AudioCodec
{
    // Positions in params for Opus (codec 3).
    enum OpusParam {
        OpusSampleRate, OpusChannels, OpusApplication, OpusComplexity, OpusFec, OpusDtx,
        OpusBitrate, OpusVbr, OpusVbrConstraint, OpusTxInterval, OpusFrameSize, OpusParamCount
    };
    // Positions in params for Speex (codec 1) and Speex VBR (codec 2).
    enum SpeexParam { SpeexBandMode, SpeexQuality, SpeexTxInterval, SpeexStereoPlayback, SpeexParamCount };
    // A longer list is an invalid parameter.
    static constexpr qsizetype kMaxParams = 16;

    qint32 codec = 0;
    QList<qint64> params;

    // The parameter at a position, 0 when the list is shorter.
    qint64 param(qsizetype index) const { return index < params.size() ? params[index] : 0; }

    static AudioCodec opus(qint64 sampleRate, qint64 channels, qint64 application, qint64 bitrate,
                           qint64 txIntervalMSec = 40, qint64 frameSizeMSec = 40);

    void writeTo(Message &message) const;
    static AudioCodec readFrom(const Message &message);

    bool operator==(const AudioCodec &) const = default;
};

} // namespace protocol
