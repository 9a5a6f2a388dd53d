/*
 * Checks the device catalog against the running sound server and Qt's own view of the defaults.
 * The first test needs a server that offers the two named devices as default input and output, and
 * skips itself when no server socket exists. The second needs no server, because the virtual input
 * is listed without one.
 */
#include "voice/SoundDeviceCatalog.h"

#include <QFileInfo>
#include <QMediaDevices>
#include <QSet>

#include <gtest/gtest.h>

using voice::SoundDeviceCatalog;

namespace {

// Looks for the PulseAudio-style socket under the user's runtime directory. The socket's presence
// is the whole test; no connection is tried.
bool soundServerRuns()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/pulse/native"));
}

// Returns the first entry of that name, or null. The pointer refers into the list entries() hands
// out, so it must not be used after that list is gone.
const SoundDeviceCatalog::Entry *byName(const SoundDeviceCatalog &catalog, const QString &name)
{
    for (const auto &e : catalog.entries())
        if (e.name == name)
            return &e;
    return nullptr;
}

} // namespace

TEST(SoundDeviceCatalogTest, ListsTheSoundServersDevicesWithStableNumbers)
{
    if (!soundServerRuns())
        GTEST_SKIP() << "no sound server";
    const SoundDeviceCatalog catalog = SoundDeviceCatalog::current();

    const auto *mic = byName(catalog, QStringLiteral("QuillmereMicrophone"));
    const auto *speaker = byName(catalog, QStringLiteral("QuillmereSpeaker"));
    // These stop the test at once, since the pointers are dereferenced below.
    ASSERT_NE(mic, nullptr);
    ASSERT_NE(speaker, nullptr);
    EXPECT_GT(mic->maxInputChannels, 0);
    EXPECT_EQ(mic->maxOutputChannels, 0);
    EXPECT_GT(speaker->maxOutputChannels, 0);
    EXPECT_EQ(speaker->maxInputChannels, 0);
    // The number must lead back to the same device: deviceId to audio device, and its id to
    // persistentId.
    EXPECT_EQ(catalog.audioDevice(mic->deviceId).id(), mic->persistentId);
    EXPECT_EQ(catalog.audioDevice(speaker->deviceId).id(), speaker->persistentId);
    EXPECT_EQ(speaker->persistentId, QMediaDevices::defaultAudioOutput().id());
    EXPECT_EQ(catalog.defaultOutputId(), speaker->deviceId);
    EXPECT_EQ(catalog.defaultInputId(), mic->deviceId);

    QSet<std::int32_t> ids;
    for (const auto &e : catalog.entries()) {
        EXPECT_FALSE(ids.contains(e.deviceId)) << e.deviceId;
        ids.insert(e.deviceId);
    }
    // Listing again, as after a sound-system restart, keeps every number.
    EXPECT_EQ(SoundDeviceCatalog::current().entries(), catalog.entries());
}

TEST(SoundDeviceCatalogTest, AlwaysOffersTheVirtualInput)
{
    const auto entry = SoundDeviceCatalog::current().entry(SoundDeviceCatalog::kVirtualInputId);
    ASSERT_TRUE(entry.has_value());
    EXPECT_GT(entry->maxInputChannels, 0);
    EXPECT_EQ(entry->maxOutputChannels, 0);
    // No real device stands behind this entry, hence the empty persistent id and the null audio
    // device.
    EXPECT_TRUE(entry->persistentId.isEmpty());
    EXPECT_TRUE(SoundDeviceCatalog::current().audioDevice(SoundDeviceCatalog::kVirtualInputId).isNull());
}
