#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace voice {

// The sound devices that the SDK offers: Qt Multimedia's inputs and outputs,
// numbered so that a device keeps its number for the whole run (also across
// sound-system restarts), plus the virtual input fed by inserted audio.
class SoundDeviceCatalog
{
public:
    static constexpr std::int32_t kVirtualInputId = 1978;

    struct Entry
    {
        std::int32_t deviceId = 0;
        QString name;
        QByteArray persistentId; // QAudioDevice::id(), UTF-8; empty for the virtual input
        int maxInputChannels = 0;
        int maxOutputChannels = 0;
        int defaultSampleRate = 0;

        bool operator==(const Entry &) const = default;
    };

    // Lists the system's devices now.
    static SoundDeviceCatalog current();

    const QList<Entry> &entries() const { return m_entries; }
    std::optional<Entry> entry(std::int32_t deviceId) const;
    // The system's default devices; none when the system has no such device.
    std::optional<std::int32_t> defaultInputId() const { return m_defaultInput; }
    std::optional<std::int32_t> defaultOutputId() const { return m_defaultOutput; }
    // The Qt device behind an id; a null device for the virtual input or an unknown id.
    QAudioDevice audioDevice(std::int32_t deviceId) const;

private:
    QList<Entry> m_entries;
    QList<QAudioDevice> m_devices; // parallel to m_entries
    std::optional<std::int32_t> m_defaultInput;
    std::optional<std::int32_t> m_defaultOutput;
};

} // namespace voice
