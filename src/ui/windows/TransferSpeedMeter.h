#pragma once

#include <QtGlobal>

// The speed of the transfer shown in the footer, measured over spans of at
// least 0.75 s and started again whenever another transfer comes.
class TransferSpeedMeter
{
public:
    // The speed in bytes per second after this sample; nowMs is monotonic.
    double sample(qint32 transferID, qint64 transferred, qint64 nowMs);
    void reset();
    qint32 transferID() const { return m_transferID; }
    double bytesPerSecond() const { return m_bytesPerSecond; }

private:
    qint32 m_transferID = 0;
    qint64 m_sampleTransferred = 0;
    qint64 m_sampleMs = 0;
    double m_bytesPerSecond = 0;
};
