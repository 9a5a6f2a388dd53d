/*
 * Runs a TeamTalkConnectionController against a ConferenceServer on the loopback address and lets
 * extra SDK clients join as other users. The fixture builds preferences, then the server, then the
 * controller, and takes saved-server records and peer logins from the running server's ports.
 * Controller results come back through completions or the recording delegate, so those helpers
 * spin the Qt event loop until a condition holds. PeerClient instead polls its own SDK message
 * queue, and each of its waits consumes the messages it passes over, which makes the order of peer
 * calls matter.
 */
#include "ControllerTestSupport.h"

#include "session/SessionTreeBuilder.h"
#include "session/TeamTalkText.h"
#include "session/TextMessageSplitter.h"
#include "protocol/Protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

// The predicate is tested before the deadline, so a condition that already holds succeeds even
// with a timeout of 0. Processing events between checks is what lets queued callbacks on this
// thread run; with sleeping alone they would never change what the predicate reads.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Blocks the calling thread for about the requested time without processing Qt events. The length
// is rounded down to whole 10 ms blocks, so 25 gives two blocks, or 20 ms of sound.
void talkTone(TTInstance *talker, int milliseconds)
{
    constexpr int rate = 48000;
    // One hundredth of a second: 48000 / 100 = 480 samples per block, matching the 10 ms step of
    // the pacing below.
    constexpr int frames = rate / 100;
    std::vector<int16_t> block(frames);
    auto next = std::chrono::steady_clock::now();
    // The sample counter lives outside the block loop's body, so the sine continues across block
    // boundaries instead of restarting its phase and clicking every 10 ms.
    for (int index = 0, sample = 0; index < milliseconds / 10; ++index) {
        for (int16_t &value : block)
            value = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(sample++) / rate));
        AudioBlock audio{};
        audio.nStreamID = 1;
        audio.nSampleRate = rate;
        audio.nChannels = 1;
        audio.lpRawAudio = block.data();
        audio.nSamples = frames;
        TT_InsertAudioBlock(talker, &audio);
        // The deadline advances from the previous deadline, not from the current time, so delays
        // in one round don't add up over a long tone.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    // A null block tells the SDK that the inserted audio stream has ended.
    TT_InsertAudioBlock(talker, nullptr);
}

// The poll variant of the SDK instance delivers events only through TT_GetMessage, which is why
// the methods below loop over it.
PeerClient::PeerClient() : m_instance(TT_InitTeamTalkPoll()) { }

PeerClient::~PeerClient()
{
    if (m_instance) {
        TT_Disconnect(m_instance);
        TT_CloseTeamTalk(m_instance);
    }
}

// TT_Connect only starts the connection, so the loop drives two steps from events: connection
// success triggers the login command, and the logged-in event ends the wait. The same port number
// serves TCP and UDP, and the 10 seconds cover both steps together.
bool PeerClient::login(quint16 port, const QString &username, const QString &password, const QString &nickname)
{
    if (!m_instance || !TT_Connect(m_instance, "127.0.0.1", port, port, 0, 0, FALSE))
        return false;
    QElapsedTimer timer;
    timer.start();
    TTMessage message;
    while (!timer.hasExpired(10000)) {
        if (!TT_GetMessage(m_instance, &message, 100))
            continue;
        if (message.nEvent == TT_EVENT_CON_SUCCESS) {
            if (TT_DoLoginEx(m_instance, nickname.toUtf8().constData(), username.toUtf8().constData(),
                             password.toUtf8().constData(), "PeerClient") < 1)
                return false;
        } else if (message.nEvent == TT_EVENT_MYSELF_LOGGEDIN) {
            return true;
        } else if (message.nEvent == TT_EVENT_CMD_ERROR || message.nEvent == TT_EVENT_CON_FAILED) {
            return false;
        }
    }
    return false;
}

// Waits for the outcome of one issued command, matched by its ID because other events can arrive
// in between. Those other events are dropped, so a later waitFor can't see anything that arrived
// before the command's result. An ID below 1 means the command was never issued, and fails at
// once.
bool PeerClient::command(qint32 commandID)
{
    if (commandID < 1)
        return false;
    QElapsedTimer timer;
    timer.start();
    TTMessage message;
    while (!timer.hasExpired(10000)) {
        if (!TT_GetMessage(m_instance, &message, 100))
            continue;
        if (message.nSource == commandID && message.nEvent == TT_EVENT_CMD_SUCCESS)
            return true;
        if (message.nSource == commandID && message.nEvent == TT_EVENT_CMD_ERROR)
            return false;
    }
    return false;
}

// The path is resolved in this client's own view of the channel tree, so the client must be logged
// in and already know the channel; an unknown path fails without sending a join.
bool PeerClient::joinPath(const QString &path, const QString &password)
{
    const qint32 id = TT_GetChannelIDFromPath(m_instance, path.toUtf8().constData());
    return id > 0 && command(TT_DoJoinChannelByID(m_instance, id, password.toUtf8().constData()));
}

bool PeerClient::sendText(TextMsgType type, qint32 toUserID, qint32 channelID, const QString &text)
{
    TextMessage templateMessage;
    std::memset(&templateMessage, 0, sizeof templateMessage);
    templateMessage.nMsgType = type;
    templateMessage.nFromUserID = userID();
    templateMessage.nToUserID = toUserID;
    templateMessage.nChannelID = channelID;
    // Each part is confirmed before the next is sent, which keeps a long text in order. If a part
    // fails, the earlier ones have already gone out.
    for (const TextMessage &part : TextMessageSplitter::split(templateMessage, text)) {
        if (!command(TT_DoTextMessage(m_instance, &part)))
            return false;
    }
    return true;
}

// Offers each message to the predicate once and then discards it, so the predicate must collect
// whatever the caller needs later. Qt events are not processed while this waits.
bool PeerClient::waitFor(const std::function<bool(const TTMessage &)> &pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    TTMessage message;
    while (!timer.hasExpired(timeoutMs)) {
        if (TT_GetMessage(m_instance, &message, 100) && pred(message))
            return true;
    }
    return false;
}

// Gathers private texts up to a closing mark, which is itself left out: "a", "b", mark gives a
// list of "a" and "b". An empty list means the mark came first, while nullopt means it never came
// and the texts gathered so far are dropped.
std::optional<QStringList> PeerClient::privateTextsUntil(const QString &mark, int timeoutMs)
{
    QStringList texts;
    const bool marked = waitFor(
        [&](const TTMessage &m) {
            if (m.nEvent != TT_EVENT_USER_TEXTMSG || m.textmessage.nMsgType != MSGTYPE_USER)
                return false;
            const QString text = QString::fromUtf8(m.textmessage.szMessage);
            if (text == mark)
                return true;
            texts.append(text);
            return false;
        },
        timeoutMs);
    return marked ? std::optional<QStringList>(texts) : std::nullopt;
}

qint32 PeerClient::userID() const
{
    return TT_GetMyUserID(m_instance);
}

// Returns 0 when this client knows no user by that name.
qint32 PeerClient::userIDByName(const QString &username) const
{
    User user;
    std::memset(&user, 0, sizeof user);
    return TT_GetUserByUsername(m_instance, username.toUtf8().constData(), &user) ? user.nUserID : 0;
}

ControllerTimings ControllerFixture::fastTimings()
{
    ControllerTimings timings;
    timings.pumpIntervalMs = 20;
    timings.commandTimeoutMs = 5000;
    timings.commandPollMs = 50;
    timings.reconnectIntervalMs = 300;
    timings.autoAwayCheckIntervalMs = 100;
    timings.historyGraceMs = 300;
    return timings;
}

// Order matters: the preferences store refers to the defaults object, and the controller refers to
// both.
void ControllerFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
    m_preferences = std::make_unique<AppPreferencesStore>(*m_defaults);
    m_preferences->updateSoundNotificationsEnabled(false);
    startServer(serverConfig());
    makeController(fastTimings());
}

void ControllerFixture::TearDown()
{
    // The controller goes first, so it shuts down while its server still exists.
    m_controller.reset();
    m_server.reset();
}

ServerConfig ControllerFixture::serverConfig(quint16 port) const
{
    using namespace protocol;
    ServerConfig c;
    c.host = QStringLiteral("127.0.0.1");
    c.tcpPort = port;
    c.udpPort = port;
    c.dataDir = m_dir.filePath(QStringLiteral("data"));
    c.passwordIterations = 1000;
    c.properties.name = QStringLiteral("Test server");
    // Reads the iteration count through the captured config, so that field must be set before the
    // first call. Each call hashes one password, a cost paid every time a configuration is built.
    auto account = [&](const QString &name, const QString &password, qint64 type, qint64 rights,
                       const QString &initChannel = QString()) {
        ServerAccount a;
        a.account.username = name;
        a.account.userType = type;
        a.account.userRights = rights;
        a.account.initChannel = initChannel;
        a.password = PasswordHash::make(password, c.passwordIterations);
        return a;
    };
    c.accounts = {account(QStringLiteral("admin"), QStringLiteral("adminpw"), UserType::Admin, UserRight::AllRights),
                  account(QStringLiteral("ann"), QStringLiteral("annpw"), UserType::Default, UserRight::DefaultRights),
                  account(QStringLiteral("bob"), QStringLiteral("bobpw"), UserType::Default, UserRight::DefaultRights,
                          QStringLiteral("/Lobby/")),
                  account(QStringLiteral("carol"), QStringLiteral("carolpw"), UserType::Default,
                          UserRight::DefaultRights | UserRight::LockedStatus)};
    ServerChannelConfig lobby;
    lobby.channel.path = QStringLiteral("/Lobby/");
    lobby.channel.name = QStringLiteral("Lobby");
    lobby.channel.channelType = ChannelType::Permanent;
    ServerChannelConfig secret;
    secret.channel.path = QStringLiteral("/Secret/");
    secret.channel.name = QStringLiteral("Secret");
    secret.channel.password = QStringLiteral("sesame");
    secret.channel.channelType = ChannelType::Permanent;
    c.channels = {lobby, secret};
    return c;
}

ServerConfig ControllerFixture::serverConfigWithQuietChannel() const
{
    ServerConfig config = serverConfig();
    ServerChannelConfig quiet;
    quiet.channel.path = QStringLiteral("/Quiet/");
    quiet.channel.name = QStringLiteral("Quiet");
    // Channel types are bit flags, so the channel is permanent and also marked against recording.
    quiet.channel.channelType = protocol::ChannelType::Permanent | protocol::ChannelType::NoRecording;
    config.channels.append(quiet);
    return config;
}

void ControllerFixture::startServer(const ServerConfig &config)
{
    // Destroys the old server before constructing the new one; plain assignment would keep both
    // alive for a moment, and a fixed port could then still be taken.
    m_server.reset();
    m_server = std::make_unique<ConferenceServer>(config);
    QString error;
    ASSERT_TRUE(m_server->start(&error)) << error.toStdString();
}

void ControllerFixture::makeController(ControllerTimings timings)
{
    ControllerEnvironment environment;
    environment.timings = timings;
    makeController(environment);
}

void ControllerFixture::makeController(ControllerEnvironment environment)
{
    m_controller.reset();
    // Replaces any idle source the caller supplied. It reads m_idleSeconds on every call, so a
    // test can change the idle time while the controller runs.
    environment.idleSeconds = [this] { return m_idleSeconds.load(); };
    m_controller = std::make_unique<TeamTalkConnectionController>(*m_preferences, *m_defaults, environment);
    // Each new controller gets a fresh delegate, so sessions recorded for the previous one are
    // gone.
    m_delegate = std::make_shared<RecordingDelegate>();
    m_controller->setDelegate(m_delegate);
}

// A completed connect doesn't by itself show that a channel was joined, so this also waits for a
// session with a channel ID above 0.
void ControllerFixture::connectInto(const QString &user, const QString &password, const QString &path)
{
    ASSERT_FALSE(connectAndWait(record(user, path), password));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
}

ControllerFixture::MuxedStart ControllerFixture::startMuxedRecording(const QString &folder, AudioFileFormat format)
{
    // Shared with the callback, so a completion arriving after the wait gave up still writes to
    // live memory. The caller then gets a copy with done still false.
    auto result = std::make_shared<MuxedStart>();
    m_controller->startMuxedRecording(QUrl::fromLocalFile(folder), format,
                                      [result](const std::optional<QString> &name,
                                               const std::optional<TeamTalkConnectionError> &error) {
                                          result->done = true;
                                          result->fileName = name;
                                          result->error = error;
                                      });
    EXPECT_TRUE(waitUntil([&] { return result->done; }));
    return *result;
}

SavedServerRecord ControllerFixture::record(const QString &username, const QString &initialPath,
                                            const QString &initialPassword) const
{
    SavedServerRecord r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("Saved test server");
    r.host = QStringLiteral("127.0.0.1");
    // Ports come from the running server, so a record made before a server restart may point to
    // the old ones.
    r.tcpPort = m_server ? m_server->tcpPort() : 10333;
    r.udpPort = m_server ? m_server->udpPort() : 10333;
    r.username = username;
    r.initialChannelPath = initialPath;
    r.initialChannelPassword = initialPassword;
    return r;
}

// An empty result means the operation completed without error. A timeout also returns empty, but
// records a test failure.
std::optional<TeamTalkConnectionError> ControllerFixture::runAndWait(
    const std::function<void(TeamTalkConnectionController::Completion)> &start)
{
    bool done = false;
    std::optional<TeamTalkConnectionError> result;
    start([&](const std::optional<TeamTalkConnectionError> &error) {
        result = error;
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }, 30000)) << "no completion";
    return result;
}

std::optional<TeamTalkConnectionError> ControllerFixture::connectAndWait(const SavedServerRecord &r,
                                                                         const QString &password,
                                                                         const TeamTalkConnectOptions &options)
{
    return runAndWait([&](TeamTalkConnectionController::Completion completion) {
        m_controller->connect(r, password, options, std::move(completion));
    });
}

// Looks only at the newest session at each poll, so a state replaced between two polls can be
// missed, and one that already matches succeeds immediately. The emptiness check guards last()
// before the first session arrives.
bool ControllerFixture::waitForSession(const std::function<bool(const ConnectedServerSession &)> &pred, int timeoutMs)
{
    return waitUntil([&] { return !m_delegate->sessions.isEmpty() && pred(m_delegate->last()); }, timeoutMs);
}

// A failed login is recorded as a test failure, yet the client is still returned and never null.
std::unique_ptr<PeerClient> ControllerFixture::peer(const QString &username, const QString &password,
                                                    const QString &nickname)
{
    auto client = std::make_unique<PeerClient>();
    EXPECT_TRUE(client->login(m_server->tcpPort(), username, password, nickname)) << username.toStdString();
    return client;
}
