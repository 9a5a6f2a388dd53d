#pragma once

#include "client/ControlConnection.h"
#include "client/MessageQueue.h"
#include "TeamTalkSdk.h"
#include "protocol/ChannelRecord.h"
#include "protocol/Message.h"
#include "protocol/RemoteFileRecord.h"
#include "protocol/ServerPropertiesRecord.h"
#include "protocol/UserAccountRecord.h"
#include "protocol/UserRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

// What the client knows of the server, built from the server's lines, and the
// commands still waiting for their answer. Not thread-safe: the owner locks.
class ClientState
{
public:
    enum class PendingKind { Generic, Login, Ping, Upload, Download };
    struct PendingCommand
    {
        PendingKind kind = PendingKind::Generic;
        qint64 sentAtMs = 0;
        // Uploads and downloads.
        QString localPath;
        // A download's: whether localPath is a folder, as the caller's thread
        // found it, so that the network thread need not ask the disk.
        std::optional<bool> localPathIsFolder;
        bool transferAnnounced = false;
    };
    // A transfer the server is ready for; the owner opens its connection.
    struct TransferStart
    {
        qint32 transferId = 0;
        QString token;
        bool inbound = false;
        qint32 channelId = 0;
        QString remoteName;
        QString localPath;
        qint64 fileSize = 0;
    };
    struct LineOutcome
    {
        ControlConnection::LineResult result = ControlConnection::LineResult::Handled;
        std::optional<TransferStart> transfer;
        // The login made a voice session (its token and key are readable), or the logout ended it.
        enum class Voice { Unchanged, Start, Stop } voice = Voice::Unchanged;
    };

    explicit ClientState(MessageQueue &queue);

    LineOutcome handleLine(const QByteArray &line, qint64 nowMs = 0);
    // Queues the internal error of a server line that could not be taken.
    void pushLineDropped();
    static QString lineDroppedText();
    // Forgets the server (connection closed); keeps the queue.
    void reset();
    // The same after the connection was lost; the channel the user was in
    // stays readable until the next connect or disconnect, so that the owner
    // can take the user back there. The users and the own id stay readable
    // until the owner has taken the loss's event (forgetLostSessionUsers()):
    // the events queued before it still name their senders.
    void resetAfterLoss();
    void forgetLostSessionUsers();
    // True when the server ended the session itself (logged us out or kicked us
    // off the server): its connection's end is then no loss to report. Queues
    // the logout event if the server closed without sending it.
    bool finishSessionEndedByServer();

    void setConnecting(bool encrypted);
    bool isConnecting() const { return m_connecting; }
    bool isConnected() const { return m_connected; }
    bool isLoggedIn() const { return m_loggedIn; }
    bool isLoginPending() const;
    UINT32 flags() const;

    void addPending(qint32 id, const PendingCommand &command) { m_pending.insert(id, command); }
    bool hasPendingPing() const;
    qint32 tcpPingMs() const { return m_tcpPingMs; }

    qint32 myUserId() const { return m_loggedIn ? m_myUserId : 0; }
    // The own id, or after a lost connection that session's until its loss is taken.
    qint32 reportedUserId() const { return m_loggedIn ? m_myUserId : m_lostSessionUserId; }
    qint32 myChannelId() const { return m_loggedIn ? m_myChannelId : 0; }
    // The own channel, or after a lost connection the channel of that session.
    qint32 reportedChannelId() const { return m_loggedIn ? m_myChannelId : m_lostSessionChannelId; }
    qint32 rootChannelId() const;
    UINT32 myUserRights() const;
    bool myUserAccount(UserAccount *out) const;

    bool channel(qint32 channelId, Channel *out) const;
    bool channelPath(qint32 channelId, QString *path) const;
    qint32 channelIdFromPath(const QString &path) const;
    QList<qint32> channelIds() const;
    bool isChannelOperator(qint32 userId, qint32 channelId) const;

    bool user(qint32 userId, User *out) const;
    bool userByUsername(const QString &username, User *out) const;
    QList<qint32> userIds() const;
    bool knowsUser(qint32 userId) const { return m_users.contains(userId); }
    const QMap<qint32, protocol::UserRecord> &userRecords() const { return m_users; }

    bool serverProperties(ServerProperties *out) const;
    // As the server announced it; 0 before it did.
    qint32 userTimeoutSeconds() const { return m_serverProperties ? m_serverProperties->userTimeout : 0; }
    QList<RemoteFile> channelFiles(qint32 channelId) const;

    // Local playback settings of a user (not sent to the server).
    bool setUserVolume(qint32 userId, INT32 volume);
    bool setUserStereo(qint32 userId, bool left, bool right);
    bool setUserMute(qint32 userId, bool mute);

    // Queues event 500 for a known user.
    bool pumpUserState(qint32 userId);
    // Voice started or stopped coming from a user; event 500 on a change.
    void setUserTalking(qint32 userId, bool talking);

    // The voice link: the server's UDP port (from the welcome), the login's
    // token (32 hex digits) and, in an encrypted session, its key (raw bytes).
    QString sessionToken() const { return m_sessionToken; }
    QByteArray voiceKey() const { return m_voiceKey; }
    quint16 udpPort() const { return m_udpPort; }

private:
    struct LocalAudio
    {
        INT32 volume = 1000;
        bool left = true;
        bool right = true;
        bool muted = false;
    };

    LineOutcome handleMessage(const protocol::Message &message, qint64 nowMs);
    // True when it completed the login.
    bool handleOk(const protocol::Message &message, qint64 nowMs);
    void handleError(const protocol::Message &message);
    std::optional<TransferStart> handleTransferReady(const protocol::Message &message);
    bool withinLimits() const;

    void fillUser(const protocol::UserRecord &record, User &out) const;
    void push(ClientEvent event, qint32 source = 0);
    void pushUser(ClientEvent event, const protocol::UserRecord &record, qint32 source = 0);
    void pushChannel(ClientEvent event, const protocol::ChannelRecord &record);

    MessageQueue &m_queue;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_encrypted = false;
    bool m_loggedIn = false;
    bool m_endedByServer = false;
    bool m_logoutReported = false;
    qint32 m_myUserId = 0;
    qint32 m_myChannelId = 0;
    qint32 m_lostSessionChannelId = 0;
    qint32 m_lostSessionUserId = 0;
    QMap<qint32, protocol::UserRecord> m_lostSessionUsers;
    qint32 m_tcpPingMs = -1;
    std::optional<protocol::UserAccountRecord> m_account;
    std::optional<protocol::ServerPropertiesRecord> m_serverProperties;
    QMap<qint32, protocol::ChannelRecord> m_channels;
    QMap<qint32, protocol::UserRecord> m_users;
    QHash<qint32, LocalAudio> m_localAudio;
    QSet<qint32> m_talking;
    QString m_sessionToken;
    QByteArray m_voiceKey;
    quint16 m_udpPort = 0;
    // Channel id -> file id -> file.
    QMap<qint32, QMap<qint32, protocol::RemoteFileRecord>> m_files;
    qsizetype m_fileCount = 0;
    QMap<qint32, PendingCommand> m_pending;
};
