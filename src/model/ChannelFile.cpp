/*
 * Formats a byte count in steps of 1024, one decimal above bytes: 1536 gives "1.5 Ko", and 1048575
 * still rounds to "1024.0 Ko".
 */
#include "model/ChannelFile.h"

QString ChannelFile::formattedSize() const
{
    constexpr qint64 kibi = 1024;
    constexpr qint64 mebi = 1024 * 1024;
    if (size < kibi)
        return QString::number(size) + QStringLiteral(" o");
    if (size < mebi)
        return QString::number(static_cast<double>(size) / kibi, 'f', 1) + QStringLiteral(" Ko");
    return QString::number(static_cast<double>(size) / mebi, 'f', 1) + QStringLiteral(" Mo");
}
