/*
 * Mirrors part of the application preferences in a state for display and adds a list of voices
 * loaded on demand. A switched sound event goes to the root store first and reaches m_state when
 * preferencesChanged comes back. The handler for that signal and prepareIfNeeded() both change the
 * state through publish(), which compares, assigns and signals one field at a time.
 */
#include "settings/NotificationsPreferencesStore.h"

#include "settings/AppPreferencesStore.h"
#include "sound/MacOSTextToSpeechAnnouncementService.h"

NotificationsPreferencesStore::State NotificationsPreferencesStore::State::from(const AppPreferences &preferences)
{
    State state;
    state.soundNotificationsEnabled = preferences.soundNotificationsEnabled;
    state.soundPack = preferences.soundPack;
    state.disabledSoundEvents = preferences.disabledSoundEvents;
    state.modes.insert(BackgroundMessageAnnouncementType::privateMessages, preferences.privateMessagesBackgroundMode);
    state.modes.insert(BackgroundMessageAnnouncementType::channelMessages, preferences.channelMessagesBackgroundMode);
    state.modes.insert(BackgroundMessageAnnouncementType::broadcastMessages,
                       preferences.broadcastMessagesBackgroundMode);
    state.modes.insert(BackgroundMessageAnnouncementType::sessionHistory, preferences.sessionHistoryBackgroundMode);
    state.macOSTTSVoiceIdentifier = preferences.macOSTTSVoiceIdentifier;
    state.macOSTTSSpeechRate = preferences.macOSTTSSpeechRate;
    state.macOSTTSVolume = preferences.macOSTTSVolume;
    return state;
}

NotificationsPreferencesStore::NotificationsPreferencesStore(AppPreferencesStore &rootStore, VoiceLoader voiceLoader,
                                                             QObject *parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_voiceLoader(voiceLoader ? std::move(voiceLoader) : VoiceLoader(&MacOSTextToSpeechAnnouncementService::requestAvailableVoices))
    , m_state(State::from(rootStore.preferences()))
{
    connect(&rootStore, &AppPreferencesStore::preferencesChanged, this, [this](const AppPreferences &preferences) {
        // The loaded voices survive every change of the preferences.
        const State next = State::from(preferences);
        // Each field that differs sends its own pair of signals, so a listener can see some fields
        // new and others still old. A record with a new pack and a new volume gives two pairs.
        publish(&State::soundNotificationsEnabled, next.soundNotificationsEnabled);
        publish(&State::soundPack, next.soundPack);
        publish(&State::disabledSoundEvents, next.disabledSoundEvents);
        publish(&State::modes, next.modes);
        publish(&State::macOSTTSVoiceIdentifier, next.macOSTTSVoiceIdentifier);
        publish(&State::macOSTTSSpeechRate, next.macOSTTSSpeechRate);
        publish(&State::macOSTTSVolume, next.macOSTTSVolume);
    });
}

template <typename T> void NotificationsPreferencesStore::publish(T State::*field, const T &value)
{
    if (m_state.*field == value)
        return;
    // Sent while m_state still holds the old value, so a listener can compare before and after.
    emit stateWillChange();
    m_state.*field = value;
    emit stateChanged();
}

void NotificationsPreferencesStore::prepareIfNeeded()
{
    if (m_hasPrepared)
        return;
    // Set before the signals and the loader run, so a slot that calls this method again starts no
    // second load.
    m_hasPrepared = true;
    publish(&State::isVoiceOptionsLoading, true);
    m_voiceLoader(this, [this](const QList<MacOSTextToSpeechVoiceOption> &voices) {
        // The voices are published first, so a listener that sees the loading end already finds
        // the list. An empty result equals the initial list and sends only the second pair.
        publish(&State::voiceOptions, voices);
        publish(&State::isVoiceOptionsLoading, false);
    });
}

void NotificationsPreferencesStore::setSoundEventEnabled(NotificationSound sound, bool enabled)
{
    // The set holds the sounds that are off, so enabling one removes it. This is a copy; changing
    // m_state here would make publish() find no difference later and send no signal.
    QSet<NotificationSound> disabled = m_state.disabledSoundEvents;
    if (enabled)
        disabled.remove(sound);
    else
        disabled.insert(sound);
    m_rootStore.updateDisabledSoundEvents(disabled);
}
