/*
 * Makes one blocking call on the session bus and converts the answer to seconds; a failure at any
 * step gives 0.
 */
#include "platform/SystemIdleTime.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace SystemIdleTime {

double seconds()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusInterface screenSaver(QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!screenSaver.isValid())
        return 0;
    // Milliseconds; a short timeout keeps a hung service from stalling the caller.
    screenSaver.setTimeout(1000);
    const QDBusReply<uint> reply = screenSaver.call(QStringLiteral("GetSessionIdleTime"));
    // Covers an error, a timeout and an answer that is not an unsigned integer.
    if (!reply.isValid())
        return 0;
    // Divided as a double to keep the fraction: 2500 becomes 2.5.
    return reply.value() / 1000.0;
}

} // namespace SystemIdleTime
