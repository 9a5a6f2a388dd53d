#pragma once

#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/AppPreferences.h"
#include "audio/AdvancedMicrophoneAudioTargetFormat.h"
#include "settings/AudioDeviceCatalog.h"
#include "settings/AudioDevicePreference.h"
#include "audio/InputAudioDeviceInfo.h"
#include "session/TeamTalkConnectionError.h"
#include "TeamTalkSdk.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AdvancedMicrophoneAudioEngine;
class AudioDeviceChangeMonitor;
class DispatchQueue;
class SpeakerTapCapture;
struct AdvancedMicrophoneAudioChunk;

// The controller's sound hardware: the SDK's output and virtual input, the
// microphone engine that feeds the virtual input, the echo reference, voice
// transmission, gains, master mute and the restart of the sound system.
// Every method whose name ends in Locked runs on the controller's queue; the
// flags it keeps are the controller's own, which the snapshot and the teardown
// read as well.
class LocalAudioRuntime
{
public:
    using Error = std::optional<TeamTalkConnectionError>;
    enum class AudioDirection { input, output };

    struct Flags
    {
        bool &outputAudioReady;
        bool &teamTalkVirtualInputReady;
        bool &inputAudioReady;
        bool &voiceTransmissionEnabled;
        bool &masterMuted;
        bool &hearMyselfEnabled;
    };

    struct Hooks
    {
        // The controller's current instance (queue only); null without a session.
        std::function<TTInstance *()> currentInstance;
        // Publishes a full snapshot when a session record exists (queue only).
        std::function<void()> publishAll;
        // Replaces TT_InitSoundOutputDevice(instance, id) when set.
        std::function<bool(TTInstance *)> openOutputDevice;
        // Whether the system lets the application capture audio.
        std::function<bool()> microphoneAccessAuthorized;
    };

    // The preferences as the controller's queue holds them (queue only).
    using PreferencesSource = std::function<const AppPreferences &()>;

    LocalAudioRuntime(PreferencesSource preferences, DispatchQueue &queue, Flags flags, Hooks hooks);
    ~LocalAudioRuntime();

    LocalAudioRuntime(const LocalAudioRuntime &) = delete;
    LocalAudioRuntime &operator=(const LocalAudioRuntime &) = delete;

    // Pure helpers.
    static constexpr qint32 virtualInputDeviceID = TT_SOUNDDEVICE_ID_VIRTUAL;
    static constexpr qint32 mixedPlaybackUserID = TT_MUXED_USERID;
    // Whole decibels (halves away from zero) within -24…24.
    static double normalizedGainDB(double decibels);
    // round(1000 × 10^(dB/20)) within 0…32000.
    static qint32 teamTalkVolume(double decibels);
    static qint32 userVolumeFromPercent(double percent);
    static int percentFromUserVolume(qint32 volume);
    // The format the microphone must deliver for a channel codec; none with a
    // localised reason when the codec asks for a rate or frame size that voice
    // cannot be built for.
    static std::optional<AdvancedMicrophoneAudioTargetFormat> targetFormatForCodec(const AudioCodec &codec,
                                                                                  QString *error);
    static QString persistentID(const SoundDevice &device);
    static AudioDeviceCatalog makeCatalog(const QList<SoundDevice> &devices);
    // The SDK id of the preferred device, or none when the default applies.
    static std::optional<qint32> preferredDeviceID(const AudioDevicePreference &preference,
                                                   const QList<AudioDeviceOption> &availableDevices,
                                                   const QList<SoundDevice> &devices, AudioDirection direction);
    static AdvancedInputAudioPreferences effectiveProcessingPreferences(const AdvancedInputAudioPreferences &stored,
                                                                        const InputAudioDeviceInfo &device);

    // Main thread.
    void setAudioDeviceChangeMonitor(AudioDeviceChangeMonitor *monitor);

    // Devices.
    QList<SoundDevice> loadSoundDevicesLocked(bool forceRefresh);
    AudioDeviceCatalog availableAudioDevicesLocked(bool forceRefresh);
    AudioDeviceCatalog refreshAvailableAudioDevicesLocked();
    Error selectedDeviceIDLocked(const AudioDevicePreference &preference,
                                 const QList<AudioDeviceOption> &availableDevices, AudioDirection direction,
                                 qint32 &deviceID);

    Error ensureDirectOutputAudioReadyLocked(TTInstance *instance);
    Error ensureTeamTalkVirtualInputReadyLocked(TTInstance *instance);
    Error ensureAdvancedMicrophoneInputReadyLocked(TTInstance *instance);
    void stopAdvancedMicrophoneInputLocked(TTInstance *instance, const QString &reason);
    void refreshAdvancedMicrophoneTargetIfNeededLocked(TTInstance *instance);
    Error currentAdvancedMicrophoneTargetFormatLocked(TTInstance *instance,
                                                     AdvancedMicrophoneAudioTargetFormat &format);
    bool isCaptureRunningLocked() const;
    std::optional<AdvancedMicrophoneAudioTargetFormat> targetFormatLocked() const { return m_targetFormat; }

    // Voice transmission; the caller publishes and stores the preference.
    Error activateVoiceTransmissionLocked(TTInstance *instance);
    void deactivateVoiceTransmissionLocked(TTInstance *instance);
    // After the own join: true when voice is now sent.
    bool restoreVoiceTransmissionLocked(TTInstance *instance);

    // One mixed-playback event of the SDK: feeds the echo canceller.
    void handleAudioBlockEventLocked(TTInstance *instance, qint32 userID);

    // Gains, mute, hearing oneself.
    void applyInputGainDBLocked(double decibels);
    void applyOutputGainDBLocked(TTInstance *instance, double decibels);
    bool toggleMasterMuteLocked(TTInstance *instance);
    // None when there is no own user id.
    std::optional<bool> toggleHearMyselfLocked(TTInstance *instance);
    Error reinitializeAudioDevicesLocked(TTInstance *instance);
    // instance may be null: the sound system alone restarts.
    Error restartSoundSystemLocked(TTInstance *instance);

    // Closes the devices of an instance about to be closed.
    void teardownLocked(TTInstance *instance);

    QString makeAudioStatusText(bool recordingActive, bool recordingRestartFailed) const;

private:
    struct ChunkRelay;

    AdvancedMicrophoneAudioEngine &engineLocked();
    void insertChunkLocked(const AdvancedMicrophoneAudioChunk &chunk);
    bool startSpeakerTapForAECLocked();
    void closeVirtualInputLocked(TTInstance *instance);
    void closeOutputLocked(TTInstance *instance);

    PreferencesSource m_preferences;
    Flags m_flags;
    Hooks m_hooks;
    std::shared_ptr<ChunkRelay> m_relay;
    std::unique_ptr<AdvancedMicrophoneAudioEngine> m_engine;
    std::unique_ptr<SpeakerTapCapture> m_speakerTap;
    std::optional<AdvancedMicrophoneAudioTargetFormat> m_targetFormat;
    std::chrono::steady_clock::time_point m_suppressDeviceChangeUntil{};
    bool m_isRestartingSoundSystem = false;
    bool m_mixedPlaybackBlocksEnabled = false;
    QList<SoundDevice> m_cachedSoundDevices;
    std::optional<AudioDeviceCatalog> m_cachedCatalog;
    // Main thread only.
    std::shared_ptr<QPointer<AudioDeviceChangeMonitor>> m_monitor;
};
