/*
 * Adds the talkers' 16-bit samples into one mono or stereo block, with volumes applied in integer
 * arithmetic. The setters store their values and mix() reads them, so a change takes effect with
 * the next block. mix() yields each user's samples in the mixer's layout, a conference sum after
 * the user volumes, and a playback block that also went through the master stage. No audio is kept
 * between calls.
 */
#include "voice/VoiceMixer.h"

#include <algorithm>

namespace voice {

namespace {

int clampVolume(int volume)
{
    return std::clamp(volume, 0, VoiceMixer::kMaxVolume);
}

std::int16_t saturate(std::int64_t value)
{
    // Clips at the 16-bit limits; a plain cast would wrap 40000 round to -25536.
    return std::int16_t(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

} // namespace

VoiceMixer::VoiceMixer(int channels) : m_channels(std::clamp(channels, 1, 2)) {}

void VoiceMixer::setUserVolume(std::int32_t userId, int volume)
{
    // The lookup creates default settings for an unknown user, so a volume can be set before that
    // user is first heard.
    m_users[userId].volume = clampVolume(volume);
}

void VoiceMixer::setUserMute(std::int32_t userId, bool muted)
{
    m_users[userId].muted = muted;
}

void VoiceMixer::setUserStereo(std::int32_t userId, bool left, bool right)
{
    auto &user = m_users[userId];
    user.left = left;
    user.right = right;
}

void VoiceMixer::forgetUser(std::int32_t userId)
{
    m_users.erase(userId);
}

void VoiceMixer::setMasterVolume(int volume)
{
    m_masterVolume = clampVolume(volume);
}

void VoiceMixer::setMasterMute(bool muted)
{
    m_masterMuted = muted;
}

VoiceMixer::UserSettings VoiceMixer::settingsFor(std::int32_t userId) const
{
    const auto it = m_users.find(userId);
    return it == m_users.end() ? UserSettings{} : it->second;
}

int VoiceMixer::userVolume(std::int32_t userId) const
{
    return settingsFor(userId).volume;
}

bool VoiceMixer::isUserMuted(std::int32_t userId) const
{
    return settingsFor(userId).muted;
}

VoiceMixer::Result VoiceMixer::mix(int frameCount, std::span<const UserFrame> frames) const
{
    Result result;
    const std::size_t size = std::size_t(std::max(frameCount, 0)) * std::size_t(m_channels);
    // The sums stay multiplied by the volume until all users are added. At full scale and top
    // volume one voice reaches 32768 * 32000 = 1048576000, so three would overflow 32 bits.
    std::vector<std::int64_t> sum(size, 0);
    result.users.reserve(frames.size());
    for (const UserFrame &frame : frames) {
        UserBlock block{frame.userId, std::vector<std::int16_t>(size, 0)};
        const int inChannels = std::max(frame.channels, 1);
        const UserSettings settings = settingsFor(frame.userId);
        // Samples beyond the block are ignored, and the division drops an incomplete last frame.
        const std::size_t available = std::min<std::size_t>(frame.samples.size() / std::size_t(inChannels),
                                                             std::size_t(std::max(frameCount, 0)));
        for (std::size_t f = 0; f < available; ++f) {
            const std::int16_t *in = frame.samples.data() + f * std::size_t(inChannels);
            const std::int16_t left = in[0];
            const std::int16_t right = inChannels >= 2 ? in[1] : in[0];
            std::int16_t *out = block.samples.data() + f * std::size_t(m_channels);
            std::int64_t *mixed = sum.data() + f * std::size_t(m_channels);
            if (m_channels == 2) {
                out[0] = left;
                out[1] = right;
                if (!settings.muted) {
                    mixed[0] += settings.left ? std::int64_t(left) * settings.volume : 0;
                    mixed[1] += settings.right ? std::int64_t(right) * settings.volume : 0;
                }
            } else {
                out[0] = std::int16_t((int(left) + int(right)) / 2);
                // In mono the switches choose which of the user's sides are heard.
                const int heard = int(settings.left) + int(settings.right);
                if (!settings.muted && heard > 0) {
                    const std::int64_t value = (settings.left ? left : 0) + (settings.right ? right : 0);
                    // Dividing by the number of sides heard keeps the level even: left 1000 and
                    // right 3000 give 2000 at unity with both on, and 3000 with only the right.
                    mixed[0] += value * settings.volume / heard;
                }
            }
        }
        result.users.push_back(std::move(block));
    }
    result.conference.resize(size);
    result.playback.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::int64_t conference = sum[i] / kUnityVolume;
        result.conference[i] = saturate(conference);
        // Starts from the unclipped sum: 60000 at master volume 500 plays as 30000, although the
        // conference sample is clipped to 32767.
        result.playback[i] = m_masterMuted ? 0 : saturate(conference * m_masterVolume / kUnityVolume);
    }
    return result;
}

} // namespace voice
