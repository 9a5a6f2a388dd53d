#pragma once

#include "model/TeamTalkGender.h"
#include "model/UserSubscriptionOption.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>

class AppPreferencesStore;
struct AppPreferences;

// What the general and connection panes show of the preferences. Simple
// changes go straight to the root store; the new state then comes back here.
class ConnectionPreferencesStore : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        QString defaultNickname;
        QString defaultStatusMessage;
        TeamTalkGender defaultGender = TeamTalkGender::neutral;
        int autoAwayTimeoutMinutes = 0;
        QString autoAwayStatusMessage;
        bool autoJoinRootChannel = false;
        bool autoReconnect = false;
        bool rejoinLastChannelOnReconnect = false;
        // All eleven options.
        QMap<UserSubscriptionOption, bool> subscriptions;
        bool skipKickConfirmation = false;
        bool adaptiveJitterBuffer = false;

        bool operator==(const State &) const = default;

        static State from(const AppPreferences &preferences);
    };

    // onSubscriptionPreferencesChanged is run by the connection pane after
    // each switch of a subscription default; it may be empty.
    explicit ConnectionPreferencesStore(AppPreferencesStore &rootStore,
                                        std::function<void()> onSubscriptionPreferencesChanged = {},
                                        QObject *parent = nullptr);

    const State &state() const { return m_state; }
    AppPreferencesStore &rootStore() const { return m_rootStore; }
    const std::function<void()> &onSubscriptionPreferencesChanged() const
    {
        return m_onSubscriptionPreferencesChanged;
    }

    // The value of a subscription default as the preferences hold it.
    static bool subscriptionEnabled(const AppPreferences &preferences, UserSubscriptionOption option);

signals:
    void stateWillChange();
    void stateChanged();

private:
    AppPreferencesStore &m_rootStore;
    std::function<void()> m_onSubscriptionPreferencesChanged;
    State m_state;
};
