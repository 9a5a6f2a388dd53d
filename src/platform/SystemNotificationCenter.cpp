/*
 * Sends notifications over the session bus, holding them back until it is known whether the server
 * reads markup in bodies. post() sends at once when that is known; otherwise it queues the
 * notification and starts the question, unless one is already under way. The reply settles
 * m_serverReadsMarkup and passes the waiting notifications to send(), whose own reply ends in
 * posted().
 */
#include "platform/SystemNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
}

SystemNotificationCenter::SystemNotificationCenter(const QString &applicationName, QObject *parent)
    : QObject(parent), m_applicationName(applicationName)
{
}

void SystemNotificationCenter::requestAuthorization()
{
    if (!m_serverReadsMarkup && !m_askingCapabilities)
        askCapabilities();
}

QString SystemNotificationCenter::bodyText(const QString &body, bool serverReadsMarkup)
{
    // For a server that reads markup, "salt & oil" is sent as "salt &amp; oil", which it shows as
    // "salt & oil".
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

void SystemNotificationCenter::post(const QString &title, const QString &body, const QString &identifier)
{
    const Pending notification{title, body, identifier};
    if (m_serverReadsMarkup) {
        send(notification);
        return;
    }
    // Whether to escape depends on the server: ask it first, then send.
    m_waiting.append(notification);
    if (!m_askingCapabilities)
        askCapabilities();
}

void SystemNotificationCenter::askCapabilities()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_serverReadsMarkup = false;
        m_waiting.clear();
        return;
    }
    m_askingCapabilities = true;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                             QStringLiteral("GetCapabilities"));
    // The watcher belongs to this object, so a reply arriving after its destruction calls nothing.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        // Deleted later, because the watcher is still emitting the signal that led here.
        finished->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *finished;
        // On an error m_serverReadsMarkup keeps no value, which is what makes the next post() ask
        // again.
        if (reply.isError()) {
            // No server now: try again with the next notification.
            for (const Pending &notification : std::as_const(m_waiting))
                emit posted(notification.identifier, 0);
            m_waiting.clear();
            return;
        }
        // Must be set before the loop below, since send() reads it to decide on escaping.
        m_serverReadsMarkup = reply.value().contains(QStringLiteral("body-markup"));
        const QList<Pending> waiting = std::exchange(m_waiting, {});
        for (const Pending &notification : waiting)
            send(notification);
    });
}

void SystemNotificationCenter::send(const Pending &notification)
{
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quillmere"));
    // The desktop's own sound for a new message.
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    hints.insert(QStringLiteral("x-quillmere-identifier"), notification.identifier);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The argument types must match the Notify signature, hence uint(0) and qint32(-1). The 0
    // replaces no earlier notification, the empty string names no icon, the empty list offers no
    // actions, and -1 leaves the display time to the server.
    call << m_applicationName << uint(0) << QString() << notification.title
         << bodyText(notification.body, m_serverReadsMarkup.value_or(false)) << QStringList() << hints
         << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // Copied for the reply handler, which runs after the referenced notification may be gone.
    const QString identifier = notification.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        // 0 can stand for a refusal because a server does not give it as an id.
        emit posted(identifier, reply.isError() ? 0 : reply.value());
    });
}
