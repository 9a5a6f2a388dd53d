#pragma once

#include "model/UserSubscriptionOption.h"

#include <QMap>
#include <QWidget>

class ConnectionPreferencesStore;
class QCheckBox;

// Five switches for how the client behaves on a server, and the defaults of
// the eleven subscriptions, which also take effect on the connected server
// at once. Every switch stores at once.
class PreferencesConnectionView : public QWidget
{
    Q_OBJECT

public:
    explicit PreferencesConnectionView(ConnectionPreferencesStore &store, QWidget *parent = nullptr);

    QCheckBox *autoJoinRootChannelSwitch() const { return m_autoJoinRoot; }
    QCheckBox *autoReconnectSwitch() const { return m_autoReconnect; }
    QCheckBox *rejoinLastChannelSwitch() const { return m_rejoinLastChannel; }
    QCheckBox *skipKickConfirmationSwitch() const { return m_skipKickConfirmation; }
    QCheckBox *adaptiveJitterBufferSwitch() const { return m_adaptiveJitterBuffer; }
    QCheckBox *subscriptionSwitch(UserSubscriptionOption option) const { return m_subscriptionSwitches.value(option); }

private:
    void showState();

    ConnectionPreferencesStore &m_store;
    QCheckBox *m_autoJoinRoot;
    QCheckBox *m_autoReconnect;
    QCheckBox *m_rejoinLastChannel;
    QCheckBox *m_skipKickConfirmation;
    QCheckBox *m_adaptiveJitterBuffer;
    QMap<UserSubscriptionOption, QCheckBox *> m_subscriptionSwitches;
};
