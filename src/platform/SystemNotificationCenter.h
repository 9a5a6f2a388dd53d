#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// Desktop notifications through the notification server of the session bus
// (org.freedesktop.Notifications). Every call returns at once; the bus is
// asked asynchronously. Without a notification server nothing is shown and
// nothing is reported, as with a refused permission. Main thread only.
class SystemNotificationCenter : public QObject
{
    Q_OBJECT
public:
    explicit SystemNotificationCenter(const QString &applicationName, QObject *parent = nullptr);

    // Learns what the server can do. The desktop grants the permission
    // itself, so this only prepares the first notification.
    void requestAuthorization();

    // Shows a notification now. The body is plain text: where the server
    // reads markup in bodies, the text is escaped so that what another user
    // wrote shows as written. The identifier travels as the hint
    // "x-quillmere-identifier".
    void post(const QString &title, const QString &body, const QString &identifier);

    // The body as sent to a server that reads markup, or not.
    static QString bodyText(const QString &body, bool serverReadsMarkup);

signals:
    // After the server took a notification (its id) or refused it (0).
    void posted(const QString &identifier, uint serverID);

private:
    struct Pending
    {
        QString title;
        QString body;
        QString identifier;
    };

    void askCapabilities();
    void send(const Pending &notification);

    QString m_applicationName;
    // None until the server answered; false when it could not be asked.
    std::optional<bool> m_serverReadsMarkup;
    bool m_askingCapabilities = false;
    QList<Pending> m_waiting;
};
