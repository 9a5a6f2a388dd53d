/*
 * Derives the announcement switches from the app preferences, once at construction and then by
 * following the root store.
 */
#include "settings/AccessibilityPreferencesStore.h"

#include "settings/AppPreferencesStore.h"
#include "settings/PaneStateFollower.h"

AccessibilityPreferencesStore::State AccessibilityPreferencesStore::State::from(const AppPreferences &preferences)
{
    const VoiceOverAnnouncementPreferences &voiceOver = preferences.voiceOverAnnouncements;
    State state;
    state.channelMessagesEnabled = voiceOver.channelMessagesEnabled;
    state.privateMessagesEnabled = voiceOver.privateMessagesEnabled;
    state.broadcastMessagesEnabled = voiceOver.broadcastMessagesEnabled;
    // This switch is computed, not stored: with 10 announceable kinds it is still on at 9 disabled
    // and goes off at 10.
    state.sessionHistoryEnabled =
        voiceOver.disabledSessionHistoryKinds.size() < SessionHistoryEntry::announceableKinds().size();
    state.disabledSessionHistoryKinds = voiceOver.disabledSessionHistoryKinds;
    return state;
}

AccessibilityPreferencesStore::AccessibilityPreferencesStore(AppPreferencesStore &rootStore, QObject *parent)
    : QObject(parent)
    , m_rootStore(rootStore)
    , m_state(State::from(rootStore.preferences()))
{
    // m_state already holds the current preferences here, so following starts from a filled state.
    followPreferences(rootStore, this, m_state);
}
