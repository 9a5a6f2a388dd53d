/*
 * Holds the supported sample rates in one shared list, built on first use.
 */
#include "session/OpusCodecSettings.h"

const QList<qint32> &OpusCodecSettings::supportedSampleRates()
{
    static const QList<qint32> rates{8000, 12000, 16000, 24000, 48000};
    return rates;
}
