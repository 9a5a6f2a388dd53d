#pragma once

#include <QString>
#include <optional>

class UserDefaults;

// Remembers, per server and login name, the path of the channel the user was
// last in. The server key is "host:tcpPort:username" as the caller builds it.
// Keeps nothing in memory: every call reads the user defaults, every change
// writes the whole dictionary (a JSON object under "lastChannelPathByServer").
// Written only from the controller's queue; read from any thread.
class LastChannelStore
{
public:
    static const QString key;

    explicit LastChannelStore(UserDefaults &defaults);

    // None for an empty key, an unknown key, a value that is no text, or "".
    std::optional<QString> channelPath(const QString &serverKey) const;
    // Does nothing for an empty key; other keys keep their values.
    void setChannelPath(const QString &path, const QString &serverKey);

private:
    UserDefaults &m_defaults;
};
