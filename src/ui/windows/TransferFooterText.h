#pragma once

#include "model/FileTransferProgress.h"

#include <QString>
#include <optional>

// The texts of the transfer footer of the channel-files window. Byte amounts
// and the remaining time follow the locale; the French words of the spoken
// line are fixed.
class TransferFooterText
{
public:
    // Whole percent, 0 for an unknown total, at most 100.
    static int percent(const FileTransferProgress &transfer);
    // Seconds left at the speed, known only while bytes are moving and remain.
    static std::optional<double> remainingSeconds(const FileTransferProgress &transfer, double bytesPerSecond);
    // "1h 5m", "3m 20s", "45s": at most two units; none for a negative time.
    static std::optional<QString> formatRemaining(double seconds);
    static QString bytes(qint64 count);

    // "Download : name"
    static QString nameLine(const FileTransferProgress &transfer);
    // "1.2 MB / 3.4 MB  ·  100 kB/s  ·  35 %  ·  20s"
    static QString statsLine(const FileTransferProgress &transfer, double bytesPerSecond);
    // The line the screen reader reads.
    static QString accessibleLine(const FileTransferProgress &transfer, double bytesPerSecond);
};
