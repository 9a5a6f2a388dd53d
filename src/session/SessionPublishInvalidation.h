#pragma once

#include <QFlags>

// The parts of a session snapshot a publish must rebuild; absent parts are
// taken from the previous build.
enum class SessionPublishInvalidationFlag {
    channels = 0x01,
    channelChat = 0x02,
    sessionHistory = 0x04,
    privateConversations = 0x08,
    channelFiles = 0x10,
    activeTransfers = 0x20,
    users = 0x40,
    // As users, but only for the users and channels marked changed in the
    // tree cache since the last build; the rest of the tree is reused.
    treeEntries = 0x80,
    all = 0xFF,
};
Q_DECLARE_FLAGS(SessionPublishInvalidation, SessionPublishInvalidationFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(SessionPublishInvalidation)
