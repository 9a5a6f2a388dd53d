/*
 * Declares the adapter between the controller's callback interface and the application delegate.
 * The controller calls the overrides, and they reach the delegate through the one weak pointer
 * that is the object's whole state. The pointer is set in the constructor and not changed
 * afterwards, so a bridge serves one delegate for its whole life.
 */
#pragma once

#include "session/TeamTalkConnectionControllerDelegate.h"

#include <QPointer>

// The forward declaration is enough for a pointer parameter and a QPointer member; the .cpp file
// includes the full type to call its methods.
class AppDelegate;

// The connection controller's delegate: it holds its delegate weakly through
// a shared pointer, so the application delegate (a QObject owned elsewhere)
// receives the callbacks through this small forwarder, which drops them once
// the application delegate is gone.
class ControllerCallbackBridge : public TeamTalkConnectionControllerDelegate
{
public:
    // Takes no ownership. A null delegate is allowed and makes every callback do nothing.
    explicit ControllerCallbackBridge(AppDelegate *delegate);

    // The controller comes first in each callback, but the forwarder does not pass it on: a
    // delegate behind bridges for two controllers could not tell which one called.
    void didUpdateSession(TeamTalkConnectionController &controller, const ConnectedServerSession &session) override;
    void didDisconnect(TeamTalkConnectionController &controller, const std::optional<QString> &message) override;
    void didRequestPrivateMessagesWindow(TeamTalkConnectionController &controller, std::optional<qint32> peerUserID,
                                         PrivateMessagesPresentationReason reason) override;
    void didFinishFileTransfer(TeamTalkConnectionController &controller, const QString &fileName, bool isDownload,
                               bool success) override;
    void didReceiveIncomingTextMessage(TeamTalkConnectionController &controller,
                                       const IncomingTextMessageEvent &event) override;
    void didUpdateAudioRuntime(TeamTalkConnectionController &controller,
                               const ConnectedServerAudioRuntimeUpdate &update) override;
    void didUpdateActiveTransfers(TeamTalkConnectionController &controller,
                                  const QList<FileTransferProgress> &transfers, qint32 currentChannelID) override;
    void didStartReconnecting(TeamTalkConnectionController &controller) override;
    void didReceiveServerStatistics(TeamTalkConnectionController &controller,
                                    const ServerStatisticsData &statistics) override;
    void didReceiveUserAccounts(TeamTalkConnectionController &controller,
                                const QList<UserAccountProperties> &accounts) override;
    void didReceiveBannedUsers(TeamTalkConnectionController &controller,
                               const QList<BannedUserProperties> &bans) override;
    void didInterruptRecording(TeamTalkConnectionController &controller,
                               const RecordingInterruption &interruption) override;

private:
    // Does not keep the delegate alive. A raw pointer here would dangle after the delegate's
    // destruction and pass the null tests in the .cpp file.
    QPointer<AppDelegate> m_delegate;
};
