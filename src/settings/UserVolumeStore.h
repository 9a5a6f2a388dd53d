#pragma once

#include <QString>
#include <optional>

class UserDefaults;

// Remembers, per user name, the voice volume set for that person and which
// speakers the voice plays on. The normal values (volume 1000, both speakers)
// are never stored. User names are compared exactly and not trimmed.
// Keeps nothing in memory; written only from the main thread, read from any.
class UserVolumeStore
{
public:
    // Which speakers a user's voice plays on.
    struct StereoBalance
    {
        bool left = true;
        bool right = true;

        bool operator==(const StereoBalance &) const = default;
    };

    static const QString key;
    static const QString stereoKey;
    // The SDK's unity volume: setting it removes the stored entry.
    static constexpr qint32 defaultVolume = 1000;

    explicit UserVolumeStore(UserDefaults &defaults);

    // None unless an integer within 32 bits is stored for the user.
    std::optional<qint32> volume(const QString &username) const;
    void setVolume(qint32 volume, const QString &username);

    // None unless the entry holds booleans under both "left" and "right".
    std::optional<StereoBalance> stereoBalance(const QString &username) const;
    void setStereoBalance(const StereoBalance &balance, const QString &username);

private:
    UserDefaults &m_defaults;
};
