#pragma once

#include "model/UserSubscriptionOption.h"

#include <QMap>
#include <QObject>

// The one shared record of what the menu bar shows, enables and checks. The
// windows and the application delegate write it as their state changes; the
// menu bar rebuilds on changed(). A setter given the value already held does
// nothing, so a stream of identical snapshots or selection updates costs no
// rebuild. Main thread only.
class SavedServersMenuState : public QObject
{
    Q_OBJECT
public:
    enum class Mode { savedServers, connectedServer };
    using SubscriptionStates = QMap<UserSubscriptionOption, bool>;

    static SavedServersMenuState &shared();

    // A fresh record; the program uses shared(), tests may make their own.
    SavedServersMenuState();

    bool hasSelection() const { return m_hasSelection; }
    Mode mode() const { return m_mode; }
    bool hasSelectedChannel() const { return m_hasSelectedChannel; }
    bool isInChannel() const { return m_isInChannel; }
    bool isAdministrator() const { return m_isAdministrator; }
    bool canSendBroadcast() const { return m_canSendBroadcast; }
    bool isNicknameLocked() const { return m_isNicknameLocked; }
    bool isStatusLocked() const { return m_isStatusLocked; }
    bool hasSelectedUsers() const { return m_hasSelectedUsers; }
    bool hasSingleSelectedUser() const { return m_hasSingleSelectedUser; }
    bool hasSingleSelectedOtherUser() const { return m_hasSingleSelectedOtherUser; }
    bool isSelectedUserMuted() const { return m_isSelectedUserMuted; }
    bool isSelectedUserChannelOperator() const { return m_isSelectedUserChannelOperator; }
    bool isMasterMuted() const { return m_isMasterMuted; }
    bool isRecordingActive() const { return m_isRecordingActive; }
    const SubscriptionStates &selectedUserSubscriptionStates() const { return m_selectedUserSubscriptionStates; }
    // An option without an entry counts as off.
    bool isSubscriptionChecked(UserSubscriptionOption option) const
    {
        return m_selectedUserSubscriptionStates.value(option, false);
    }

    void setHasSelection(bool value);
    void setMode(Mode value);
    void setHasSelectedChannel(bool value);
    void setIsInChannel(bool value);
    void setIsAdministrator(bool value);
    void setCanSendBroadcast(bool value);
    void setIsNicknameLocked(bool value);
    void setIsStatusLocked(bool value);
    void setHasSelectedUsers(bool value);
    void setHasSingleSelectedUser(bool value);
    void setHasSingleSelectedOtherUser(bool value);
    void setIsSelectedUserMuted(bool value);
    void setIsSelectedUserChannelOperator(bool value);
    void setIsMasterMuted(bool value);
    void setIsRecordingActive(bool value);
    // Compared as a whole: equal keys with equal values.
    void setSelectedUserSubscriptionStates(const SubscriptionStates &value);

    void setConnectedState(bool hasSelectedChannel, bool isInChannel);
    // Clears what belongs to one session's selection and audio: broadcast right,
    // user selection flags, subscription checks, master mute, recording. Leaves
    // the selection of the list, the mode, the channel flags, administrator and
    // the two locks.
    void resetConnectedTransientState();

signals:
    // After every change of any property (one signal per changed property).
    void changed();

private:
    template<typename T>
    void assign(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    bool m_hasSelection = false;
    Mode m_mode = Mode::savedServers;
    bool m_hasSelectedChannel = false;
    bool m_isInChannel = false;
    bool m_isAdministrator = false;
    bool m_canSendBroadcast = false;
    bool m_isNicknameLocked = false;
    bool m_isStatusLocked = false;
    bool m_hasSelectedUsers = false;
    bool m_hasSingleSelectedUser = false;
    bool m_hasSingleSelectedOtherUser = false;
    bool m_isSelectedUserMuted = false;
    bool m_isSelectedUserChannelOperator = false;
    bool m_isMasterMuted = false;
    bool m_isRecordingActive = false;
    SubscriptionStates m_selectedUserSubscriptionStates;
};
