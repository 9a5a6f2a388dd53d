/*
 * Turns a transfer's progress and a speed into the texts of a footer: a name line, a line of
 * figures and a single sentence-like line for accessibility. Nothing is stored between calls; the
 * result depends on the arguments, the translations and the locale. Both long lines build on
 * percent, remainingSeconds and formatRemaining, and leave the remaining time out when either of
 * the last two has no answer.
 */
#include "ui/windows/TransferFooterText.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

int TransferFooterText::percent(const FileTransferProgress &transfer)
{
    // Also keeps a total of zero out of the division below.
    if (transfer.total < 1)
        return 0;
    // Integer division rounds down, so 999 of 1000 bytes is 99 and 100 waits for the last byte;
    // 1500 of 1000 would be 150 and is held at 100.
    const qint64 value = transfer.transferred * 100 / transfer.total;
    return int(std::clamp<qint64>(value, 0, 100));
}

std::optional<double> TransferFooterText::remainingSeconds(const FileTransferProgress &transfer,
                                                           double bytesPerSecond)
{
    // A stalled or finished transfer has no estimate. Otherwise 3000 of 5000 bytes at 500 per
    // second leaves 4 seconds.
    if (bytesPerSecond <= 0 || transfer.transferred >= transfer.total)
        return std::nullopt;
    return double(transfer.total - transfer.transferred) / bytesPerSecond;
}

std::optional<QString> TransferFooterText::formatRemaining(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    // Rounded before the unit is chosen, so 59.6 reads as 1 minute and not as 60 seconds. From an
    // hour up the seconds are dropped: 3725 gives 1 hour and 2 minutes.
    const qint64 whole = qint64(std::llround(seconds));
    if (whole >= 3600) {
        const qint64 hours = whole / 3600;
        const qint64 minutes = (whole % 3600) / 60;
        if (minutes == 0)
            return qtTrId("files.transfer.remaining.hours").arg(QString::number(hours));
        return qtTrId("files.transfer.remaining.hoursMinutes").arg(QString::number(hours), QString::number(minutes));
    }
    if (whole >= 60) {
        const qint64 minutes = whole / 60;
        const qint64 secs = whole % 60;
        if (secs == 0)
            return qtTrId("files.transfer.remaining.minutes").arg(QString::number(minutes));
        return qtTrId("files.transfer.remaining.minutesSeconds").arg(QString::number(minutes), QString::number(secs));
    }
    return qtTrId("files.transfer.remaining.seconds").arg(QString::number(whole));
}

QString TransferFooterText::bytes(qint64 count)
{
    // SI units step by 1000, not 1024, so 1500000 shows as 1.5 megabytes, written the locale's
    // way. A negative count shows as zero.
    return QLocale().formattedDataSize(qMax<qint64>(0, count), 1, QLocale::DataSizeSIFormat);
}

QString TransferFooterText::nameLine(const FileTransferProgress &transfer)
{
    const QString direction =
        transfer.isDownload ? qtTrId("files.transfer.footer.download") : qtTrId("files.transfer.footer.upload");
    return direction + QStringLiteral(" : ") + transfer.fileName;
}

QString TransferFooterText::statsLine(const FileTransferProgress &transfer, double bytesPerSecond)
{
    const QString separator = QStringLiteral("  ·  ");
    QString text = bytes(transfer.transferred) + QStringLiteral(" / ") + bytes(transfer.total) + separator
        + bytes(qint64(bytesPerSecond)) + QStringLiteral("/s") + separator + QString::number(percent(transfer))
        + QStringLiteral(" %");
    if (const auto seconds = remainingSeconds(transfer, bytesPerSecond))
        if (const std::optional<QString> remaining = formatRemaining(*seconds))
            text += separator + *remaining;
    return text;
}

QString TransferFooterText::accessibleLine(const FileTransferProgress &transfer, double bytesPerSecond)
{
    QString text = nameLine(transfer) + QStringLiteral(", ") + QString::number(percent(transfer))
        + QStringLiteral(" %, ") + bytes(transfer.transferred) + QStringLiteral(" sur ") + bytes(transfer.total)
        + QStringLiteral(", ") + bytes(qint64(bytesPerSecond)) + QStringLiteral(" par seconde");
    if (const auto seconds = remainingSeconds(transfer, bytesPerSecond))
        if (const std::optional<QString> remaining = formatRemaining(*seconds))
            text += QStringLiteral(", ") + *remaining + QStringLiteral(" restantes");
    return text;
}
