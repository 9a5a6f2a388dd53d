#pragma once

#include "model/UserSubscriptionOption.h"

// What the menu bar's items call. The application delegate carries them out;
// each checks for itself whether it fits the main window's current mode.
class AppMenuCommands
{
public:
    virtual ~AppMenuCommands() = default;

    virtual void openPreferences() = 0;

    // The saved-servers list.
    virtual void addSavedServer() = 0;
    virtual void connectSelectedSavedServer() = 0;
    virtual void importTeamTalkServers() = 0;
    virtual void exportSelectedSavedServerTTFile() = 0;
    virtual void editSelectedSavedServer() = 0;
    virtual void deleteSelectedSavedServer() = 0;

    // The connected server.
    virtual void changeNickname() = 0;
    virtual void changeStatus() = 0;
    virtual void openMessages() = 0;
    virtual void openChannelFiles() = 0;
    virtual void uploadFile() = 0;
    virtual void createChannel() = 0;
    virtual void updateChannel() = 0;
    virtual void deleteChannel() = 0;
    virtual void openUserAccounts() = 0;
    virtual void openBannedUsers() = 0;
    virtual void openServerProperties() = 0;
    virtual void saveServerConfig() = 0;
    virtual void openStats() = 0;
    virtual void broadcastMessage() = 0;
    virtual void copyServerLink() = 0;
    // The disconnect item; the menu bar calls it only in the connected mode.
    virtual void disconnectFromServer() = 0;

    // The selected users.
    virtual void openSelectedUserInfo() = 0;
    virtual void toggleMuteSelectedUser() = 0;
    virtual void adjustSelectedUserVolume() = 0;
    virtual void toggleChannelOperator() = 0;
    virtual void kickSelectedUser() = 0;
    virtual void kickSelectedUserFromServer() = 0;
    virtual void kickBanSelectedUser() = 0;
    virtual void moveSelectedUser() = 0;
    virtual void setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled) = 0;

    // Focus, channel and audio shortcuts.
    virtual void focusPrimaryArea() = 0;
    virtual void focusSecondaryArea() = 0;
    virtual void focusMessageArea() = 0;
    virtual void focusHistoryArea() = 0;
    virtual void joinSelectedChannel() = 0;
    virtual void leaveCurrentChannel() = 0;
    virtual void toggleMicrophone() = 0;
    virtual void toggleMasterMute() = 0;
    virtual void toggleRecording() = 0;
    virtual void toggleHearMyself() = 0;
    virtual void announceAudioState() = 0;
    virtual void exportChat() = 0;

    // The platform's own items.
    virtual void closeKeyWindow() = 0;
    virtual void quit() = 0;
};
