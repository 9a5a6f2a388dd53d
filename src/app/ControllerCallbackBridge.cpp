/*
 * Passes the connection controller's callbacks on to the application delegate. Each method leaves
 * out the controller argument, checks the weak pointer and calls the delegate's method of the same
 * name with the other arguments unchanged. The calls are direct, not queued, so the delegate's
 * work runs on the controller's calling thread and finishes before the callback returns. Nothing
 * is stored or replayed: a callback that finds no delegate is lost.
 */
#include "app/ControllerCallbackBridge.h"

#include "app/AppDelegate.h"

// Turning the raw pointer into a QPointer needs the full AppDelegate type, which is why the
// constructor is defined here and not in the header.
ControllerCallbackBridge::ControllerCallbackBridge(AppDelegate *delegate) : m_delegate(delegate) { }

void ControllerCallbackBridge::didUpdateSession(TeamTalkConnectionController &, const ConnectedServerSession &session)
{
    // The QPointer turns null when the delegate is destroyed, so a late callback ends here. The
    // test and the call are two steps, so this holds only while the delegate is destroyed on the
    // thread that makes the callbacks.
    if (m_delegate)
        m_delegate->didUpdateSession(session);
}

void ControllerCallbackBridge::didDisconnect(TeamTalkConnectionController &, const std::optional<QString> &message)
{
    // The optional goes through as it is, so a disconnect without a message stays distinct from
    // one with an empty text.
    if (m_delegate)
        m_delegate->didDisconnect(message);
}

void ControllerCallbackBridge::didRequestPrivateMessagesWindow(TeamTalkConnectionController &,
                                                               std::optional<qint32> peerUserID,
                                                               PrivateMessagesPresentationReason reason)
{
    if (m_delegate)
        m_delegate->didRequestPrivateMessagesWindow(peerUserID, reason);
}

void ControllerCallbackBridge::didFinishFileTransfer(TeamTalkConnectionController &, const QString &fileName,
                                                     bool isDownload, bool success)
{
    // Failed transfers take the same path as finished ones; the delegate has to look at success.
    if (m_delegate)
        m_delegate->didFinishFileTransfer(fileName, isDownload, success);
}

void ControllerCallbackBridge::didReceiveIncomingTextMessage(TeamTalkConnectionController &,
                                                             const IncomingTextMessageEvent &event)
{
    if (m_delegate)
        m_delegate->didReceiveIncomingTextMessage(event);
}

void ControllerCallbackBridge::didUpdateAudioRuntime(TeamTalkConnectionController &,
                                                     const ConnectedServerAudioRuntimeUpdate &update)
{
    if (m_delegate)
        m_delegate->didUpdateAudioRuntime(update);
}

void ControllerCallbackBridge::didUpdateActiveTransfers(TeamTalkConnectionController &,
                                                        const QList<FileTransferProgress> &transfers,
                                                        qint32 currentChannelID)
{
    // An empty list is forwarded too, not filtered out here.
    if (m_delegate)
        m_delegate->didUpdateActiveTransfers(transfers, currentChannelID);
}

void ControllerCallbackBridge::didStartReconnecting(TeamTalkConnectionController &)
{
    // Without the controller this callback carries no data, so the delegate learns only that
    // reconnecting began.
    if (m_delegate)
        m_delegate->didStartReconnecting();
}

void ControllerCallbackBridge::didReceiveServerStatistics(TeamTalkConnectionController &,
                                                          const ServerStatisticsData &statistics)
{
    if (m_delegate)
        m_delegate->didReceiveServerStatistics(statistics);
}

void ControllerCallbackBridge::didReceiveUserAccounts(TeamTalkConnectionController &,
                                                      const QList<UserAccountProperties> &accounts)
{
    if (m_delegate)
        m_delegate->didReceiveUserAccounts(accounts);
}

void ControllerCallbackBridge::didReceiveBannedUsers(TeamTalkConnectionController &,
                                                     const QList<BannedUserProperties> &bans)
{
    if (m_delegate)
        m_delegate->didReceiveBannedUsers(bans);
}

void ControllerCallbackBridge::didInterruptRecording(TeamTalkConnectionController &,
                                                     const RecordingInterruption &interruption)
{
    if (m_delegate)
        m_delegate->didInterruptRecording(interruption);
}
