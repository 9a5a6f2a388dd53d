/*
 * Keeps the current preferences in memory, announces changes and saves them to the user defaults
 * after a delay. The constructor loads the stored record and then sets up the sound player from
 * it. Setters go through update(), which edits a copy, swaps it in under the mutex with a signal
 * before and after, and queues it behind a single-shot timer. When the timer fires, or flush() is
 * called, the queued copy is encoded and written. The mutex covers only the record in memory; the
 * timer and the queued copy are used without it.
 */
#include "settings/AppPreferencesStore.h"

#include "platform/SecurityScopedBookmark.h"
#include "sound/SoundPlayer.h"
#include "settings/UnreadableStoredValue.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QtDebug>
#include <cmath>

// Renaming this key would leave the existing record unfound, and the store would start from the
// defaults.
const QString AppPreferencesStore::storageKey = QStringLiteral("appPreferences.value");

// Uses the application's shared player; the other constructor does the work and accepts any
// player.
AppPreferencesStore::AppPreferencesStore(UserDefaults &userDefaults, QObject *parent)
    : AppPreferencesStore(userDefaults, SoundPlayer::shared(), parent)
{
}

AppPreferencesStore::AppPreferencesStore(UserDefaults &userDefaults, SoundPlayer &soundPlayer,
                                         QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_soundPlayer(soundPlayer)
{
    // Fires once for each start, and persist() restarts it, so a run of quick changes ends in one
    // write.
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(persistDelayMs);
    connect(&m_persistTimer, &QTimer::timeout, this, &AppPreferencesStore::writePending);
    // Once the event loop has ended the timer can no longer fire, so quitting writes whatever is
    // still queued. Without an application object only the destructor does this.
    if (auto *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AppPreferencesStore::flush);
    // Loading has to come first, or the sound player would be set up from the defaults. Neither
    // step emits a signal.
    load();
    configureSoundPlayer();
}

AppPreferencesStore::~AppPreferencesStore()
{
    // Saves a change whose timer has not fired yet. The user defaults are held by reference and
    // therefore must outlive the store.
    flush();
}

void AppPreferencesStore::load()
{
    const auto data = m_userDefaults.data(storageKey);
    // Nothing stored yet, as on a first start: the field defaults stay in force and nothing is
    // written until something changes.
    if (!data)
        return;
    QString error;
    if (auto decoded = AppPreferences::decode(*data, &error)) {
        m_preferences = std::move(*decoded);
        return;
    }
    // The defaults stand in, and the first change overwrites the stored text,
    // so the unreadable text is kept where the user can still recover it.
    UnreadableStoredValue::keep(m_userDefaults, storageKey, *data, error);
}

void AppPreferencesStore::configureSoundPlayer()
{
    // One copy serves all three calls, so the player gets settings that belong together.
    const AppPreferences current = preferences();
    m_soundPlayer.setEnabled(current.soundNotificationsEnabled);
    m_soundPlayer.loadPack(current.soundPack);
    m_soundPlayer.setDisabledSounds(current.disabledSoundEvents);
}

// Returns a copy made under the lock, so the caller can keep it while later updates replace the
// record.
AppPreferences AppPreferencesStore::preferences() const
{
    QMutexLocker lock(&m_mutex);
    return m_preferences;
}

QMetaObject::Connection AppPreferencesStore::subscribe(const QObject *context,
                                                       std::function<void(const AppPreferences &)> handler)
{
    // The handler runs once at once, on the calling thread, so a subscriber needs no separate
    // first read. It is connected only afterwards. Later calls follow the context object: they run
    // in its thread and stop when it is destroyed.
    handler(preferences());
    return connect(this, &AppPreferencesStore::preferencesChanged, context, std::move(handler));
}

// Call this on the store's own thread, since it ends by starting a QTimer. The change function
// works on a copy without the lock held, so it may itself call preferences(); with the lock held,
// that call would deadlock on the non-recursive mutex.
void AppPreferencesStore::update(const std::function<void(AppPreferences &)> &change)
{
    AppPreferences changed = preferences();
    change(changed);
    {
        QMutexLocker lock(&m_mutex);
        // An edit that leaves the record equal ends here: no signals and no save. Setters can
        // therefore be called repeatedly with the same value.
        if (changed == m_preferences)
            return;
    }
    // Emitted while preferences() still returns the old record, and outside the lock so that
    // directly connected slots can read it.
    emit preferencesWillChange();
    {
        QMutexLocker lock(&m_mutex);
        m_preferences = changed;
    }
    emit preferencesChanged(changed);
    persist(changed);
}

void AppPreferencesStore::persist(const AppPreferences &preferences)
{
    // Replaces any copy still waiting. Each copy is the complete record, so the latest one
    // contains the earlier changes and nothing is lost by dropping its predecessor. Restarting the
    // timer counts the delay from the last change.
    m_pendingPersist = preferences;
    m_persistTimer.start();
}

void AppPreferencesStore::writePending()
{
    // Normal when flush() runs after the timer has already saved, or runs twice.
    if (!m_pendingPersist)
        return;
    const AppPreferences toSave = std::move(*m_pendingPersist);
    // Moving from the optional's content does not empty the optional itself. Without this reset
    // the next flush would take the moved-from record for a pending one and write it over the good
    // data.
    m_pendingPersist.reset();
    QString error;
    const auto data = toSave.encode(&error);
    // The stored text stays as it was and the queued copy is gone, but the change remains in
    // memory. The next update queues the complete record again.
    if (!data) {
        qWarning().noquote() << QStringLiteral("Preferences not saved: %1").arg(error);
        return;
    }
    m_userDefaults.setData(storageKey, *data);
}

std::optional<std::chrono::milliseconds> AppPreferencesStore::pendingSaveDelay() const
{
    if (!m_persistTimer.isActive())
        return std::nullopt;
    // This is the full configured interval, not the time left until the save.
    return m_persistTimer.intervalAsDuration();
}

void AppPreferencesStore::flush()
{
    // The order matters: stopping the timer avoids a needless later wake-up, and the write has to
    // precede the sync for the sync to include it. At shutdown this may run from both the quit
    // signal and the destructor; the second run finds nothing queued and only syncs.
    m_persistTimer.stop();
    writePending();
    m_userDefaults.sync();
}

void AppPreferencesStore::updateDefaultNickname(const QString &nickname)
{
    const QString trimmed = AppPreferences::trimmedText(nickname);
    // A nickname of nothing but spaces is ignored and the previous one stays. The status messages
    // below may be emptied.
    if (trimmed.isEmpty())
        return;
    update([&](AppPreferences &p) { p.defaultNickname = trimmed; });
}

void AppPreferencesStore::updateDefaultStatusMessage(const QString &message)
{
    update([&](AppPreferences &p) { p.defaultStatusMessage = AppPreferences::trimmedText(message); });
}

void AppPreferencesStore::updateDefaultGender(TeamTalkGender gender)
{
    update([&](AppPreferences &p) { p.defaultGender = gender; });
}

void AppPreferencesStore::updateAutoAwayTimeoutMinutes(int minutes)
{
    // A request for 900 is stored as 720, and a following request for 1000 then changes nothing
    // and emits nothing.
    update([&](AppPreferences &p) {
        p.autoAwayTimeoutMinutes = AppPreferences::clampedAutoAwayTimeoutMinutes(minutes);
    });
}

void AppPreferencesStore::updateAutoAwayStatusMessage(const QString &message)
{
    update([&](AppPreferences &p) { p.autoAwayStatusMessage = AppPreferences::trimmedText(message); });
}

void AppPreferencesStore::updatePrefersAutomaticTeamTalkConfigDetection(bool enabled)
{
    update([&](AppPreferences &p) { p.prefersAutomaticTeamTalkConfigDetection = enabled; });
}

void AppPreferencesStore::updateUseRelativeTimestamps(bool enabled)
{
    update([&](AppPreferences &p) { p.useRelativeTimestamps = enabled; });
}

void AppPreferencesStore::updateLastRecordingWasActive(bool active)
{
    update([&](AppPreferences &p) { p.lastRecordingWasActive = active; });
}

void AppPreferencesStore::updateAutoRestartRecording(bool enabled)
{
    update([&](AppPreferences &p) { p.autoRestartRecording = enabled; });
}

// Advanced capture settings are keyed by device, so switching devices leaves the saved profiles in
// place.
void AppPreferencesStore::updatePreferredInputDevice(const AudioDevicePreference &device)
{
    update([&](AppPreferences &p) { p.preferredInputDevice = device; });
}

void AppPreferencesStore::updatePreferredOutputDevice(const AudioDevicePreference &device)
{
    update([&](AppPreferences &p) { p.preferredOutputDevice = device; });
}

void AppPreferencesStore::updateVoiceOverChannelMessagesEnabled(bool enabled)
{
    update([&](AppPreferences &p) { p.voiceOverAnnouncements.channelMessagesEnabled = enabled; });
}

void AppPreferencesStore::updateVoiceOverPrivateMessagesEnabled(bool enabled)
{
    update([&](AppPreferences &p) { p.voiceOverAnnouncements.privateMessagesEnabled = enabled; });
}

void AppPreferencesStore::updateVoiceOverBroadcastMessagesEnabled(bool enabled)
{
    update([&](AppPreferences &p) { p.voiceOverAnnouncements.broadcastMessagesEnabled = enabled; });
}

// Replaces the whole set, whereas updateSessionHistoryKindEnabled() changes a single kind.
void AppPreferencesStore::updateDisabledSessionHistoryKinds(const QSet<SessionHistoryEntry::Kind> &kinds)
{
    update([&](AppPreferences &p) { p.voiceOverAnnouncements.disabledSessionHistoryKinds = kinds; });
}

void AppPreferencesStore::updateSessionHistoryKindEnabled(SessionHistoryEntry::Kind kind, bool enabled)
{
    update([&](AppPreferences &p) {
        // The set lists what is switched off, so enabling removes a kind and disabling adds it.
        // Repeating either leaves the set equal and update() stops early.
        if (enabled)
            p.voiceOverAnnouncements.disabledSessionHistoryKinds.remove(kind);
        else
            p.voiceOverAnnouncements.disabledSessionHistoryKinds.insert(kind);
    });
}

void AppPreferencesStore::updateAutoJoinRootChannel(bool enabled)
{
    update([&](AppPreferences &p) { p.autoJoinRootChannel = enabled; });
}

void AppPreferencesStore::updateAutoReconnect(bool enabled)
{
    update([&](AppPreferences &p) { p.autoReconnect = enabled; });
}

void AppPreferencesStore::updateRejoinLastChannelOnReconnect(bool enabled)
{
    update([&](AppPreferences &p) { p.rejoinLastChannelOnReconnect = enabled; });
}

void AppPreferencesStore::updateSubscriptionEnabledByDefault(bool enabled, UserSubscriptionOption option)
{
    update([&](AppPreferences &p) {
        // Maps each option to its own flag, the subscribe and intercept variants being independent
        // of each other. There is no default case, so compilers that check enum switches can point
        // out an option added later.
        switch (option) {
        case UserSubscriptionOption::privateMessages:
            p.subscribePrivateMessages = enabled;
            break;
        case UserSubscriptionOption::channelMessages:
            p.subscribeChannelMessages = enabled;
            break;
        case UserSubscriptionOption::broadcastMessages:
            p.subscribeBroadcastMessages = enabled;
            break;
        case UserSubscriptionOption::voice:
            p.subscribeVoice = enabled;
            break;
        case UserSubscriptionOption::desktop:
            p.subscribeDesktop = enabled;
            break;
        case UserSubscriptionOption::mediaFile:
            p.subscribeMediaFile = enabled;
            break;
        case UserSubscriptionOption::interceptPrivateMessages:
            p.interceptPrivateMessages = enabled;
            break;
        case UserSubscriptionOption::interceptChannelMessages:
            p.interceptChannelMessages = enabled;
            break;
        case UserSubscriptionOption::interceptVoice:
            p.interceptVoice = enabled;
            break;
        case UserSubscriptionOption::interceptDesktop:
            p.interceptDesktop = enabled;
            break;
        case UserSubscriptionOption::interceptMediaFile:
            p.interceptMediaFile = enabled;
            break;
        }
    });
}

void AppPreferencesStore::updateSoundNotificationsEnabled(bool enabled)
{
    update([&](AppPreferences &p) { p.soundNotificationsEnabled = enabled; });
    // The player is told directly, after the subscribers and even when the stored value was
    // already the same. configureSoundPlayer() runs only at start-up, so without this call the
    // player would keep its old state.
    m_soundPlayer.setEnabled(enabled);
}

void AppPreferencesStore::updateLastVoiceTransmissionEnabled(bool enabled)
{
    update([&](AppPreferences &p) { p.lastVoiceTransmissionEnabled = enabled; });
}

void AppPreferencesStore::updateBackgroundAnnouncementMode(BackgroundMessageAnnouncementMode mode,
                                                           BackgroundMessageAnnouncementType type)
{
    update([&](AppPreferences &p) {
        // Each message type has its own mode, so changing one leaves the other three as they are.
        switch (type) {
        case BackgroundMessageAnnouncementType::privateMessages:
            p.privateMessagesBackgroundMode = mode;
            break;
        case BackgroundMessageAnnouncementType::channelMessages:
            p.channelMessagesBackgroundMode = mode;
            break;
        case BackgroundMessageAnnouncementType::broadcastMessages:
            p.broadcastMessagesBackgroundMode = mode;
            break;
        case BackgroundMessageAnnouncementType::sessionHistory:
            p.sessionHistoryBackgroundMode = mode;
            break;
        }
    });
}

void AppPreferencesStore::updateMacOSTTSVoiceIdentifier(const std::optional<QString> &identifier)
{
    update([&](AppPreferences &p) {
        // An empty identifier is turned into none, which selects the system voice and leaves the
        // key out of the saved record.
        p.macOSTTSVoiceIdentifier =
            identifier && !identifier->isEmpty() ? identifier : std::optional<QString>();
    });
}

// A NaN cannot be written as JSON: taking it would make this and every later
// save fail, so it is refused like any other value that is no setting.
void AppPreferencesStore::updateMacOSTTSSpeechRate(double rate)
{
    if (std::isnan(rate))
        return;
    update([&](AppPreferences &p) { p.macOSTTSSpeechRate = AppPreferences::clampedSpeechRate(rate); });
}

void AppPreferencesStore::updateMacOSTTSVolume(double volume)
{
    // Only NaN is refused here; an infinite volume passes and is clamped to 0 or 1.
    if (std::isnan(volume))
        return;
    update([&](AppPreferences &p) { p.macOSTTSVolume = AppPreferences::clampedSpeechVolume(volume); });
}

void AppPreferencesStore::updateRecordingFolderBookmark(const std::optional<QByteArray> &bookmark)
{
    // Passing none forgets the folder, and its key is then missing from the next save.
    update([&](AppPreferences &p) { p.recordingFolderBookmark = bookmark; });
}

void AppPreferencesStore::updateRecordingAudioFileFormat(int format)
{
    update([&](AppPreferences &p) { p.recordingAudioFileFormat = format; });
}

void AppPreferencesStore::updateRecordingMode(int mode)
{
    update([&](AppPreferences &p) { p.recordingMode = mode; });
}

void AppPreferencesStore::updateSoundPack(const QString &pack)
{
    update([&](AppPreferences &p) { p.soundPack = pack; });
    // Loads the pack after the preference has changed, so subscribers may be notified before the
    // new sounds are loaded.
    m_soundPlayer.loadPack(pack);
}

void AppPreferencesStore::mutateSkipKickConfirmation(bool skip)
{
    update([&](AppPreferences &p) { p.skipKickConfirmation = skip; });
}

void AppPreferencesStore::mutateAdaptiveJitterBuffer(bool enabled)
{
    update([&](AppPreferences &p) { p.adaptiveJitterBuffer = enabled; });
}

void AppPreferencesStore::updateDisabledSoundEvents(const QSet<NotificationSound> &sounds)
{
    update([&](AppPreferences &p) { p.disabledSoundEvents = sounds; });
    // The set replaces the previous one in the player as well, so callers pass all disabled
    // sounds, not just the newly disabled ones.
    m_soundPlayer.setDisabledSounds(sounds);
}

void AppPreferencesStore::updateInputGainDB(double decibels)
{
    if (std::isnan(decibels))
        return;
    // Rounding to whole decibels also limits notifications: moving from 2.1 to 2.4 gives 2 both
    // times, so the second call has no effect.
    update([&](AppPreferences &p) { p.inputGainDB = AppPreferences::normalizedGainDB(decibels); });
}

void AppPreferencesStore::updateOutputGainDB(double decibels)
{
    if (std::isnan(decibels))
        return;
    update([&](AppPreferences &p) { p.outputGainDB = AppPreferences::normalizedGainDB(decibels); });
}

void AppPreferencesStore::updateSavedServersSortField(SavedServersSortField field)
{
    update([&](AppPreferences &p) { p.savedServersSort.field = field; });
}

void AppPreferencesStore::updateSavedServersSortAscending(bool ascending)
{
    update([&](AppPreferences &p) { p.savedServersSort.ascending = ascending; });
}

void AppPreferencesStore::updateAdvancedInputAudio(const AdvancedInputAudioPreferences &settings,
                                                   const std::optional<QString> &deviceID)
{
    update([&](AppPreferences &p) {
        // An empty identifier counts as no identifier, the same rule that fromJson() and
        // advancedInputAudio() follow. Otherwise settings could be filed under an empty key that
        // the lookup never consults.
        if (deviceID && !deviceID->isEmpty())
            p.advancedInputAudioProfiles.profilesByDeviceID.insert(*deviceID, settings);
        else
            p.advancedInputAudioProfiles.fallbackProfile = settings;
    });
}

void AppPreferencesStore::clearAdvancedInputAudioFallbackProfile()
{
    // Profiles of individual devices stay. Devices without one get default settings from the next
    // lookup on.
    update([](AppPreferences &p) { p.advancedInputAudioProfiles.fallbackProfile.reset(); });
}

AdvancedInputAudioPreferences
AppPreferencesStore::advancedInputAudio(const std::optional<QString> &deviceID) const
{
    // The lock is held to the end because the reference and the iterator point into the shared
    // record; the result is returned by value.
    QMutexLocker lock(&m_mutex);
    const AdvancedInputAudioProfiles &profiles = m_preferences.advancedInputAudioProfiles;
    if (deviceID && !deviceID->isEmpty()) {
        const auto found = profiles.profilesByDeviceID.constFind(*deviceID);
        if (found != profiles.profilesByDeviceID.cend())
            return found.value();
    }
    // Reached without an identifier or when the device has no profile of its own: the fallback
    // comes next, then plain defaults.
    return profiles.fallbackProfile.value_or(AdvancedInputAudioPreferences{});
}

std::optional<QUrl> AppPreferencesStore::resolveRecordingFolderURL()
{
    const auto bookmark = preferences().recordingFolderBookmark;
    if (!bookmark)
        return std::nullopt;
    const auto path = SecurityScopedBookmark::resolve(*bookmark);
    if (!path)
        return std::nullopt;
    // A bookmark that no longer reads back as itself is stale: store a fresh one.
    const QByteArray fresh = SecurityScopedBookmark::create(*path);
    // An empty result means that no new bookmark could be made, so the old one is kept. Storing a
    // fresh one goes through update(), so resolving the folder can emit change signals and queue a
    // save.
    if (!fresh.isEmpty() && fresh != *bookmark)
        updateRecordingFolderBookmark(fresh);
    return QUrl::fromLocalFile(*path);
}
