#pragma once

#include "model/ChannelChatMessage.h"
#include "model/ChannelFile.h"
#include "model/ConnectedServerChannel.h"
#include "model/ConnectedServerUser.h"
#include "model/FileTransferProgress.h"
#include "model/PrivateConversation.h"
#include "model/SavedServerRecord.h"
#include "model/SessionHistoryEntry.h"
#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The immutable snapshot of a connected session that every window reads. The
// lists are implicitly shared, so a new snapshot that reuses an unchanged list
// of the previous one costs no copy.
struct ConnectedServerSession
{
    // Names one connection: every snapshot of it carries the same, a new
    // connection (a reconnection too) another.
    QUuid connectionID;
    SavedServerRecord savedServer;
    QString displayName;
    QString currentNickname;
    TeamTalkStatusMode currentStatusMode = TeamTalkStatusMode::available;
    QString currentStatusMessage;
    TeamTalkGender currentGender = TeamTalkGender::neutral;
    QString statusText;
    // 0 or less when the user is in no channel.
    qint32 currentChannelID = 0;
    bool isAdministrator = false;
    QList<ConnectedServerChannel> rootChannels;
    QList<ChannelChatMessage> channelChatHistory;
    QList<SessionHistoryEntry> sessionHistory;
    // Most recent activity first.
    QList<PrivateConversation> privateConversations;
    std::optional<qint32> selectedPrivateConversationUserID;
    QList<ChannelFile> channelFiles;
    QList<FileTransferProgress> activeTransfers;
    bool outputAudioReady = false;
    bool inputAudioReady = false;
    bool voiceTransmissionEnabled = false;
    bool canSendBroadcast = false;
    bool isNicknameLocked = false;
    bool isStatusLocked = false;
    QString audioStatusText;
    double inputGainDB = 0;
    double outputGainDB = 0;
    bool recordingActive = false;

    bool operator==(const ConnectedServerSession &) const = default;

    // The user of this client, searched depth first; a channel's own users
    // are tried before its sub-channels.
    static std::optional<ConnectedServerUser> findUser(const QList<ConnectedServerChannel> &channels);
    // The first channel with the id, a channel before its children and its
    // children before its next sibling.
    static std::optional<ConnectedServerChannel> findChannel(qint32 id,
                                                             const QList<ConnectedServerChannel> &channels);
};
