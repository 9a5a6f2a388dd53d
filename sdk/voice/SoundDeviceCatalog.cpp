/*
 * Takes a snapshot of the system's audio inputs and outputs and gives each an integer id.
 * current() builds the whole catalog: it fills two lists that run in step, one of descriptions and
 * one of Qt devices, then records the default ids. The numbers come from a table shared by the
 * whole process, so separate snapshots agree on a device, while entry() and audioDevice() search
 * only the snapshot they are called on.
 */
#include "voice/SoundDeviceCatalog.h"

#include <QHash>
#include <QMediaDevices>
#include <QMutex>

namespace voice {

namespace {

// Numbers handed out in this process, by direction and Qt id.
std::int32_t numberFor(QAudioDevice::Mode mode, const QByteArray &id)
{
    // One lock covers the lookup and the insertion together; otherwise two threads could give the
    // same new device two numbers.
    static QMutex mutex;
    static QHash<QByteArray, std::int32_t> numbers;
    static std::int32_t next = 1;
    QMutexLocker lock(&mutex);
    // The prefix keeps an input and an output apart even if Qt gives both the same id.
    const QByteArray key = (mode == QAudioDevice::Input ? QByteArrayLiteral("in:") : QByteArrayLiteral("out:")) + id;
    auto it = numbers.find(key);
    if (it != numbers.end())
        return *it;
    // Skips the number reserved for the virtual input: after 1977 comes 1979.
    if (next == SoundDeviceCatalog::kVirtualInputId)
        ++next;
    const std::int32_t number = next++;
    numbers.insert(key, number);
    return number;
}

} // namespace

SoundDeviceCatalog SoundDeviceCatalog::current()
{
    SoundDeviceCatalog catalog;
    auto add = [&catalog](const QAudioDevice &device) {
        Entry entry;
        entry.deviceId = numberFor(device.mode(), device.id());
        entry.name = device.description();
        entry.persistentId = device.id();
        const int channels = std::max(device.maximumChannelCount(), 1);
        (device.mode() == QAudioDevice::Input ? entry.maxInputChannels : entry.maxOutputChannels) = channels;
        entry.defaultSampleRate = device.preferredFormat().sampleRate();
        catalog.m_entries.append(entry);
        catalog.m_devices.append(device);
    };
    for (const QAudioDevice &device : QMediaDevices::audioInputs())
        add(device);
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        add(device);

    Entry virtualInput;
    virtualInput.deviceId = kVirtualInputId;
    virtualInput.name = QStringLiteral("Virtual input");
    virtualInput.maxInputChannels = 2;
    virtualInput.defaultSampleRate = 48000;
    catalog.m_entries.append(virtualInput);
    // A null device fills the virtual input's place, because audioDevice() uses an index from
    // m_entries to read m_devices.
    catalog.m_devices.append(QAudioDevice());

    const QAudioDevice defaultInput = QMediaDevices::defaultAudioInput();
    if (!defaultInput.isNull())
        catalog.m_defaultInput = numberFor(QAudioDevice::Input, defaultInput.id());
    const QAudioDevice defaultOutput = QMediaDevices::defaultAudioOutput();
    if (!defaultOutput.isNull())
        catalog.m_defaultOutput = numberFor(QAudioDevice::Output, defaultOutput.id());
    return catalog;
}

std::optional<SoundDeviceCatalog::Entry> SoundDeviceCatalog::entry(std::int32_t deviceId) const
{
    for (const Entry &e : m_entries)
        if (e.deviceId == deviceId)
            return e;
    return std::nullopt;
}

QAudioDevice SoundDeviceCatalog::audioDevice(std::int32_t deviceId) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].deviceId == deviceId)
            return m_devices[i];
    return QAudioDevice();
}

} // namespace voice
