/*
 * Builds Opus settings and carries a codec through a message as a number and a raw parameter list.
 */
#include "protocol/AudioCodec.h"

#include "protocol/Protocol.h"

namespace protocol {

AudioCodec AudioCodec::opus(qint64 sampleRate, qint64 channels, qint64 application, qint64 bitrate,
                            qint64 txIntervalMSec, qint64 frameSizeMSec)
{
    AudioCodec c;
    c.codec = Codec::Opus;
    // The order must match OpusParam: 10 lands in OpusComplexity, 1 in OpusFec, 0 in OpusDtx, and
    // after bitrate 1 in OpusVbr, 0 in OpusVbrConstraint.
    c.params = {sampleRate, channels, application, 10, 1, 0, bitrate, 1, 0, txIntervalMSec, frameSizeMSec};
    return c;
}

void AudioCodec::writeTo(Message &message) const
{
    message.setInteger("codec", codec);
    message.setIntegers("codecParams", params);
}

AudioCodec AudioCodec::readFrom(const Message &message)
{
    AudioCodec c;
    c.codec = qint32(message.integer("codec"));
    c.params = message.integers("codecParams");
    return c;
}

} // namespace protocol
