#pragma once

#include "settings/AdvancedInputAudioPreferences.h"
#include "settings/AppPreferences.h"
#include "settings/AudioDevicePreference.h"
#include "settings/BackgroundMessageAnnouncementMode.h"
#include "settings/BackgroundMessageAnnouncementType.h"
#include "sound/NotificationSound.h"
#include "settings/SavedServersSortField.h"
#include "model/SessionHistoryEntry.h"
#include "model/TeamTalkGender.h"
#include "model/UserSubscriptionOption.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class SoundPlayer;
class UserDefaults;

// Owns the user's preferences: loads them, publishes them, offers one
// normalising update per setting, and saves them as JSON under
// "appPreferences.value" 0.15 s after the last change. Keeps the notification
// sound player in line with the three sound settings.
//
// Lives on the main thread. preferences() and advancedInputAudio() may also be
// called from other threads; they always see one whole record.
class AppPreferencesStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int persistDelayMs = 150;
    static const QString storageKey;

    explicit AppPreferencesStore(UserDefaults &userDefaults, QObject *parent = nullptr);
    AppPreferencesStore(UserDefaults &userDefaults, SoundPlayer &soundPlayer, QObject *parent = nullptr);
    // Writes a change that is still waiting.
    ~AppPreferencesStore() override;

    AppPreferences preferences() const;

    // Calls handler at once with the current record, then with every newly
    // assigned record, for as long as context lives.
    QMetaObject::Connection subscribe(const QObject *context,
                                      std::function<void(const AppPreferences &)> handler);

    void updateDefaultNickname(const QString &nickname);
    void updateDefaultStatusMessage(const QString &message);
    void updateDefaultGender(TeamTalkGender gender);
    void updateAutoAwayTimeoutMinutes(int minutes);
    void updateAutoAwayStatusMessage(const QString &message);
    void updatePrefersAutomaticTeamTalkConfigDetection(bool enabled);
    void updateUseRelativeTimestamps(bool enabled);
    void updateLastRecordingWasActive(bool active);
    void updateAutoRestartRecording(bool enabled);
    void updatePreferredInputDevice(const AudioDevicePreference &device);
    void updatePreferredOutputDevice(const AudioDevicePreference &device);
    void updateVoiceOverChannelMessagesEnabled(bool enabled);
    void updateVoiceOverPrivateMessagesEnabled(bool enabled);
    void updateVoiceOverBroadcastMessagesEnabled(bool enabled);
    void updateDisabledSessionHistoryKinds(const QSet<SessionHistoryEntry::Kind> &kinds);
    void updateSessionHistoryKindEnabled(SessionHistoryEntry::Kind kind, bool enabled);
    void updateAutoJoinRootChannel(bool enabled);
    void updateAutoReconnect(bool enabled);
    void updateRejoinLastChannelOnReconnect(bool enabled);
    void updateSubscriptionEnabledByDefault(bool enabled, UserSubscriptionOption option);
    void updateSoundNotificationsEnabled(bool enabled);
    void updateLastVoiceTransmissionEnabled(bool enabled);
    void updateBackgroundAnnouncementMode(BackgroundMessageAnnouncementMode mode,
                                          BackgroundMessageAnnouncementType type);
    void updateMacOSTTSVoiceIdentifier(const std::optional<QString> &identifier);
    void updateMacOSTTSSpeechRate(double rate);
    void updateMacOSTTSVolume(double volume);
    void updateRecordingFolderBookmark(const std::optional<QByteArray> &bookmark);
    void updateRecordingAudioFileFormat(int format);
    void updateRecordingMode(int mode);
    void updateSoundPack(const QString &pack);
    void mutateSkipKickConfirmation(bool skip);
    void mutateAdaptiveJitterBuffer(bool enabled);
    void updateDisabledSoundEvents(const QSet<NotificationSound> &sounds);
    void updateInputGainDB(double decibels);
    void updateOutputGainDB(double decibels);
    void updateSavedServersSortField(SavedServersSortField field);
    void updateSavedServersSortAscending(bool ascending);
    // Stored for the device when an identifier is given, else as the fallback.
    void updateAdvancedInputAudio(const AdvancedInputAudioPreferences &settings,
                                  const std::optional<QString> &deviceID);
    void clearAdvancedInputAudioFallbackProfile();

    // The device's own profile, else the fallback, else automatic without
    // echo cancellation.
    AdvancedInputAudioPreferences advancedInputAudio(const std::optional<QString> &deviceID) const;

    // The recording folder, or none. A stale bookmark is replaced by a fresh one.
    std::optional<QUrl> resolveRecordingFolderURL();

    // Writes a waiting change now; also runs when the application quits.
    void flush();

    // How long after the last change the waiting save runs, or none when no
    // save waits. For tests, which check the figure itself.
    std::optional<std::chrono::milliseconds> pendingSaveDelay() const;

signals:
    // Before each assignment of a new record.
    void preferencesWillChange();
    void preferencesChanged(const AppPreferences &preferences);

private:
    void load();
    void configureSoundPlayer();
    // Applies change to a copy; assigns and saves only when the copy differs.
    void update(const std::function<void(AppPreferences &)> &change);
    void persist(const AppPreferences &preferences);
    void writePending();

    UserDefaults &m_userDefaults;
    SoundPlayer &m_soundPlayer;
    mutable QMutex m_mutex;
    AppPreferences m_preferences;
    std::optional<AppPreferences> m_pendingPersist;
    QTimer m_persistTimer;
};
