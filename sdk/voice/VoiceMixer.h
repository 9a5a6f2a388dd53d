#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace voice {

// Mixes the decoded frames of the talking users into one block, with the SDK's
// per-user and master volumes (0 to 32000, 1000 = unity), per-user left and
// right switches and mutes.
class VoiceMixer
{
public:
    static constexpr int kUnityVolume = 1000;
    static constexpr int kMaxVolume = 32000;

    struct UserFrame
    {
        std::int32_t userId = 0;
        std::span<const std::int16_t> samples; // interleaved; shorter than the block = silence after it
        int channels = 1;
    };

    struct UserBlock
    {
        std::int32_t userId = 0;
        std::vector<std::int16_t> samples; // in the mixer's channel layout, before volume and mute
    };

    struct Result
    {
        std::vector<std::int16_t> playback;   // what the speaker plays: after master volume and mute
        std::vector<std::int16_t> conference; // every user's contribution before the master stage
        std::vector<UserBlock> users;
    };

    explicit VoiceMixer(int channels);

    int channels() const { return m_channels; }

    void setUserVolume(std::int32_t userId, int volume);
    void setUserMute(std::int32_t userId, bool muted);
    void setUserStereo(std::int32_t userId, bool left, bool right);
    void forgetUser(std::int32_t userId);
    void setMasterVolume(int volume);
    void setMasterMute(bool muted);

    int userVolume(std::int32_t userId) const;
    bool isUserMuted(std::int32_t userId) const;
    int masterVolume() const { return m_masterVolume; }
    bool isMasterMuted() const { return m_masterMuted; }

    // Mixes frameCount frames per channel of the given users.
    Result mix(int frameCount, std::span<const UserFrame> frames) const;

private:
    struct UserSettings
    {
        int volume = kUnityVolume;
        bool muted = false;
        bool left = true;
        bool right = true;
    };

    UserSettings settingsFor(std::int32_t userId) const;

    int m_channels;
    int m_masterVolume = kUnityVolume;
    bool m_masterMuted = false;
    std::map<std::int32_t, UserSettings> m_users;
};

} // namespace voice
