/*
 * Derives a speed from running byte counts: a new transferID starts a baseline at speed 0, and
 * later samples change the speed only when 750 ms have passed.
 */
#include "ui/windows/TransferSpeedMeter.h"

double TransferSpeedMeter::sample(qint32 transferID, qint64 transferred, qint64 nowMs)
{
    if (transferID != m_transferID) {
        m_transferID = transferID;
        m_sampleTransferred = transferred;
        m_sampleMs = nowMs;
        m_bytesPerSecond = 0;
        return m_bytesPerSecond;
    }
    const qint64 elapsedMs = nowMs - m_sampleMs;
    if (elapsedMs >= 750) {
        // 300,000 more bytes over 1500 ms give 200,000 bytes per second.
        m_bytesPerSecond = double(transferred - m_sampleTransferred) * 1000.0 / double(elapsedMs);
        m_sampleTransferred = transferred;
        m_sampleMs = nowMs;
    }
    return m_bytesPerSecond;
}

void TransferSpeedMeter::reset()
{
    m_transferID = 0;
    m_bytesPerSecond = 0;
}
