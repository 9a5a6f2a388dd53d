/*
 * Turns a ban's type bits into words in a fixed order, whatever the bits' values: 0x5 gives user
 * name, then channel.
 */
#include "session/BannedUserProperties.h"

#include <QCoreApplication>
#include <QStringList>

QString BannedUserProperties::displayBanType() const
{
    QStringList words;
    if (banTypes & 0x2)
        words.append(qtTrId("bans.type.ip"));
    if (banTypes & 0x4)
        words.append(qtTrId("bans.type.username"));
    if (banTypes & 0x1)
        words.append(qtTrId("bans.type.channel"));
    return words.join(QStringLiteral(", "));
}
