#pragma once

#include <QList>
#include <QtGlobal>

// The Opus settings a user chooses for a channel.
struct OpusCodecSettings
{
    // 1 mono, 2 stereo.
    qint32 channels = 1;
    // Hz.
    qint32 sampleRate = 48000;
    // Bits per second.
    qint32 bitrate = 64000;
    // The SDK's application code: 2048 voice over IP, 2049 music.
    qint32 application = 2048;

    bool operator==(const OpusCodecSettings &) const = default;

    // 8000, 12000, 16000, 24000, 48000, in this order.
    static const QList<qint32> &supportedSampleRates();
};
