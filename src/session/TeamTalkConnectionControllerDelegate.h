/*
 * Defines the interface through which the connection controller reports to the application:
 * session snapshots, disconnects, chat, audio state, file transfers, statistics, accounts and
 * bans. The callbacks are pure virtual with no default bodies, so a concrete receiver has to
 * implement the complete set. Each one passes the controller first, which lets one receiver tell
 * several controllers apart. Data goes one way, since the callbacks return void.
 */
#pragma once

#include "session/ConnectedServerAudioRuntimeUpdate.h"
#include "model/ConnectedServerSession.h"
#include "model/FileTransferProgress.h"
#include "session/IncomingTextMessageEvent.h"
#include "session/PrivateMessagesPresentationReason.h"
#include "session/RecordingInterruption.h"
#include "session/ServerStatisticsData.h"

#include <QList>
#include <QString>
#include <optional>

// Forward declarations suffice because the signatures below use these types only by reference or
// as list elements behind a reference. A receiver that reads an account or a ban needs the full
// definition.
class TeamTalkConnectionController;
// Value records of the account and ban administration.
struct UserAccountProperties;
struct BannedUserProperties;

// The receiver of every callback of the connection controller. Each callback
// arrives on the main thread; the controller relies on no result.
class TeamTalkConnectionControllerDelegate
{
public:
    virtual ~TeamTalkConnectionControllerDelegate() = default;

    virtual void didUpdateSession(TeamTalkConnectionController &controller,
                                  const ConnectedServerSession &session) = 0;
    // No message when the user disconnected.
    virtual void didDisconnect(TeamTalkConnectionController &controller,
                               const std::optional<QString> &message) = 0;
    // An empty peerUserID names no peer, so the receiver must check it before use.
    virtual void didRequestPrivateMessagesWindow(TeamTalkConnectionController &controller,
                                                 std::optional<qint32> peerUserID,
                                                 PrivateMessagesPresentationReason reason) = 0;
    // Reports an ending by file name and direction, without the transfer ID, so two transfers of
    // the same name and direction look alike here. A false success covers an error, a cancelled
    // transfer and one cut off when the session ends.
    virtual void didFinishFileTransfer(TeamTalkConnectionController &controller, const QString &fileName,
                                       bool isDownload, bool success) = 0;
    virtual void didReceiveIncomingTextMessage(TeamTalkConnectionController &controller,
                                               const IncomingTextMessageEvent &event) = 0;
    virtual void didUpdateAudioRuntime(TeamTalkConnectionController &controller,
                                       const ConnectedServerAudioRuntimeUpdate &update) = 0;
    virtual void didUpdateActiveTransfers(TeamTalkConnectionController &controller,
                                          const QList<FileTransferProgress> &transfers,
                                          qint32 currentChannelID) = 0;
    virtual void didStartReconnecting(TeamTalkConnectionController &controller) = 0;
    virtual void didReceiveServerStatistics(TeamTalkConnectionController &controller,
                                            const ServerStatisticsData &statistics) = 0;
    virtual void didReceiveUserAccounts(TeamTalkConnectionController &controller,
                                        const QList<UserAccountProperties> &accounts) = 0;
    virtual void didReceiveBannedUsers(TeamTalkConnectionController &controller,
                                       const QList<BannedUserProperties> &bans) = 0;
    // A recording ended, or lost a file, without the user stopping it.
    virtual void didInterruptRecording(TeamTalkConnectionController &controller,
                                       const RecordingInterruption &interruption) = 0;
};
