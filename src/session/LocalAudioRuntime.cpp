/*
 * Runs the local sound path of a TeamTalk session. The microphone is captured by a separate
 * engine, whose chunks travel through a relay to the dispatch queue and from there into the SDK as
 * raw audio blocks, while the SDK itself has only a virtual input device open. The ensure methods
 * open what is not yet open and record it in shared flags; the stop and close methods undo this,
 * and reinitialising, restarting and teardown combine both. An Error that holds no value means
 * success. The Locked methods use flags and caches without guarding them, so calls must not
 * overlap.
 */
#include "session/LocalAudioRuntime.h"

#include "session/SdkListing.h"

#include "audio/AdvancedMicrophoneAudioChunk.h"
#include "audio/AdvancedMicrophoneAudioEngine.h"
#include "audio/AudioDeviceChangeMonitor.h"
#include "sound/AudioLogger.h"
#include "session/ChannelCodecEditor.h"
#include "platform/DispatchQueue.h"
#include "audio/InputAudioDeviceResolver.h"
#include "sound/SoundPlayer.h"
#include "audio/SpeakerTapCapture.h"
#include "session/TeamTalkText.h"

#include <QCollator>
#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Seconds after the start of a speaker tap during which restartSoundSystemLocked returns without
// restarting anything.
constexpr double speakerTapGraceSeconds = 2.0;

// Clamps while the value is still a double, because converting a double that does not fit into
// qint32 is undefined. NaN passes through std::clamp, so it has to be kept out beforehand, as
// normalizedGainDB does.
qint32 roundedClamp(double value, qint32 low, qint32 high)
{
    // std::round rounds halves away from zero.
    const double rounded = std::round(value);
    return static_cast<qint32>(std::clamp(rounded, double(low), double(high)));
}

// Wraps the translation of a text key as an internal error; the text is looked up at the time of
// the call.
TeamTalkConnectionError keyError(const char *key)
{
    return TeamTalkConnectionError::internalError(qtTrId(key));
}

// Tells whether the channels a preset names exist on a device. Channel numbers start at 1, and a
// pair has to be adjacent and ascending: 3 and 4 fit a device with four channels but not one with
// three, and 1 and 3 never fit.
bool fitsDevice(const InputChannelPreset &preset, int channels)
{
    using Kind = InputChannelPreset::Kind;
    if (preset.kind() == Kind::automatic)
        return true;
    // With no known channels only the automatic preset, accepted above, can fit.
    if (channels <= 0)
        return false;
    if (preset.kind() == Kind::mono)
        return preset.first() >= 1 && preset.first() <= channels;
    return preset.first() >= 1 && preset.second() == preset.first() + 1 && preset.second() <= channels;
}

// The device's own profile, else the fallback profile, else the defaults.
AdvancedInputAudioPreferences advancedInputAudio(const AppPreferences &preferences, const QString &deviceID)
{
    const AdvancedInputAudioProfiles &profiles = preferences.advancedInputAudioProfiles;
    const auto found = profiles.profilesByDeviceID.constFind(deviceID);
    // An empty ID goes straight to the fallback, even if a profile is stored under an empty key.
    if (!deviceID.isEmpty() && found != profiles.profilesByDeviceID.cend())
        return found.value();
    return profiles.fallbackProfile.value_or(AdvancedInputAudioPreferences{});
}

} // namespace

// The engine's capture thread reaches the queue through this relay; the
// runtime detaches it before it goes, so a late chunk never touches a queue or
// runtime that is gone.
struct LocalAudioRuntime::ChunkRelay
{
    // Held by the capture thread while it posts a chunk and by the destructor while it clears the
    // pointers, so the queue pointer cannot vanish between the check and its use.
    std::mutex lock;
    DispatchQueue *queue = nullptr;
    LocalAudioRuntime *runtime = nullptr; // read on the queue only
};

// The relay and the monitor holder are shared objects so that callbacks and posted tasks can keep
// weak references to them and notice when the runtime is gone. The queue is held by plain pointer
// and has to outlive the runtime.
LocalAudioRuntime::LocalAudioRuntime(PreferencesSource preferences, DispatchQueue &queue, Flags flags,
                                     Hooks hooks)
    : m_preferences(std::move(preferences)),
      m_flags(flags),
      m_hooks(std::move(hooks)),
      m_relay(std::make_shared<ChunkRelay>()),
      m_monitor(std::make_shared<QPointer<AudioDeviceChangeMonitor>>())
{
    m_relay->queue = &queue;
    m_relay->runtime = this;
}

// The order matters: the relay is detached first so that no new chunk is posted, then the tap is
// stopped, because its callback holds a plain pointer to the engine, and the engine goes last.
LocalAudioRuntime::~LocalAudioRuntime()
{
    {
        // Waits for a capture thread that is just posting. The scope ends before the tap and
        // engine are torn down, so the lock is not held while they stop.
        std::lock_guard guard(m_relay->lock);
        m_relay->queue = nullptr;
        m_relay->runtime = nullptr;
    }
    if (m_speakerTap)
        m_speakerTap->stop();
    m_speakerTap.reset();
    m_engine.reset();
}

// ---------------------------------------------------------------------------
// Pure helpers

double LocalAudioRuntime::normalizedGainDB(double decibels)
{
    // NaN has no place in the clamp below and counts as no gain.
    if (std::isnan(decibels))
        return 0;
    // Gains are whole decibels from -24 to 24: 3.5 becomes 4, and 30 becomes 24.
    return roundedClamp(decibels, -24, 24);
}

// Converts decibels to the SDK's linear scale, on which 1000 is unchanged volume. 0 dB gives 1000,
// 6 dB gives 1995 and -6 dB gives 501; the result is held within the SDK's limits.
qint32 LocalAudioRuntime::teamTalkVolume(double decibels)
{
    return roundedClamp(1000.0 * std::pow(10.0, decibels / 20.0), SOUND_VOLUME_MIN, SOUND_VOLUME_MAX);
}

// Maps a percentage to a user volume on an exponential curve, so equal steps of the slider sound
// more alike than on a linear one. 0 percent gives 33, 50 percent gives 1000 and 100 percent gives
// 13267.
qint32 LocalAudioRuntime::userVolumeFromPercent(double percent)
{
    return roundedClamp(82.832 * std::exp(0.0508 * percent) - 50.0, 0, 32000);
}

// The inverse of userVolumeFromPercent, with the same constants; change them in both places or a
// stored volume will come back as another percentage. A volume of 1000 gives 50, and volumes above
// the curve's end, such as 32000, give 100.
int LocalAudioRuntime::percentFromUserVolume(qint32 volume)
{
    const double ratio = (double(volume) + 50.0) / 82.832;
    // The logarithm is not defined for volumes of -50 and below. Volumes just above that, and 0 as
    // well, yield a negative percentage that the clamp raises to 0.
    if (ratio <= 0)
        return 0;
    return roundedClamp(std::log(ratio) / 0.0508, 0, 100);
}

// Derives the format in which the engine has to deliver chunks from the channel's codec. Only Opus
// settings can be refused; the result is then empty and the reason goes to error, which may be
// null. A transmission interval of zero or less becomes 20 ms.
std::optional<AdvancedMicrophoneAudioTargetFormat> LocalAudioRuntime::targetFormatForCodec(const AudioCodec &codec,
                                                                                          QString *error)
{
    AdvancedMicrophoneAudioTargetFormat format;
    switch (codec.nCodec) {
    case SPEEX_CODEC:
    case SPEEX_VBR_CODEC: {
        // The two Speex blocks begin alike: band mode, quality, interval, stereo.
        const SpeexCodec &speex = codec.speex;
        // Band mode 2 means 32000 Hz and 1 means 16000 Hz; any other value is treated as 8000 Hz.
        format.sampleRate = speex.nBandmode == 2 ? 32000 : speex.nBandmode == 1 ? 16000 : 8000;
        format.channels = speex.bStereoPlayback ? 2 : 1;
        format.txIntervalMSec = speex.nTxIntervalMSec > 0 ? speex.nTxIntervalMSec : 20;
        return format;
    }
    case OPUS_CODEC: {
        const OpusCodec &opus = codec.opus;
        // A rate outside this range would reach the resampler and the encoder
        // as a nonsense ratio; refuse it while nothing has been opened yet.
        if (opus.nSampleRate < 8000 || opus.nSampleRate > 48000) {
            if (error)
                *error = qtTrId("connectedServer.audio.error.codecSampleRate").arg(opus.nSampleRate);
            return std::nullopt;
        }
        // 0 lets the frame follow the transmission interval.
        if (opus.nFrameSizeMSec != 0 && !ChannelCodecEditor::isValidFrameSize(opus.nFrameSizeMSec)) {
            if (error)
                *error = qtTrId("connectedServer.audio.error.codecFrameSize").arg(opus.nFrameSizeMSec);
            return std::nullopt;
        }
        format.sampleRate = opus.nSampleRate;
        // One channel or fewer counts as mono, and larger counts are cut to stereo.
        format.channels = opus.nChannels >= 2 ? 2 : 1;
        format.txIntervalMSec = opus.nTxIntervalMSec > 0 ? opus.nTxIntervalMSec : 20;
        return format;
    }
    default:
        // Other codec values, including a channel without a codec, get 48 kHz mono in 20 ms
        // intervals instead of an error.
        return AdvancedMicrophoneAudioTargetFormat{48000.0, 1, 20};
    }
}

// The key under which a device is stored in the preferences. A device without an ID string gets
// one built from its number, so number 3 becomes "legacy:3". The catalog and preferredDeviceID
// both use this method, which is what makes their IDs comparable.
QString LocalAudioRuntime::persistentID(const SoundDevice &device)
{
    const QString id = TeamTalkText::read(device.szDeviceID);
    return id.isEmpty() ? QStringLiteral("legacy:%1").arg(device.nDeviceID) : id;
}

// Builds the lists offered to the user. A device with both input and output channels appears in
// both lists, and one with neither appears in none.
AudioDeviceCatalog LocalAudioRuntime::makeCatalog(const QList<SoundDevice> &devices)
{
    AudioDeviceCatalog catalog;
    for (const SoundDevice &device : devices) {
        const QString name = TeamTalkText::read(device.szDeviceName);
        // The virtual input is left out because this class opens it itself to feed in captured
        // audio; it is no microphone to choose.
        if (name.startsWith(QLatin1String("CADefaultDeviceAggregate")) || device.nDeviceID == virtualInputDeviceID)
            continue;
        const QString id = persistentID(device);
        const AudioDeviceOption option{id, id, name};
        if (device.nMaxInputChannels > 0)
            catalog.inputDevices.append(option);
        if (device.nMaxOutputChannels > 0)
            catalog.outputDevices.append(option);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&](const AudioDeviceOption &a, const AudioDeviceOption &b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    };
    // The stable sort keeps devices with equal names in the order in which the SDK listed them.
    std::stable_sort(catalog.inputDevices.begin(), catalog.inputDevices.end(), byName);
    std::stable_sort(catalog.outputDevices.begin(), catalog.outputDevices.end(), byName);
    return catalog;
}

// Finds the SDK number of the preferred device. The result is empty when no preference is set,
// when the device is not on offer or when it has no channels in the wanted direction;
// selectedDeviceIDLocked then takes the system default.
std::optional<qint32> LocalAudioRuntime::preferredDeviceID(const AudioDevicePreference &preference,
                                                           const QList<AudioDeviceOption> &availableDevices,
                                                           const QList<SoundDevice> &devices,
                                                           AudioDirection direction)
{
    if (!preference.persistentID || preference.persistentID->isEmpty())
        return std::nullopt;
    const QString wanted = *preference.persistentID;
    const bool offered = std::any_of(availableDevices.begin(), availableDevices.end(),
                                     [&](const AudioDeviceOption &option) { return option.persistentID == wanted; });
    if (!offered)
        return std::nullopt;
    for (const SoundDevice &device : devices) {
        const int channels = direction == AudioDirection::input ? device.nMaxInputChannels : device.nMaxOutputChannels;
        // The channel check matters when an input and an output entry share one persistent ID:
        // only the entry that works in the wanted direction may match.
        if (channels > 0 && persistentID(device) == wanted)
            return device.nDeviceID;
    }
    return std::nullopt;
}

// Replaces a channel preset the device cannot serve with the automatic one, for instance a mono
// preset for channel 3 on a device with two channels. The change is made in a copy, so the stored
// choice applies again once a fitting device is back.
AdvancedInputAudioPreferences LocalAudioRuntime::effectiveProcessingPreferences(
    const AdvancedInputAudioPreferences &stored, const InputAudioDeviceInfo &device)
{
    AdvancedInputAudioPreferences effective = stored;
    if (!fitsDevice(stored.preset, device.inputChannels))
        effective.preset = InputChannelPreset::automatic();
    return effective;
}

// ---------------------------------------------------------------------------
// Devices

void LocalAudioRuntime::setAudioDeviceChangeMonitor(AudioDeviceChangeMonitor *monitor)
{
    *m_monitor = monitor;
}

QList<SoundDevice> LocalAudioRuntime::loadSoundDevicesLocked(bool forceRefresh)
{
    // An empty cache is not taken as an answer, so after a failed or empty listing the next call
    // asks the SDK again.
    if (!forceRefresh && !m_cachedSoundDevices.isEmpty())
        return m_cachedSoundDevices;
    const QList<SoundDevice> devices = fetchSdkListing<SoundDevice>(
        [](SoundDevice *buffer, INT32 *count) { return TT_GetSoundDevices(buffer, count); });
    if (!devices.isEmpty()) {
        m_cachedSoundDevices = devices;
        AudioLogger::log(QStringLiteral("loadSoundDevicesLocked: loaded %1 devices").arg(devices.size()));
        return devices;
    }
    // Nothing was listed, so both caches are reset together; otherwise the catalog would go on
    // offering devices that the list no longer has.
    m_cachedSoundDevices.clear();
    m_cachedCatalog = AudioDeviceCatalog::empty();
    return {};
}

AudioDeviceCatalog LocalAudioRuntime::availableAudioDevicesLocked(bool forceRefresh)
{
    // Unlike the device list, an empty catalog counts as cached and is returned until a forced
    // refresh or a restart of the sound system replaces it.
    if (!forceRefresh && m_cachedCatalog)
        return *m_cachedCatalog;
    const AudioDeviceCatalog catalog = makeCatalog(loadSoundDevicesLocked(forceRefresh));
    m_cachedCatalog = catalog;
    return catalog;
}

AudioDeviceCatalog LocalAudioRuntime::refreshAvailableAudioDevicesLocked()
{
    // Both caches are dropped together, since the catalog is derived from the device list.
    m_cachedSoundDevices.clear();
    m_cachedCatalog.reset();
    return availableAudioDevicesLocked(true);
}

// Chooses between the preferred device and the system default. deviceID is written only on
// success. The defaults are asked for first, so the call fails without them even if the preferred
// device is present.
LocalAudioRuntime::Error LocalAudioRuntime::selectedDeviceIDLocked(const AudioDevicePreference &preference,
                                                                   const QList<AudioDeviceOption> &availableDevices,
                                                                   AudioDirection direction, qint32 &deviceID)
{
    INT32 defaultInput = 0;
    INT32 defaultOutput = 0;
    if (!TT_GetDefaultSoundDevices(&defaultInput, &defaultOutput))
        return keyError("connectedServer.audio.error.defaultDevicesUnavailable");
    deviceID = preferredDeviceID(preference, availableDevices, loadSoundDevicesLocked(false), direction)
                   .value_or(direction == AudioDirection::input ? defaultInput : defaultOutput);
    return std::nullopt;
}

// Opens the output once; while the flag is set, further calls do nothing. The flag is set only
// after the device has opened, so a failed attempt can be repeated. Volume and mute are applied on
// opening only; later changes go through applyOutputGainDBLocked and toggleMasterMuteLocked.
LocalAudioRuntime::Error LocalAudioRuntime::ensureDirectOutputAudioReadyLocked(TTInstance *instance)
{
    if (m_flags.outputAudioReady)
        return std::nullopt;
    bool opened = false;
    // The hook, if set, replaces the choice of device altogether, which is why the log line has no
    // real device number to show.
    if (m_hooks.openOutputDevice) {
        AudioLogger::log(QStringLiteral("ensureDirectOutputAudioReady: opening output device ID=%1").arg(-1));
        opened = m_hooks.openOutputDevice(instance);
    } else {
        qint32 id = 0;
        if (Error error = selectedDeviceIDLocked(m_preferences().preferredOutputDevice,
                                                 availableAudioDevicesLocked(false).outputDevices,
                                                 AudioDirection::output, id))
            return error;
        AudioLogger::log(QStringLiteral("ensureDirectOutputAudioReady: opening output device ID=%1").arg(id));
        opened = TT_InitSoundOutputDevice(instance, id);
    }
    if (!opened) {
        AudioLogger::log(QStringLiteral("ensureDirectOutputAudioReady: FAILED to open output device"));
        return keyError("connectedServer.audio.error.outputStartFailed");
    }
    m_flags.outputAudioReady = true;
    TT_SetSoundOutputVolume(instance, teamTalkVolume(m_preferences().outputGainDB));
    // A freshly opened output plays unmuted; every path that reopens it must
    // keep the user's master mute, not only the restart.
    if (m_flags.masterMuted)
        TT_SetSoundOutputMute(instance, TRUE);
    AudioLogger::log(QStringLiteral("ensureDirectOutputAudioReady: output ready"));
    return std::nullopt;
}

// Opens the SDK's virtual input, which captures nothing by itself: the sound comes from
// insertChunkLocked. It stays open when the microphone stops, so the next start finds it ready.
LocalAudioRuntime::Error LocalAudioRuntime::ensureTeamTalkVirtualInputReadyLocked(TTInstance *instance)
{
    if (m_flags.teamTalkVirtualInputReady)
        return std::nullopt;
    AudioLogger::log(QStringLiteral("ensureTeamTalkVirtualInputReady: opening virtual input device"));
    if (!TT_InitSoundInputDevice(instance, virtualInputDeviceID)) {
        AudioLogger::log(QStringLiteral("ensureTeamTalkVirtualInputReady: FAILED"));
        return keyError("connectedServer.audio.error.inputStartFailed");
    }
    m_flags.teamTalkVirtualInputReady = true;
    AudioLogger::log(QStringLiteral("ensureTeamTalkVirtualInputReady: virtual input ready"));
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Microphone path

AdvancedMicrophoneAudioEngine &LocalAudioRuntime::engineLocked()
{
    // The engine is created on first use and kept across stops. Its callback holds only a weak
    // reference to the relay, so it does not prolong the relay's life beyond the runtime's.
    if (!m_engine) {
        std::weak_ptr<ChunkRelay> weakRelay = m_relay;
        m_engine = std::make_unique<AdvancedMicrophoneAudioEngine>(
            [weakRelay](const AdvancedMicrophoneAudioChunk &chunk) {
                const std::shared_ptr<ChunkRelay> relay = weakRelay.lock();
                if (!relay)
                    return;
                std::lock_guard guard(relay->lock);
                if (!relay->queue)
                    return;
                // The task carries its own copy of the chunk, because the callback's reference
                // need not last until the queue gets to it. The relay is looked up again inside
                // the task, since the runtime may have gone in the meantime.
                relay->queue->async([weakRelay, chunk] {
                    const std::shared_ptr<ChunkRelay> onQueue = weakRelay.lock();
                    if (onQueue && onQueue->runtime)
                        onQueue->runtime->insertChunkLocked(chunk);
                });
            });
    }
    return *m_engine;
}

// An engine that exists but is stopped does not count as running. Callers that want to stop the
// microphone also check inputAudioReady, which is tracked separately.
bool LocalAudioRuntime::isCaptureRunningLocked() const
{
    return m_engine && m_engine->currentConfiguration().has_value();
}

// Hands one captured chunk to the SDK. Chunks are dropped while transmission is off, without an
// instance or outside a channel, so capture may be running and ready without anything being sent.
void LocalAudioRuntime::insertChunkLocked(const AdvancedMicrophoneAudioChunk &chunk)
{
    TTInstance *instance = m_hooks.currentInstance ? m_hooks.currentInstance() : nullptr;
    if (!m_flags.voiceTransmissionEnabled || !instance || TT_GetMyChannelID(instance) <= 0)
        return;
    AudioBlock block;
    std::memset(static_cast<void *>(&block), 0, sizeof block);
    block.nStreamID = chunk.streamID;
    block.nSampleRate = chunk.sampleRate;
    block.nChannels = chunk.channels;
    // The SDK's field is not const, hence the cast. The pointer refers to the chunk's own samples,
    // which stay alive for the duration of this call.
    block.lpRawAudio = const_cast<int16_t *>(chunk.samples.data());
    block.nSamples = chunk.sampleCount;
    block.uSampleIndex = 0;
    block.uStreamTypes = 0;
    if (!TT_InsertAudioBlock(instance, &block))
        AudioLogger::log(QStringLiteral("TT_InsertAudioBlock: queue full, audio block dropped"));
}

// Reads the codec of the current channel and turns it into a target format. format is written only
// on success, and a refused codec returns its reason as the error text.
LocalAudioRuntime::Error LocalAudioRuntime::currentAdvancedMicrophoneTargetFormatLocked(
    TTInstance *instance, AdvancedMicrophoneAudioTargetFormat &format)
{
    const qint32 channelID = TT_GetMyChannelID(instance);
    Channel channel;
    std::memset(static_cast<void *>(&channel), 0, sizeof channel);
    if (channelID < 1 || !TT_GetChannel(instance, channelID, &channel))
        return keyError("connectedServer.audio.error.notInChannel");
    QString reason;
    const std::optional<AdvancedMicrophoneAudioTargetFormat> target = targetFormatForCodec(channel.audiocodec, &reason);
    if (!target) {
        AudioLogger::log(QStringLiteral("currentAdvancedMicrophoneTargetFormat: refused — %1").arg(reason));
        return TeamTalkConnectionError::internalError(reason);
    }
    format = *target;
    return std::nullopt;
}

// Brings up the whole microphone path. Device and target format are settled before anything is
// opened, so a missing device, a missing channel or a refused codec leaves the sound devices as
// they were. Being ready does not mean sending: that takes voiceTransmissionEnabled, which the
// callers set.
LocalAudioRuntime::Error LocalAudioRuntime::ensureAdvancedMicrophoneInputReadyLocked(TTInstance *instance)
{
    if (m_flags.inputAudioReady)
        return std::nullopt;
    const AppPreferences &preferences = m_preferences();
    const std::optional<InputAudioDeviceInfo> device =
        InputAudioDeviceResolver::resolveCurrentInputDevice(preferences.preferredInputDevice);
    if (!device)
        return keyError("preferences.audio.advanced.error.deviceUnavailable");
    AudioLogger::log(QStringLiteral("ensureAdvancedMicrophoneInputReady: device=%1 channels=%2 rate=%3")
                         .arg(device->name)
                         .arg(device->inputChannels)
                         .arg(device->nominalSampleRate, 0, 'f', 0));
    const AdvancedInputAudioPreferences processing =
        effectiveProcessingPreferences(advancedInputAudio(preferences, device->uid), *device);

    AdvancedMicrophoneAudioTargetFormat target;
    if (Error error = currentAdvancedMicrophoneTargetFormatLocked(instance, target))
        return error;
    AudioLogger::log(QStringLiteral("ensureAdvancedMicrophoneInputReady: targetFormat rate=%1 channels=%2 txInterval=%3")
                         .arg(target.sampleRate, 0, 'f', 0)
                         .arg(target.channels)
                         .arg(target.txIntervalMSec));

    AdvancedMicrophoneAudioConfiguration configuration;
    configuration.device = *device;
    configuration.preset = processing.preset;
    configuration.inputGainDB = preferences.inputGainDB;
    configuration.targetFormat = target;
    configuration.echoCancellationEnabled = processing.echoCancellationEnabled;

    // The engine starts last, when its chunks have an input to go to and the output is open. Each
    // step runs only if the one before it succeeded.
    Error failure = ensureTeamTalkVirtualInputReadyLocked(instance);
    if (!failure)
        failure = ensureDirectOutputAudioReadyLocked(instance);
    if (!failure) {
        const AdvancedMicrophoneAudioEngine::StartResult started = engineLocked().startLocked(configuration);
        if (started.error)
            failure = TeamTalkConnectionError::internalError(started.error->localizedDescription());
    }
    if (failure) {
        // Only the microphone side is undone. The output is opened again if it is not open, so
        // that the user can go on listening, and the first failure is the one returned.
        closeVirtualInputLocked(instance);
        m_flags.inputAudioReady = false;
        m_targetFormat.reset();
        (void)ensureDirectOutputAudioReadyLocked(instance);
        return failure;
    }

    // Remembered so that refreshAdvancedMicrophoneTargetIfNeededLocked can tell whether another
    // channel needs another format.
    m_targetFormat = target;
    m_flags.inputAudioReady = true;
    const QString uid = device->uid;
    // The monitor is used on the main thread. The task may run after the runtime or the monitor
    // has gone, so it holds the holder weakly and checks the QPointer inside it.
    DispatchQueue::mainAsync([monitorHolder = std::weak_ptr(m_monitor), uid] {
        const auto holder = monitorHolder.lock();
        if (!holder || !*holder)
            return;
        // The device may have been unplugged before the task ran; the monitor then gets no device.
        const std::optional<QString> deviceID =
            InputAudioDeviceResolver::audioDevice(uid) ? std::optional<QString>(uid) : std::nullopt;
        (*holder)->monitorSampleRate(deviceID);
    });

    // Echo cancellation needs to know what the speakers play. The speaker tap is tried first; if
    // it fails, the SDK's mixed playback is delivered as audio blocks, which
    // handleAudioBlockEventLocked passes to the engine.
    if (configuration.echoCancellationEnabled) {
        if (startSpeakerTapForAECLocked()) {
            AudioLogger::log(QStringLiteral("AEC: using speaker tap for reference signal"));
        } else {
            TT_EnableAudioBlockEvent(instance, mixedPlaybackUserID, STREAMTYPE_VOICE, TRUE);
            m_mixedPlaybackBlocksEnabled = true;
            AudioLogger::log(QStringLiteral("AEC: using SDK muxed audio for reference signal (fallback)"));
        }
    }
    return std::nullopt;
}

// Needs an existing engine, because the tap's callback keeps a plain pointer to it; the caller has
// just started it.
bool LocalAudioRuntime::startSpeakerTapForAECLocked()
{
    AdvancedMicrophoneAudioEngine *engine = m_engine.get();
    auto tap = std::make_unique<SpeakerTapCapture>([engine](const int16_t *samples, int frames, int channels,
                                                            int sampleRate) {
        // The tap is stopped before the engine is stopped or destroyed; the
        // engine hands the block to its current canceller under its own lock.
        engine->feedEchoReference(samples, frames, channels, sampleRate,
                                  EchoCanceller::ReferenceSource::speakerTap);
    });
    // Set before the start, so that a device change reported while the tap is starting is covered
    // too. The cast is needed because a duration in fractional seconds does not convert to the
    // clock's ticks by itself.
    m_suppressDeviceChangeUntil =
        std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(speakerTapGraceSeconds));
    if (tap->start()) {
        m_speakerTap = std::move(tap);
        return true;
    }
    AudioLogger::log(QStringLiteral("AEC: speaker tap failed to start"));
    // Without a tap there is nothing to wait for, so restarts are allowed again at once.
    m_suppressDeviceChangeUntil = {};
    return false;
}

// Feeds mixed playback to the echo canceller when no speaker tap is used. Events for other users,
// or arriving after the fallback was switched off, are ignored.
void LocalAudioRuntime::handleAudioBlockEventLocked(TTInstance *instance, qint32 userID)
{
    if (userID != mixedPlaybackUserID || !m_mixedPlaybackBlocksEnabled)
        return;
    // Drain every held block: events taken by a command wait leave blocks
    // behind, and the reference must stay current rather than fall behind.
    while (AudioBlock *block = TT_AcquireUserAudioBlock(instance, STREAMTYPE_VOICE, mixedPlaybackUserID)) {
        // A running tap already supplies the reference, and feeding both would give the canceller
        // the same sound twice. Blocks that are not used still have to be released below.
        if (!m_speakerTap && m_engine && block->lpRawAudio && block->nSamples > 0)
            m_engine->feedEchoReference(static_cast<const int16_t *>(block->lpRawAudio), block->nSamples,
                                        block->nChannels, block->nSampleRate,
                                        EchoCanceller::ReferenceSource::conferencePlayback);
        TT_ReleaseUserAudioBlock(instance, block);
    }
}

// Stops capture but leaves the virtual input open and voiceTransmissionEnabled as it is; callers
// that want either changed do so themselves. Without an instance the SDK calls are skipped, while
// tap, engine and flags are still reset.
void LocalAudioRuntime::stopAdvancedMicrophoneInputLocked(TTInstance *instance, const QString &reason)
{
    AudioLogger::log(QStringLiteral("stopAdvancedMicrophoneInput: reason=%1").arg(reason));
    // The tap has to stop before the engine, since its callback feeds the engine directly.
    if (m_speakerTap)
        m_speakerTap->stop();
    m_speakerTap.reset();
    if (instance)
        TT_EnableAudioBlockEvent(instance, mixedPlaybackUserID, STREAMTYPE_VOICE, FALSE);
    m_mixedPlaybackBlocksEnabled = false;
    if (m_engine)
        m_engine->stopLocked();
    if (instance)
        TT_InsertAudioBlock(instance, nullptr);
    m_flags.inputAudioReady = false;
    m_targetFormat.reset();
}

// Adapts a running capture after the channel or its codec may have changed. If the new format
// equals the current one, capture goes on without a gap; a change from 48000 to 16000 Hz, say,
// restarts it.
void LocalAudioRuntime::refreshAdvancedMicrophoneTargetIfNeededLocked(TTInstance *instance)
{
    if (!isCaptureRunningLocked())
        return;
    AdvancedMicrophoneAudioTargetFormat target;
    // Outside a channel, or with a refused codec, there is no format to change to, and capture is
    // left as it is.
    if (currentAdvancedMicrophoneTargetFormatLocked(instance, target))
        return;
    if (m_targetFormat && *m_targetFormat == target)
        return;
    stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("refreshAdvancedMicrophoneTargetIfNeededLocked"));
    // No error means success. The transmission flag was not touched, so sending simply continues
    // in the new format.
    if (!ensureAdvancedMicrophoneInputReadyLocked(instance))
        return;
    // This method returns no error, so the failure is made known by the sound and by publishing
    // the changed state.
    stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("refreshAdvancedMicrophoneTargetIfNeededLocked rollback"));
    m_flags.voiceTransmissionEnabled = false;
    SoundPlayer::shared().play(NotificationSound::voxMeDisable);
    if (m_hooks.publishAll)
        m_hooks.publishAll();
}

// ---------------------------------------------------------------------------
// Voice transmission

LocalAudioRuntime::Error LocalAudioRuntime::activateVoiceTransmissionLocked(TTInstance *instance)
{
    // Checked first, so that outside a channel no device is looked up or opened.
    if (TT_GetMyChannelID(instance) < 1)
        return keyError("connectedServer.audio.error.notInChannel");
    if (Error error = ensureAdvancedMicrophoneInputReadyLocked(instance))
        return error;
    // Set only once the input is ready; until then insertChunkLocked drops what the engine already
    // delivers.
    m_flags.voiceTransmissionEnabled = true;
    SoundPlayer::shared().play(NotificationSound::voxMeEnable);
    return std::nullopt;
}

void LocalAudioRuntime::deactivateVoiceTransmissionLocked(TTInstance *instance)
{
    // Either sign is enough, so a state where only the flag or only the engine is active is
    // cleaned up too. The virtual input and the output stay open.
    if (isCaptureRunningLocked() || m_flags.inputAudioReady)
        stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("deactivateVoiceTransmission"));
    m_flags.voiceTransmissionEnabled = false;
    m_flags.inputAudioReady = false;
    m_targetFormat.reset();
    SoundPlayer::shared().play(NotificationSound::voxMeDisable);
}

// Gets the input ready again without a sound and without setting voiceTransmissionEnabled, which
// is left to the caller. If no access hook is set, access counts as granted.
bool LocalAudioRuntime::restoreVoiceTransmissionLocked(TTInstance *instance)
{
    if (m_hooks.microphoneAccessAuthorized && !m_hooks.microphoneAccessAuthorized())
        return false;
    return !ensureAdvancedMicrophoneInputReadyLocked(instance);
}

// ---------------------------------------------------------------------------
// Gains, mute, hearing oneself, re-initialisation and restart

void LocalAudioRuntime::applyInputGainDBLocked(double decibels)
{
    // Creates the engine if there is none yet. A later start is given the gain from the
    // preferences, so a lasting change has to be stored there as well.
    engineLocked().updateInputGainDB(normalizedGainDB(decibels));
}

void LocalAudioRuntime::applyOutputGainDBLocked(TTInstance *instance, double decibels)
{
    // Limited to 24 dB first: a request for 30 dB is sent as the volume for 24 dB, 15849.
    TT_SetSoundOutputVolume(instance, teamTalkVolume(normalizedGainDB(decibels)));
}

// Returns the new state. The flag is kept apart from the device, so
// ensureDirectOutputAudioReadyLocked can mute an output that is opened later.
bool LocalAudioRuntime::toggleMasterMuteLocked(TTInstance *instance)
{
    const bool muted = !m_flags.masterMuted;
    TT_SetSoundOutputMute(instance, muted ? TRUE : FALSE);
    m_flags.masterMuted = muted;
    SoundPlayer::shared().play(muted ? NotificationSound::muteAll : NotificationSound::unmuteAll);
    return muted;
}

// Switches the subscription to the user's own voice. The result is empty, and nothing changes,
// while there is no user ID of one's own; otherwise it is the state just requested, without
// waiting for the server's reply.
std::optional<bool> LocalAudioRuntime::toggleHearMyselfLocked(TTInstance *instance)
{
    const qint32 ownID = TT_GetMyUserID(instance);
    if (ownID < 1)
        return std::nullopt;
    if (m_flags.hearMyselfEnabled)
        TT_DoUnsubscribe(instance, ownID, SUBSCRIBE_VOICE);
    else
        TT_DoSubscribe(instance, ownID, SUBSCRIBE_VOICE);
    m_flags.hearMyselfEnabled = !m_flags.hearMyselfEnabled;
    return m_flags.hearMyselfEnabled;
}

// Does nothing if the input is not open, so it can be called repeatedly. Without an instance only
// the flag is reset.
void LocalAudioRuntime::closeVirtualInputLocked(TTInstance *instance)
{
    if (!m_flags.teamTalkVirtualInputReady)
        return;
    if (instance)
        TT_CloseSoundInputDevice(instance);
    m_flags.teamTalkVirtualInputReady = false;
}

void LocalAudioRuntime::closeOutputLocked(TTInstance *instance)
{
    if (!m_flags.outputAudioReady)
        return;
    if (instance)
        TT_CloseSoundOutputDevice(instance);
    m_flags.outputAudioReady = false;
}

LocalAudioRuntime::Error LocalAudioRuntime::reinitializeAudioDevicesLocked(TTInstance *instance)
{
    AudioLogger::log(QStringLiteral("reinitializeAudioDevicesLocked: begin"));
    // Both states are read before the stop, which clears inputAudioReady.
    const bool wasSending = m_flags.voiceTransmissionEnabled;
    const bool wasReady = m_flags.inputAudioReady;
    if (wasSending || wasReady || isCaptureRunningLocked())
        stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("reinitializeAudioDevicesLocked"));
    m_flags.voiceTransmissionEnabled = false;
    m_flags.inputAudioReady = false;
    m_targetFormat.reset();
    closeVirtualInputLocked(instance);
    closeOutputLocked(instance);
    // The output comes first and its failure ends the attempt, leaving the microphone off. If only
    // the microphone fails, the output stays open and transmission stays off.
    if (Error error = ensureDirectOutputAudioReadyLocked(instance))
        return error;
    if (wasSending || wasReady) {
        if (Error error = ensureAdvancedMicrophoneInputReadyLocked(instance))
            return error;
        if (wasSending)
            m_flags.voiceTransmissionEnabled = true;
    }
    return std::nullopt;
}

LocalAudioRuntime::Error LocalAudioRuntime::restartSoundSystemLocked(TTInstance *instance)
{
    // Both early exits return no error, so a caller cannot tell a skipped restart from a completed
    // one.
    if (m_isRestartingSoundSystem) {
        AudioLogger::log(QStringLiteral("restartSoundSystem: skipped (already restarting)"));
        return std::nullopt;
    }
    if (std::chrono::steady_clock::now() < m_suppressDeviceChangeUntil) {
        AudioLogger::log(QStringLiteral("restartSoundSystem: skipped (suppressed for speaker tap)"));
        return std::nullopt;
    }
    m_isRestartingSoundSystem = true;
    AudioLogger::log(QStringLiteral("restartSoundSystem: begin"));
    // Exits from here on go through finish; one that bypassed it would leave the flag set and
    // block later restarts.
    const auto finish = [this](Error error) {
        m_isRestartingSoundSystem = false;
        return error;
    };
    const bool wasSending = m_flags.voiceTransmissionEnabled;
    const bool micWasOn = isCaptureRunningLocked() || m_flags.inputAudioReady;
    if (micWasOn && instance)
        stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("restartSoundSystem"));
    // Done even if the microphone was off, because the virtual input stays open after transmission
    // ends.
    if (instance)
        closeVirtualInputLocked(instance);
    const bool outputWasOpen = m_flags.outputAudioReady;
    if (outputWasOpen && instance)
        closeOutputLocked(instance);

    // The instance's input and output are closed by now. The caches are dropped whatever the
    // result, since device numbers from before the restart may no longer apply.
    const bool ok = TT_RestartSoundSystem();
    m_cachedSoundDevices.clear();
    m_cachedCatalog.reset();
    AudioLogger::log(QStringLiteral("restartSoundSystem: TT_RestartSoundSystem returned %1").arg(ok ? 1 : 0));
    if (!ok)
        return finish(keyError("preferences.audio.refreshDevices.error"));

    if (outputWasOpen && instance) {
        if (Error error = ensureDirectOutputAudioReadyLocked(instance)) {
            AudioLogger::log(QStringLiteral("restartSoundSystem: output re-open failed — %1").arg(error->errorDescription()));
            return finish(error);
        }
    }
    if (micWasOn && instance) {
        // A microphone that does not come back does not fail the restart: the output works, so
        // transmission is switched off, the user is told by sound and publishing, and the method
        // still reports success.
        if (Error error = ensureAdvancedMicrophoneInputReadyLocked(instance)) {
            AudioLogger::log(QStringLiteral("restartSoundSystem: mic restart failed — %1").arg(error->errorDescription()));
            m_flags.voiceTransmissionEnabled = false;
            SoundPlayer::shared().play(NotificationSound::voxMeDisable);
            if (m_hooks.publishAll)
                m_hooks.publishAll();
        } else if (wasSending) {
            m_flags.voiceTransmissionEnabled = true;
        }
    }
    AudioLogger::log(QStringLiteral("restartSoundSystem: done"));
    return finish(std::nullopt);
}

// Closes what is open before the instance goes. masterMuted is left alone, so the mute is applied
// again when an output is next opened.
void LocalAudioRuntime::teardownLocked(TTInstance *instance)
{
    if (isCaptureRunningLocked() || m_flags.inputAudioReady)
        stopAdvancedMicrophoneInputLocked(instance, QStringLiteral("destroyLocked"));
    closeVirtualInputLocked(instance);
    closeOutputLocked(instance);
    m_flags.voiceTransmissionEnabled = false;
    m_targetFormat.reset();
}

QString LocalAudioRuntime::makeAudioStatusText(bool recordingActive, bool recordingRestartFailed) const
{
    QString text;
    // The first state that applies wins, from sending through ready input to ready output, since a
    // sending microphone usually has the others set too. The recording notes are added
    // independently, so both can follow the same status.
    if (m_flags.voiceTransmissionEnabled)
        text = qtTrId("connectedServer.audio.status.microphoneActive");
    else if (m_flags.inputAudioReady)
        text = qtTrId("connectedServer.audio.status.inputReady");
    else if (m_flags.outputAudioReady)
        text = qtTrId("connectedServer.audio.status.outputReady");
    else
        text = qtTrId("connectedServer.audio.status.unavailable");
    if (recordingActive)
        text += QStringLiteral(" — ") + qtTrId("connectedServer.audio.status.recording");
    if (recordingRestartFailed)
        text += QStringLiteral(" — ") + qtTrId("connectedServer.audio.status.recordingRestartFailed");
    return text;
}
