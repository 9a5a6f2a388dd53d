#pragma once

#include "settings/AppPreferencesStore.h"
#include "core/ConferenceServer.h"
#include "session/TeamTalkConnectionController.h"
#include "TeamTalkSdk.h"
#include "platform/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Runs the main thread's events until pred holds or timeoutMs passed.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 15000);

// Talks a 440 Hz tone into an SDK instance's virtual input in real time, in
// 10 ms blocks, then ends the stream. Blocks for the whole time: run it on a
// thread of its own.
void talkTone(TTInstance *talker, int milliseconds);

// Remembers every callback, in order.
class RecordingDelegate : public TeamTalkConnectionControllerDelegate
{
public:
    struct WindowRequest
    {
        std::optional<qint32> userID;
        PrivateMessagesPresentationReason reason;
    };

    void didUpdateSession(TeamTalkConnectionController &, const ConnectedServerSession &session) override
    {
        sessions.append(session);
    }
    void didDisconnect(TeamTalkConnectionController &, const std::optional<QString> &message) override
    {
        disconnects.append(message);
    }
    void didRequestPrivateMessagesWindow(TeamTalkConnectionController &, std::optional<qint32> userID,
                                         PrivateMessagesPresentationReason reason) override
    {
        windowRequests.append({userID, reason});
    }
    struct FinishedTransfer
    {
        QString fileName;
        bool isDownload = false;
        bool success = false;
    };

    void didFinishFileTransfer(TeamTalkConnectionController &, const QString &fileName, bool isDownload,
                               bool success) override
    {
        finishedTransfers.append({fileName, isDownload, success});
    }
    void didReceiveIncomingTextMessage(TeamTalkConnectionController &, const IncomingTextMessageEvent &event) override
    {
        incoming.append(event);
    }
    void didUpdateAudioRuntime(TeamTalkConnectionController &, const ConnectedServerAudioRuntimeUpdate &) override
    {
        ++audioUpdates;
    }
    void didUpdateActiveTransfers(TeamTalkConnectionController &, const QList<FileTransferProgress> &transfers,
                                  qint32) override
    {
        transferUpdates.append(transfers);
    }
    void didStartReconnecting(TeamTalkConnectionController &) override { ++reconnecting; }
    void didReceiveServerStatistics(TeamTalkConnectionController &, const ServerStatisticsData &received) override
    {
        ++statistics;
        lastStatistics = received;
    }
    void didReceiveUserAccounts(TeamTalkConnectionController &, const QList<UserAccountProperties> &accounts) override
    {
        accountListings.append(accounts);
    }
    void didReceiveBannedUsers(TeamTalkConnectionController &, const QList<BannedUserProperties> &bans) override
    {
        banListings.append(bans);
    }
    void didInterruptRecording(TeamTalkConnectionController &, const RecordingInterruption &interruption) override
    {
        interruptions.append(interruption);
    }

    const ConnectedServerSession &last() const { return sessions.last(); }

    QList<ConnectedServerSession> sessions;
    QList<std::optional<QString>> disconnects;
    QList<WindowRequest> windowRequests;
    QList<IncomingTextMessageEvent> incoming;
    int audioUpdates = 0;
    int reconnecting = 0;
    int statistics = 0;
    ServerStatisticsData lastStatistics;
    QList<FinishedTransfer> finishedTransfers;
    QList<QList<FileTransferProgress>> transferUpdates;
    QList<QList<UserAccountProperties>> accountListings;
    QList<RecordingInterruption> interruptions;
    QList<QList<BannedUserProperties>> banListings;
};

// Another user on the server, driven straight through the SDK.
class PeerClient
{
public:
    PeerClient();
    ~PeerClient();
    bool login(quint16 port, const QString &username, const QString &password, const QString &nickname);
    // Waits for the command's answer; true on success.
    bool command(qint32 commandID);
    bool joinPath(const QString &path, const QString &password = QString());
    bool sendText(TextMsgType type, qint32 toUserID, qint32 channelID, const QString &text);
    // Handles the peer's events until one matches; false after timeoutMs.
    bool waitFor(const std::function<bool(const TTMessage &)> &pred, int timeoutMs = 10000);
    // The private texts received until one that reads mark, which is left
    // out; none when the mark does not come in time.
    std::optional<QStringList> privateTextsUntil(const QString &mark, int timeoutMs = 10000);
    qint32 userID() const;
    qint32 userIDByName(const QString &username) const;
    TTInstance *instance() const { return m_instance; }

private:
    TTInstance *m_instance = nullptr;
};

// A conference server on 127.0.0.1 with accounts admin/adminpw, ann/annpw,
// bob/bobpw (bob's initial channel is /Lobby/) and carol/carolpw (status locked), channels /Lobby/ and the
// protected /Secret/ (password "sesame"), and a controller with short intervals.
class ControllerFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    ServerConfig serverConfig(quint16 port = 0) const;
    // serverConfig() with /Quiet/, which forbids recording to those without
    // the right to record regardless.
    ServerConfig serverConfigWithQuietChannel() const;
    void startServer(const ServerConfig &config);
    void makeController(ControllerTimings timings);
    // The idle time is always the fixture's.
    void makeController(ControllerEnvironment environment);
    SavedServerRecord record(const QString &username, const QString &initialPath = QString(),
                             const QString &initialPassword = QString()) const;
    // Connects and waits for the completion; the error, if any.
    std::optional<TeamTalkConnectionError> connectAndWait(const SavedServerRecord &record, const QString &password,
                                                          const TeamTalkConnectOptions &options = {});
    std::optional<TeamTalkConnectionError> runAndWait(
        const std::function<void(TeamTalkConnectionController::Completion)> &start);
    bool waitForSession(const std::function<bool(const ConnectedServerSession &)> &pred, int timeoutMs = 15000);
    std::unique_ptr<PeerClient> peer(const QString &username, const QString &password, const QString &nickname);
    // Connected with the saved server's channel at path, until the session shows the user in a channel.
    void connectInto(const QString &user, const QString &password, const QString &path);
    struct MuxedStart
    {
        bool done = false;
        std::optional<QString> fileName;
        std::optional<TeamTalkConnectionError> error;
    };
    // A mixed recording started into folder, once its start is answered.
    MuxedStart startMuxedRecording(const QString &folder, AudioFileFormat format);
    static ControllerTimings fastTimings();

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppPreferencesStore> m_preferences;
    std::unique_ptr<ConferenceServer> m_server;
    std::shared_ptr<RecordingDelegate> m_delegate;
    std::unique_ptr<TeamTalkConnectionController> m_controller;
    std::atomic<double> m_idleSeconds{0};
};
