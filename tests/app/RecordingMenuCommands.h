/*
 * Stands in for the real menu commands in tests: each override appends one string to a shared list
 * and does nothing else, so a menu can be triggered without a window, a server or a connection. A
 * test triggers items, then compares the list with the strings it expects. The strings are
 * literals separate from the method names, so renaming a method leaves what tests compare
 * unchanged. Because the methods are overrides, a changed signature in AppMenuCommands stops
 * compilation here instead of leaving a command silently unrecorded.
 */
#pragma once

#include "app/AppMenuCommands.h"

#include <QString>
#include <QStringList>

// Remembers which command each menu item called, by the command's name.
class RecordingMenuCommands : public AppMenuCommands
{
public:
    // In call order, with repeats kept: an item that fires twice shows up as two equal strings.
    // Nothing here empties the list, so a test that checks several items on one object must clear
    // it between them or expect the accumulated calls.
    QStringList calls;

    void openPreferences() override { calls << QStringLiteral("openPreferences"); }
    void addSavedServer() override { calls << QStringLiteral("addSavedServer"); }
    void connectSelectedSavedServer() override { calls << QStringLiteral("connectSelectedSavedServer"); }
    void importTeamTalkServers() override { calls << QStringLiteral("importTeamTalkServers"); }
    void exportSelectedSavedServerTTFile() override { calls << QStringLiteral("exportSelectedSavedServerTTFile"); }
    void editSelectedSavedServer() override { calls << QStringLiteral("editSelectedSavedServer"); }
    void deleteSelectedSavedServer() override { calls << QStringLiteral("deleteSelectedSavedServer"); }
    void changeNickname() override { calls << QStringLiteral("changeNickname"); }
    void changeStatus() override { calls << QStringLiteral("changeStatus"); }
    void openMessages() override { calls << QStringLiteral("openMessages"); }
    void openChannelFiles() override { calls << QStringLiteral("openChannelFiles"); }
    void uploadFile() override { calls << QStringLiteral("uploadFile"); }
    void createChannel() override { calls << QStringLiteral("createChannel"); }
    void updateChannel() override { calls << QStringLiteral("updateChannel"); }
    void deleteChannel() override { calls << QStringLiteral("deleteChannel"); }
    void openUserAccounts() override { calls << QStringLiteral("openUserAccounts"); }
    void openBannedUsers() override { calls << QStringLiteral("openBannedUsers"); }
    void openServerProperties() override { calls << QStringLiteral("openServerProperties"); }
    void saveServerConfig() override { calls << QStringLiteral("saveServerConfig"); }
    void openStats() override { calls << QStringLiteral("openStats"); }
    void broadcastMessage() override { calls << QStringLiteral("broadcastMessage"); }
    void copyServerLink() override { calls << QStringLiteral("copyServerLink"); }
    // Recorded as "disconnect", shorter than the method's name; expectations must use that string.
    void disconnectFromServer() override { calls << QStringLiteral("disconnect"); }
    void openSelectedUserInfo() override { calls << QStringLiteral("openSelectedUserInfo"); }
    void toggleMuteSelectedUser() override { calls << QStringLiteral("toggleMuteSelectedUser"); }
    void adjustSelectedUserVolume() override { calls << QStringLiteral("adjustSelectedUserVolume"); }
    void toggleChannelOperator() override { calls << QStringLiteral("toggleChannelOperator"); }
    // This string is also the start of the one for kicking from the server, so compare whole
    // entries, not substrings.
    void kickSelectedUser() override { calls << QStringLiteral("kickSelectedUser"); }
    void kickSelectedUserFromServer() override { calls << QStringLiteral("kickSelectedUserFromServer"); }
    void kickBanSelectedUser() override { calls << QStringLiteral("kickBanSelectedUser"); }
    void moveSelectedUser() override { calls << QStringLiteral("moveSelectedUser"); }
    // The one command with arguments; both go into the string, so a test can tell which
    // subscription was switched and which way.
    void setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled) override
    {
        // Enabling an option whose raw value is "x" records "subscription.x=on", disabling it
        // "subscription.x=off". Passing both values to one arg() call fills the places together,
        // so a percent sign in the first can't be taken for a placeholder.
        calls << QStringLiteral("subscription.%1=%2").arg(rawValue(option), enabled ? QStringLiteral("on")
                                                                                      : QStringLiteral("off"));
    }
    void focusPrimaryArea() override { calls << QStringLiteral("focusPrimaryArea"); }
    void focusSecondaryArea() override { calls << QStringLiteral("focusSecondaryArea"); }
    void focusMessageArea() override { calls << QStringLiteral("focusMessageArea"); }
    void focusHistoryArea() override { calls << QStringLiteral("focusHistoryArea"); }
    void joinSelectedChannel() override { calls << QStringLiteral("joinSelectedChannel"); }
    void leaveCurrentChannel() override { calls << QStringLiteral("leaveCurrentChannel"); }
    // No on or off state is kept for the toggles: two calls leave two equal entries.
    void toggleMicrophone() override { calls << QStringLiteral("toggleMicrophone"); }
    void toggleMasterMute() override { calls << QStringLiteral("toggleMasterMute"); }
    void toggleRecording() override { calls << QStringLiteral("toggleRecording"); }
    void toggleHearMyself() override { calls << QStringLiteral("toggleHearMyself"); }
    void announceAudioState() override { calls << QStringLiteral("announceAudioState"); }
    void exportChat() override { calls << QStringLiteral("exportChat"); }
    void closeKeyWindow() override { calls << QStringLiteral("closeKeyWindow"); }
    // Only recorded, so the test process keeps running after the quit item is triggered.
    void quit() override { calls << QStringLiteral("quit"); }
};
