#pragma once

#include "model/SessionHistoryEntry.h"

#include <QObject>
#include <QSet>

class AppPreferencesStore;
struct AppPreferences;

// The screen-reader switches of the announcements pane. The pane writes
// through the root store; the new state comes back here.
class AccessibilityPreferencesStore : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        bool channelMessagesEnabled = true;
        bool privateMessagesEnabled = true;
        bool broadcastMessagesEnabled = true;
        // On while fewer kinds are switched off than can be announced.
        bool sessionHistoryEnabled = true;
        QSet<SessionHistoryEntry::Kind> disabledSessionHistoryKinds;

        bool operator==(const State &) const = default;

        static State from(const AppPreferences &preferences);
    };

    explicit AccessibilityPreferencesStore(AppPreferencesStore &rootStore, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    AppPreferencesStore &rootStore() const { return m_rootStore; }

signals:
    void stateWillChange();
    void stateChanged();

private:
    AppPreferencesStore &m_rootStore;
    State m_state;
};
