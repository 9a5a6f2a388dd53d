#pragma once

#include "core/ConfigFileLock.h"
#include "core/Connection.h"
#include "core/Listener.h"
#include "core/LogSummary.h"
#include "core/LoginThrottle.h"
#include "core/PasswordCheckPool.h"
#include "core/PasswordHash.h"
#include "core/ServerConfig.h"
#include "voice/VoiceCipher.h"
#include "voice/VoicePacket.h"
#include "protocol/ChannelRecord.h"
#include "protocol/Message.h"
#include "protocol/RemoteFileRecord.h"
#include "protocol/UserRecord.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <optional>

// The server's state and logic; lives on the server thread (see
// ConferenceServer) and is only touched from there. The command families are
// implemented in ServerCore<Family>.cpp (session, channels, users, files,
// accounts, server, voice); ServerCoreState.cpp holds what they share.
class ServerCore : public QObject
{
    Q_OBJECT
public:
    explicit ServerCore(ServerConfig config, QObject *parent = nullptr);
    ~ServerCore() override;

    bool start(QString *error);
    void stop();
    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }
    // The configuration as "save config" would write it.
    ServerConfig snapshotConfig() const;

    // The last path component of a client's file name, or empty when none is
    // usable; never leaves the channel's folder.
    static QString safeFileName(const QString &name);

private:
    // Commands to run again later (throttled password checks), by when.
    using RetryQueue = std::multimap<qint64, Connection *>;
    struct Session
    {
        Connection *connection = nullptr;
        // Names the session's voice datagrams (32 hex digits); new at every login.
        QByteArray sessionToken;
        // In a TLS session voice is sealed with a key handed out at login.
        std::optional<voice::VoiceCipher> voiceCipher;
        bool loggedIn = false;
        protocol::UserRecord user;
        protocol::UserAccountRecord account;
        // Subscriptions this session holds on other users, by user id.
        QHash<qint32, qint64> subscriptions;
        // Channels this session was told about (hidden ones only when it may see them).
        QSet<qint32> knownChannels;
        // A login waiting for a free password check of its address.
        std::optional<protocol::Message> queuedLogin;
        // A command waiting in the retry queue; it leaves with the connection.
        std::optional<protocol::Message> retryCommand;
        std::optional<RetryQueue::iterator> retryEntry;
        // The password check of the login in progress; called off if the connection goes.
        PasswordCheckPool::Ticket passwordCheck;
        // Closed once the answer of the command in progress is out.
        bool closeAfterAnswer = false;
        qint32 transferId = 0; // for a transfer connection
        // Where the session's voice datagrams come from; null until one came.
        QHostAddress udpAddress;
        quint16 udpPort = 0;
        qint64 voicePacketsReceived = 0;
        qint64 voicePacketsLost = 0;
        std::optional<std::pair<quint32, quint32>> lastVoice; // stream id, sequence
    };
    struct Channel
    {
        protocol::ChannelRecord record;
        QList<protocol::RemoteFileRecord> files;
        // Files uploaded anonymously belong to the uploading session (user id),
        // not to the empty user name that every anonymous user shares.
        QHash<qint32, qint32> anonymousUploaders;
        qint32 creatorUserId = 0; // of a temporary channel
        // A temporary channel made without joining goes once unused this long.
        QElapsedTimer unusedSince;
    };
    struct Transfer
    {
        qint32 id = 0;
        QByteArray token;
        Connection *owner = nullptr;   // the session's control connection
        qint32 ownerUserId = 0;
        Connection *data = nullptr;    // the transfer connection, once used
        qint32 channelId = 0;
        protocol::RemoteFileRecord file;
        bool inbound = false;          // a download
        qint64 transferred = 0;
        QElapsedTimer age;
        std::unique_ptr<QFile> disk;
    };
    using Handler = int (ServerCore::*)(Session &, const protocol::Message &, protocol::Message &);
    // A handler's result when the answer comes later: the connection takes
    // no further lines until finishDeferred() sends it.
    static constexpr int kDeferred = -1;
    // Refusals with words of their own (see answer()).
    static constexpr int kNotStored = -2;
    static constexpr int kPermanentBelowTemporary = -3;

    void onNewConnection();
    void onLine(Connection *connection, const QByteArray &line);
    void dispatch(Session &session, const protocol::Message &message);
    void answer(Session &session, qint64 id, int result, const protocol::Message &ok);
    void finishDeferred(Session &session, qint64 id, int result, const protocol::Message &ok = protocol::Message());
    int runCommand(Session &session, const protocol::Message &message, protocol::Message &ok);
    // Runs the command again after a while (a throttled password check); the
    // connection takes no further lines meanwhile. One timer serves them all.
    void retryLater(Session &session, const protocol::Message &message, qint64 delayMs);
    void runDueRetries();
    void applyThrottleLimits();
    // A user timeout no client can keep is raised, and the log says so.
    static qint32 keptUserTimeout(qint32 seconds);
    // A change while the server runs: a lowered timeout applies once the old
    // one has passed since the change, so that no session is dropped before
    // it could hear of it.
    void setUserTimeout(qint32 seconds);
    // In force now; 0 for none.
    qint64 userTimeoutMs() const;
    // 0 when a channel or operator password may be checked now; else the
    // command's result (refused, or kDeferred after retryLater()).
    int throttlePassword(Session &session, const protocol::Message &message, const QString &key);
    // Uploads cut off by a server that was killed; removed at start.
    void removeLeftUploads();
    void onRaw(Connection *connection, const QByteArray &data);
    void onBytesWritten(Connection *connection);
    void onClosed(Connection *connection);
    void onTick();
    // What waits for a deadline is checked here, once a second, never by a
    // timer of its own: Qt keeps a single-shot timer until it fires, even
    // once its object is gone, and a crowd that makes one per connection
    // leaves hundreds of thousands that take the server's thread.
    void checkDeadlines();
    void acceptSocket(QTcpSocket *socket);
    // Connections not logged in (transfer connections until they name their
    // transfer): counted across addresses, each with a deadline to log in.
    void addNotLoggedIn(Connection *connection);
    void removeNotLoggedIn(Connection *connection);
    // At the cap, makes room for a connection from this address by closing the
    // oldest one not logged in of the address that has most; false when this
    // address has as many as any other, and the newcomer is refused instead.
    bool makeRoomForNotLoggedIn(const QString &address);
    void sendWelcome(Connection *connection);
    void onDatagrams();
    void relayVoice(Session &sender, voice::VoicePacket packet);
    // Sends to the session's UDP address with its token, sealed when it seals.
    void sendVoice(Session &receiver, voice::VoicePacket packet);
    // A fresh voice token (and key, over TLS) for a session that logged in;
    // both go into its loggedIn line.
    void startVoiceSession(Session &session, protocol::Message &loggedIn);
    void endVoiceSession(Session &session);

    // Commands: return 0 and fill the ok line, or an error number.
    int cmdLogin(Session &, const protocol::Message &, protocol::Message &);
    int cmdLogout(Session &, const protocol::Message &, protocol::Message &);
    // Login steps: the password check runs on the pool, the rest here.
    void startLoginCheck(Session &session, const protocol::Message &message);
    void releaseLoginCheck(const QString &address);
    int completeLogin(Session &session, const protocol::Message &message, bool passwordMatches,
                      const PasswordHash &checked);
    int cmdPing(Session &, const protocol::Message &, protocol::Message &);
    int cmdJoin(Session &, const protocol::Message &, protocol::Message &);
    int cmdLeave(Session &, const protocol::Message &, protocol::Message &);
    int cmdMakeChannel(Session &, const protocol::Message &, protocol::Message &);
    int cmdUpdateChannel(Session &, const protocol::Message &, protocol::Message &);
    int cmdRemoveChannel(Session &, const protocol::Message &, protocol::Message &);
    int cmdTextMessage(Session &, const protocol::Message &, protocol::Message &);
    int cmdChangeNickname(Session &, const protocol::Message &, protocol::Message &);
    int cmdChangeStatus(Session &, const protocol::Message &, protocol::Message &);
    int cmdSubscribe(Session &, const protocol::Message &, protocol::Message &);
    int cmdUnsubscribe(Session &, const protocol::Message &, protocol::Message &);
    int cmdKick(Session &, const protocol::Message &, protocol::Message &);
    int cmdMoveUser(Session &, const protocol::Message &, protocol::Message &);
    int cmdChannelOp(Session &, const protocol::Message &, protocol::Message &);
    int cmdBanUser(Session &, const protocol::Message &, protocol::Message &);
    int cmdBan(Session &, const protocol::Message &, protocol::Message &);
    int cmdUnban(Session &, const protocol::Message &, protocol::Message &);
    int cmdListBans(Session &, const protocol::Message &, protocol::Message &);
    int cmdListAccounts(Session &, const protocol::Message &, protocol::Message &);
    int cmdNewAccount(Session &, const protocol::Message &, protocol::Message &);
    int cmdDeleteAccount(Session &, const protocol::Message &, protocol::Message &);
    int cmdUpdateServer(Session &, const protocol::Message &, protocol::Message &);
    int cmdSaveConfig(Session &, const protocol::Message &, protocol::Message &);
    int cmdQueryServerStats(Session &, const protocol::Message &, protocol::Message &);
    int cmdQueryUserStats(Session &, const protocol::Message &, protocol::Message &);
    int cmdUpload(Session &, const protocol::Message &, protocol::Message &);
    int cmdDownload(Session &, const protocol::Message &, protocol::Message &);
    int cmdDeleteFile(Session &, const protocol::Message &, protocol::Message &);

    void startTransferConnection(Session &session, const protocol::Message &message);
    void finishTransfer(qint32 transferId, bool success);
    void pumpDownload(Transfer &transfer);
    // Transfers of this session, waiting for their connection or running.
    int transfersOf(const Session &session) const;
    // Makes a transfer and sends its token; 0 or the error (too many transfers).
    int offerTransfer(Session &session, const protocol::RemoteFileRecord &file, bool inbound);

    // State changes that tell everybody.
    void joinChannel(Session &session, Channel &channel);
    void leaveChannel(Session &session, bool removeEmptyTemporary = true);
    // A temporary channel goes when it has neither users nor sub-channels.
    void removeIfEmptyTemporary(qint32 channelId);
    void logoutSession(Session &session);
    void removeChannelTree(qint32 channelId);
    void broadcastChannel(const char *event, const Channel &channel);
    void broadcastUser(const char *event, const Session &subject);
    void broadcastServer();
    void sendToAll(const protocol::Message &message);
    // To those who know the file's channel.
    void sendFileEvent(const char *event, const protocol::RemoteFileRecord &file);

    // Hidden channels reach those with the right to see them and those inside them.
    bool seesHiddenChannels(const Session &viewer) const;
    bool canSee(const Session &viewer, qint32 channelId) const;
    bool isWithin(qint32 channelId, qint32 ancestorId) const;
    // Tells a session of channels that came into or went out of its view.
    void syncChannelView(Session &viewer);
    void syncEveryChannelView();

    // Views.
    protocol::UserRecord userFor(const Session &subject, const Session &viewer) const;
    protocol::ChannelRecord channelFor(const Channel &channel, const Session &viewer) const;
    protocol::ServerPropertiesRecord expandedProperties() const;
    QString channelPath(qint32 channelId) const;
    QList<qint32> channelsParentsFirst() const;
    QList<qint32> subtreeParentsFirst(qint32 channelId) const;
    QString channelFolder(qint32 channelId) const;

    Session *sessionOf(Connection *connection);
    Session *userById(qint32 userId);
    Channel *channelById(qint32 channelId);
    // As a command names it: a channel the session cannot see is not found.
    Channel *visibleChannel(const Session &session, qint32 channelId);
    ServerAccount *accountByName(const QString &username);
    qint64 subscriptionOf(const Session &viewer, qint32 subjectId) const;
    int usersInChannel(qint32 channelId) const;
    bool isAdmin(const Session &s) const;
    bool hasRight(const Session &s, qint64 right) const;
    bool isOperator(const Session &s, qint32 channelId) const;
    bool isBannedFromServer(const QString &ip, const QString &username) const;
    bool isBannedFromChannel(const QString &ip, const QString &username, const QString &path) const;
    // After a change that the configuration file holds: 0, or kNotStored when
    // the file could not be written (the change stays in effect until the server stops).
    int autoSave();
    bool saveConfig(QString *error);
    // Kept in the configuration file: permanent channels and the root.
    static bool isStored(const Channel &channel);
    // 32 random hex digits, for session and transfer tokens.
    static QByteArray randomToken();
    // UTC as the protocol writes times ("yyyy-MM-dd HH:mm:ss").
    static QString now();

    ServerConfig m_config;
    // One server per configuration file: each would save over the other's changes.
    std::unique_ptr<ConfigFileLock> m_configLock;
    std::unique_ptr<Listener> m_tcpServer;
    int m_maxNotLoggedIn = 0;
    // In the order they came.
    QList<Connection *> m_notLoggedIn;
    QHash<QString, int> m_notLoggedInByAddress;
    LogSummary m_logSummary;
    // With it the port speaks TLS only; each connection's handshake starts once it is counted.
    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<QUdpSocket> m_udpSocket;
    std::unique_ptr<PasswordCheckPool> m_passwordChecks;
    // Unknown user names are checked against this, so that they take as long as known ones.
    PasswordHash m_dummyPassword;
    QHash<QString, int> m_loginChecksByAddress;
    QHash<QString, int> m_connectionsByAddress;
    // Connections turned away for their address since the last tick, logged then.
    QHash<QString, int> m_refusedByAddress;
    // Turned away, told why and closing.
    QSet<Connection *> m_turnedAway;
    // Turned away or closed to make room, while too many were not logged in.
    int m_refusedNotLoggedIn = 0;
    int m_evictedNotLoggedIn = 0;
    QHash<QByteArray, Session *> m_sessionsByToken;
    LoginThrottle m_loginThrottle;    // logins: by address and account
    LoginThrottle m_passwordThrottle; // channel and operator passwords: by address and channel
    QElapsedTimer m_clock;
    QHash<QString, QList<QPointer<Connection>>> m_loginQueueByAddress;
    QTimer m_tick;
    RetryQueue m_retries;
    QTimer m_retryTimer;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
    QHash<QByteArray, Handler> m_handlers;
    std::map<Connection *, std::unique_ptr<Session>> m_sessions;
    QMap<qint32, Session *> m_users;
    std::map<qint32, Channel> m_channels;
    QList<ServerAccount> m_accounts;
    QList<protocol::BanRecord> m_bans;
    protocol::ServerPropertiesRecord m_properties;
    // The timeout that stays in force for its own length after a lowering.
    qint64 m_userTimeoutBeforeMs = 0;
    QElapsedTimer m_userTimeoutLowered;
    std::map<qint32, Transfer> m_transfers;
    qint32 m_rootId = 1;
    qint32 m_nextUserId = 1;
    qint32 m_nextChannelId = 1;
    qint32 m_nextFileId = 1;
    qint32 m_nextTransferId = 1;
    Connection::Counters m_counters;
    QElapsedTimer m_uptime;
    qint32 m_usersServed = 0;
    qint32 m_usersPeak = 0;
    qint64 m_filesTx = 0;
    qint64 m_filesRx = 0;
    qint64 m_voiceBytesTx = 0;
    qint64 m_voiceBytesRx = 0;
};
