// The controller's channel, user, file, account, ban and server commands
// against the in-process conference server, with other users played by SDK
// instances of their own.
#include "ControllerTestSupport.h"
#include "ScriptedConferenceServer.h"
#include "session/TeamTalkText.h"
#include "settings/UserVolumeStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTcpSocket>

#include <atomic>
#include <cstring>

namespace {

// While set, a leave sent through the SDK returns only once its answer has
// been taken in: the SDK does that on a thread of its own, so the answer may
// always come before the caller's next call.
std::atomic<bool> leaveAnsweredAtOnce{false};

} // namespace

// The test binary is linked with the SDK's TT_DoLeaveChannel wrapped.
extern "C" INT32 __real_TT_DoLeaveChannel(TTInstance *instance);
// The linker's symbol wrapping sends calls of TT_DoLeaveChannel here, and the __real_ name reaches
// the SDK's own function. With the flag clear the call passes straight through; with it set, the
// return is held back but the command ID stays the same.
extern "C" INT32 __wrap_TT_DoLeaveChannel(TTInstance *instance)
{
    const INT32 commandID = __real_TT_DoLeaveChannel(instance);
    // A command ID of 0 or less means that no command went out, so there is no answer to wait for.
    if (commandID > 0 && leaveAnsweredAtOnce) {
        QElapsedTimer waited;
        waited.start();
        // The SDK drops its own channel ID to 0 or below when it takes in the answer. The ten
        // second cap lets the call return even when the leave is refused and the ID stays as it
        // was.
        while (TT_GetMyChannelID(instance) > 0 && !waited.hasExpired(10000))
            QThread::msleep(1);
    }
    return commandID;
}

namespace {

using Completion = TeamTalkConnectionController::Completion;
using ErrorKind = TeamTalkConnectionError::Kind;

// Searches depth first, a channel before its children, so of two channels with the same name the
// first in tree order wins. The pointer leads into the list passed in and holds no longer than
// that list does.
const ConnectedServerChannel *channelNamed(const QList<ConnectedServerChannel> &channels, const QString &name)
{
    for (const ConnectedServerChannel &channel : channels) {
        if (channel.name == name)
            return &channel;
        if (const ConnectedServerChannel *found = channelNamed(channel.children, name))
            return found;
    }
    return nullptr;
}

// Returns a copy, which may be kept after later snapshots arrive. A user listed in no channel
// gives nullopt even while logged in; the kick test relies on that to see bob leave the Lobby.
std::optional<ConnectedServerUser> userNamed(const QList<ConnectedServerChannel> &channels, const QString &username)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users)
            if (user.username == username)
                return user;
        if (std::optional<ConnectedServerUser> found = userNamed(channel.children, username))
            return found;
    }
    return std::nullopt;
}

// Folds the options that are switched on into one number, so that a whole set of subscriptions
// compares with a single value such as 0x147. Options stored as false add nothing.
quint32 subscriptionMask(const ConnectedServerUser &user)
{
    quint32 mask = 0;
    for (auto it = user.subscriptionStates.cbegin(); it != user.subscriptionStates.cend(); ++it)
        if (it.value())
            mask |= sdkBit(it.key());
    return mask;
}

// Reads the channel as this SDK instance knows it, which may lag behind the server until its
// update event has come. The result of the lookup is not checked: the struct is zeroed first, so
// an unknown channel shows as nChannelID 0.
Channel channelOf(TTInstance *instance, qint32 channelID)
{
    Channel channel;
    std::memset(static_cast<void *>(&channel), 0, sizeof channel);
    TT_GetChannel(instance, channelID, &channel);
    return channel;
}

// Tries the login with a client of its own, which ends with this function, so the check disturbs
// neither the controller's session nor the peers of the test.
bool canLogIn(quint16 port, const QString &username, const QString &password)
{
    PeerClient client;
    return client.login(port, username, password, username);
}

} // namespace

// Works on what the delegate has recorded: session snapshots, account listings and ban listings,
// newest last. In the tests runAndWait gives back the command's error or nothing, so ASSERT_FALSE
// around it means the command succeeded and ASSERT_TRUE means it was refused.
class CommandsFixture : public ControllerFixture
{
protected:
    // Waits for a first snapshot after the login because rootID and the direct reads of last()
    // need one. A failed ASSERT returns from this helper alone, so the calling test goes on to its
    // next line.
    void connectAs(const QString &username, const QString &password)
    {
        ASSERT_FALSE(connectAndWait(record(username), password));
        ASSERT_TRUE(waitForSession([](const ConnectedServerSession &) { return true; }));
    }

    // Gives 0 both before the first snapshot and for a name not in the tree, so tests can compare
    // with 0 to see whether a channel exists.
    qint32 channelID(const QString &name)
    {
        if (m_delegate->sessions.isEmpty())
            return 0;
        const ConnectedServerChannel *channel = channelNamed(m_delegate->last().rootChannels, name);
        return channel ? channel->id : 0;
    }

    // Has no check for a missing snapshot, unlike channelID, so call it after connectAs. An empty
    // channel list gives the ID of a default channel.
    qint32 rootID() { return m_delegate->last().rootChannels.value(0).id; }

    // Waits for the user to appear in some channel as well as for the condition; pred is not
    // called while the user is missing. A predicate that returns true therefore waits for mere
    // presence.
    bool waitForUser(const QString &username, const std::function<bool(const ConnectedServerUser &)> &pred)
    {
        return waitForSession([&](const ConnectedServerSession &s) {
            const std::optional<ConnectedServerUser> user = userNamed(s.rootChannels, username);
            return user && pred(*user);
        });
    }

    // Counts the listings before asking, so one that was delivered earlier cannot pass for the
    // answer. A timeout gives nullopt, which differs from a listing without rows.
    std::optional<QList<UserAccountProperties>> listAccounts()
    {
        const qsizetype before = m_delegate->accountListings.size();
        m_controller->listUserAccounts();
        if (!waitUntil([&] { return m_delegate->accountListings.size() > before; }))
            return std::nullopt;
        return m_delegate->accountListings.last();
    }

    // Follows the same pattern as listAccounts: an empty list means that there are no bans,
    // nullopt that no answer came in time.
    std::optional<QList<BannedUserProperties>> listBans()
    {
        const qsizetype before = m_delegate->banListings.size();
        m_controller->listBans();
        if (!waitUntil([&] { return m_delegate->banListings.size() > before; }))
            return std::nullopt;
        return m_delegate->banListings.last();
    }
};

// Follows one channel from creation to deletion through the controller. A second admin login looks
// at the raw SDK structs, since codec fields such as complexity and frame size are not part of the
// settings the controller is given.
TEST_F(CommandsFixture, CreatesUpdatesLeavesAndDeletesChannels)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // The this-> is needed: the new variable is already in scope in its own initializer and hides
    // the fixture's peer function.
    auto peer = this->peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Watcher"));

    ChannelProperties room;
    room.name = QStringLiteral("Room");
    room.topic = QStringLiteral("talk");
    room.password = QStringLiteral("pw");
    room.maxUsers = 5;
    room.isSoloTransmit = true;
    // The first value is the channel count and the second the sample rate, as the checks on Speexy
    // further down show.
    room.opusCodec = OpusCodecSettings{2, 24000, 48000, 2049};
    // The true asks to enter the new channel as well, so the current channel must be Room
    // afterwards. Child is created with false below, and the user stays in Room.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->createChannel(rootID(), room, true, std::move(c)); }));
    const qint32 roomID = channelID(QStringLiteral("Room"));
    ASSERT_GT(roomID, 0);
    EXPECT_EQ(m_delegate->last().currentChannelID, roomID);
    // A password given at creation is remembered just like one typed when joining.
    EXPECT_EQ(m_controller->rememberedChannelPassword(roomID), QStringLiteral("pw"));

    std::optional<ChannelInfo> info = m_controller->channelInfo(roomID);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("Room"));
    EXPECT_EQ(info->topic, QStringLiteral("talk"));
    EXPECT_EQ(info->maxUsers, 5);
    EXPECT_TRUE(info->isSoloTransmit);
    EXPECT_FALSE(info->isPermanent);
    EXPECT_EQ(info->opusCodec, (OpusCodecSettings{2, 24000, 48000, 2049}));
    EXPECT_FALSE(m_controller->channelInfo(99999));

    // No codec given: the channel keeps its own.
    ChannelProperties retitled = room;
    retitled.topic = QStringLiteral("new topic");
    retitled.opusCodec.reset();
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateChannel(roomID, retitled, std::move(c)); }));
    info = m_controller->channelInfo(roomID);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->topic, QStringLiteral("new topic"));
    EXPECT_EQ(info->opusCodec, (OpusCodecSettings{2, 24000, 48000, 2049}));

    // A rate Opus cannot encode is refused before anything is sent.
    ChannelProperties invalid = room;
    // Opus takes 8000, 12000, 16000, 24000 and 48000 Hz, and 44100 is none of these. The error
    // must name the rate, and the channel must still have its 24000 afterwards.
    invalid.opusCodec = OpusCodecSettings{1, 44100, 48000, 2048};
    const std::optional<TeamTalkConnectionError> refused =
        runAndWait([&](Completion c) { m_controller->updateChannel(roomID, invalid, std::move(c)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), ErrorKind::internalError);
    EXPECT_TRUE(refused->errorDescription().contains(QStringLiteral("44100")));
    EXPECT_EQ(m_controller->channelInfo(roomID)->opusCodec->sampleRate, 24000);

    // A Speex channel switched to Opus gets the creation defaults, not Speex bytes.
    Channel speex = channelOf(peer->instance(), rootID());
    // The struct starts as a copy of the root channel, so fields not set here keep the root's
    // values. A parent ID together with channel ID 0 describes a channel that does not exist yet.
    speex.nParentID = rootID();
    speex.nChannelID = 0;
    TeamTalkText::copy(QStringLiteral("Speexy"), speex.szName);
    // Mixes a flag that the properties control with a bit that they do not. The update below
    // leaves isPermanent unset, so 0x41 must turn into 0x40: the flag goes and the other bit
    // stays.
    speex.uChannelType = 0x1 | 0x40;
    // The SDK keeps the settings of its codecs in one union and nCodec tells which member counts.
    // Switching the codec without filling in the whole Opus member would leave Speex bytes to be
    // read as Opus fields.
    speex.audiocodec.nCodec = SPEEX_VBR_CODEC;
    speex.audiocodec.speex_vbr = {2, 9, 80, TRUE, 24000, 32000, TRUE};
    ASSERT_TRUE(peer->command(TT_DoMakeChannel(peer->instance(), &speex)));
    // The peer's finished command says nothing about the controller, so this waits until Speexy
    // shows in a snapshot of the controller. The inner wait has a short limit of 200 and the outer
    // one repeats it. Looking up channel 0 leaves the struct zeroed, so the first condition holds.
    ASSERT_TRUE(waitUntil([&] {
        return channelOf(peer->instance(), 0).nChannelID == 0 && waitForSession([&](const ConnectedServerSession &s) {
                   return channelNamed(s.rootChannels, QStringLiteral("Speexy")) != nullptr;
               }, 200);
    }));
    const qint32 speexID = channelID(QStringLiteral("Speexy"));
    ChannelProperties toOpus;
    toOpus.name = QStringLiteral("Speexy");
    toOpus.opusCodec = OpusCodecSettings{1, 16000, 32000, 2048};
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateChannel(speexID, toOpus, std::move(c)); }));
    // The completion belongs to the controller's connection. The peer has its own copy of the
    // channel, which is current once its own update event has come; reading earlier could still
    // show Speex.
    ASSERT_TRUE(peer->waitFor([&](const TTMessage &m) {
        return m.nEvent == TT_EVENT_CHANNEL_UPDATE && m.channel.nChannelID == speexID;
    }));
    const Channel switched = channelOf(peer->instance(), speexID);
    EXPECT_EQ(switched.audiocodec.nCodec, OPUS_CODEC);
    EXPECT_EQ(switched.audiocodec.opus.nSampleRate, 16000);
    EXPECT_EQ(switched.audiocodec.opus.nChannels, 1);
    // The four values in toOpus hold no complexity, interval, frame size or DTX. These numbers
    // come from the creation defaults, and leftovers of the Speex settings would show up here.
    EXPECT_EQ(switched.audiocodec.opus.nComplexity, 10);
    EXPECT_EQ(switched.audiocodec.opus.nTxIntervalMSec, 40);
    EXPECT_EQ(switched.audiocodec.opus.nFrameSizeMSec, 40);
    EXPECT_EQ(switched.audiocodec.opus.bDTX, FALSE);
    // Type bits beyond the four flags stay; the flags follow the properties.
    EXPECT_EQ(switched.uChannelType, 0x40u);

    // Without a codec the new channel copies its parent's. (Speexy is temporary
    // now, and a permanent channel cannot be made inside a temporary one.)
    ChannelProperties child;
    // No codec is set on this one, so the check below expects the settings Speexy was just
    // switched to, and not those of the root or of Room.
    child.name = QStringLiteral("Child");
    child.isPermanent = false;
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->createChannel(speexID, child, false, std::move(c)); }));
    const qint32 childID = channelID(QStringLiteral("Child"));
    ASSERT_GT(childID, 0);
    EXPECT_EQ(m_controller->channelInfo(childID)->opusCodec, (OpusCodecSettings{1, 16000, 32000, 2048}));
    EXPECT_EQ(m_delegate->last().currentChannelID, roomID);

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->leaveCurrentChannel(std::move(c)); }));
    // No channel may be shown as 0 or as a negative ID, hence the comparison with 0 instead of
    // equality.
    EXPECT_LE(m_delegate->last().currentChannelID, 0);
    EXPECT_EQ(m_delegate->last().sessionHistory.last().kind, SessionHistoryEntry::Kind::leftChannel);

    // Child is temporary and nobody has entered it, yet it is still there to be deleted. The
    // second attempt with the same ID must fail and bring a text.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->deleteChannel(childID, std::move(c)); }));
    EXPECT_EQ(channelID(QStringLiteral("Child")), 0);
    const std::optional<TeamTalkConnectionError> gone =
        runAndWait([&](Completion c) { m_controller->deleteChannel(childID, std::move(c)); });
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->errorDescription().isEmpty());
}

// The history names the channel left even when the leave's answer (which
// also takes a temporary channel left empty off the tree) is taken in before
// the controller looks again.
TEST_F(CommandsFixture, ALeaveAnsweredAtOnceStillNamesTheChannelLeft)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    // Room is left temporary, so it vanishes as soon as its only user leaves. That takes its name
    // out of the tree at the very moment the history needs it.
    ChannelProperties room;
    room.name = QStringLiteral("Room");
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->createChannel(rootID(), room, true, std::move(c)); }));
    ASSERT_GT(channelID(QStringLiteral("Room")), 0);

    // Set after the channel has been created and joined, so that the leave below is the one held
    // back.
    leaveAnsweredAtOnce = true;
    const std::optional<TeamTalkConnectionError> error =
        runAndWait([&](Completion c) { m_controller->leaveCurrentChannel(std::move(c)); });
    // Cleared ahead of the first check on the result: a failing ASSERT returns at once and would
    // leave the global flag set for the tests that follow.
    leaveAnsweredAtOnce = false;
    ASSERT_FALSE(error);
    EXPECT_LE(m_delegate->last().currentChannelID, 0);
    EXPECT_EQ(channelID(QStringLiteral("Room")), 0) << "a temporary channel goes once empty";
    // The entry is built from a name that the tree no longer holds, so the controller must have
    // taken the name before it sent the leave. A lookup afterwards would find no Room.
    const SessionHistoryEntry left = m_delegate->last().sessionHistory.last();
    EXPECT_EQ(left.kind, SessionHistoryEntry::Kind::leftChannel);
    EXPECT_EQ(left.message, qtTrId("history.leftChannel").arg(QStringLiteral("Room")));
}

// Uses ann, whose account lacks the rights of admin. The first half covers the channel password,
// the second runs a table of commands that the server has to turn down.
TEST_F(CommandsFixture, WrongPasswordsAndMissingRightsReachTheUserAsTheServersText)
{
    connectAs(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 secretID = channelID(QStringLiteral("Secret"));
    ASSERT_GT(secretID, 0);

    // A refused password gets its own error kind and must not be remembered, or it would be kept
    // as if it had worked. The join with the right password then stores it.
    const std::optional<TeamTalkConnectionError> wrong =
        runAndWait([&](Completion c) { m_controller->joinChannel(secretID, QStringLiteral("nope"), std::move(c)); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->kind(), ErrorKind::incorrectChannelPassword);
    EXPECT_EQ(m_controller->rememberedChannelPassword(secretID), QString());

    ASSERT_FALSE(
        runAndWait([&](Completion c) { m_controller->joinChannel(secretID, QStringLiteral("sesame"), std::move(c)); }));
    EXPECT_EQ(m_delegate->last().currentChannelID, secretID);
    EXPECT_EQ(m_controller->rememberedChannelPassword(secretID), QStringLiteral("sesame"));
    EXPECT_EQ(m_delegate->last().sessionHistory.last().kind, SessionHistoryEntry::Kind::joinedChannel);

    // Each command the server refuses carries the server's own text.
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    // Bob sits in ann's current channel, so the kick, move and operator commands below have a real
    // target and fail for want of rights, not for want of a user.
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Secret/"), QStringLiteral("sesame")));
    const qint32 bobID = bob->userID();
    BannedUserProperties ban;
    ban.ipAddress = QStringLiteral("10.9.9.9");
    // In these tests 0x2 bans by address and 0x4 by user name. This ban is added by hand, so it
    // carries an address itself; kickAndBanUser is given a user ID instead.
    ban.banTypes = 0x2;
    ChannelProperties properties;
    properties.name = QStringLiteral("Mine");
    properties.isPermanent = true;
    UserAccountProperties account;
    account.username = QStringLiteral("eve");
    account.password = QStringLiteral("evepw");
    // Each entry starts one command and hands over its completion. The lambdas hold references to
    // the locals above, so the table must not outlive them. kickUser appears twice: with a channel
    // ID it removes the user from that channel, with 0 from the server.
    const std::function<void(Completion)> refusedCommands[] = {
        [&](Completion c) { m_controller->createChannel(rootID(), properties, false, std::move(c)); },
        [&](Completion c) { m_controller->createUserAccount(account, std::move(c)); },
        [&](Completion c) { m_controller->deleteUserAccount(QStringLiteral("bob"), std::move(c)); },
        [&](Completion c) { m_controller->saveServerConfig(std::move(c)); },
        [&](Completion c) { m_controller->updateServerProperties(*m_controller->getServerProperties(), std::move(c)); },
        [&](Completion c) { m_controller->kickUser(bobID, secretID, std::move(c)); },
        [&](Completion c) { m_controller->kickUser(bobID, 0, std::move(c)); },
        [&](Completion c) { m_controller->kickAndBanUser(bobID, 0x4, std::move(c)); },
        [&](Completion c) { m_controller->moveUser(bobID, rootID(), std::move(c)); },
        [&](Completion c) { m_controller->channelOp(bobID, secretID, true, std::move(c)); },
        [&](Completion c) { m_controller->addBan(ban, std::move(c)); },
        [&](Completion c) {
            m_controller->setSubscription(UserSubscriptionOption::interceptVoice, {bobID}, true, std::move(c));
        },
    };
    for (const auto &command : refusedCommands) {
        const std::optional<TeamTalkConnectionError> error = runAndWait(command);
        ASSERT_TRUE(error);
        // A number above 0 shows that the refusal came from the server and not from a check made
        // before sending.
        EXPECT_GT(error->serverErrorNumber(), 0);
        EXPECT_FALSE(error->errorDescription().isEmpty());
    }
    EXPECT_FALSE(m_controller->hasOperatorEnableRight());
    // Nothing the refusals claimed happened: bob is still in place, unbanned.
    const std::optional<ConnectedServerUser> stillThere = userNamed(m_delegate->last().rootChannels, "bob");
    ASSERT_TRUE(stillThere);
    EXPECT_EQ(stillThere->channelID, secretID);
    EXPECT_FALSE(stillThere->isChannelOperator);
}

// Takes bob through kick, move, operator status and removal from the server, then checks bans by
// user name and by address. Nearly every step waits for the snapshot or event it causes, because
// the next one builds on it.
TEST_F(CommandsFixture, KicksMovesOperatorsAndBans)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    EXPECT_TRUE(m_controller->hasOperatorEnableRight());
    const qint32 lobbyID = channelID(QStringLiteral("Lobby"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const qint32 bobID = bob->userID();
    // Bob's join was seen by his own client; the controller learns of it separately. Without this
    // wait the check that he is gone could pass before he was ever shown.
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [&](const ConnectedServerUser &u) { return u.channelID == lobbyID; }));

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->kickUser(bobID, lobbyID, std::move(c)); }));
    EXPECT_TRUE(bob->waitFor([](const TTMessage &m) { return m.nEvent == TT_EVENT_MYSELF_KICKED; }));
    // A channel kick leaves bob logged in, but userNamed finds users in channels alone, so he
    // disappears from its view. The move that follows works with the same user ID.
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) { return !userNamed(s.rootChannels, "bob"); }));

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->moveUser(bobID, lobbyID, std::move(c)); }));
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [&](const ConnectedServerUser &u) { return u.channelID == lobbyID; }));

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->channelOp(bobID, lobbyID, true, std::move(c)); }));
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [](const ConnectedServerUser &u) { return u.isChannelOperator; }));
    // Operator status is given through channelOp and taken back through channelOpEx, whose extra
    // argument is a channel operator password. Admin has the right to do this, so an empty one
    // will do.
    ASSERT_FALSE(runAndWait(
        [&](Completion c) { m_controller->channelOpEx(bobID, lobbyID, QString(), false, std::move(c)); }));
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [](const ConnectedServerUser &u) { return !u.isChannelOperator; }));

    // Channel ID 0 removes bob from the server itself. His client may notice it as a lost
    // connection or as a logout, and either one counts.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->kickUser(bobID, 0, std::move(c)); }));
    EXPECT_TRUE(bob->waitFor([](const TTMessage &m) {
        return m.nEvent == TT_EVENT_CON_LOST || m.nEvent == TT_EVENT_MYSELF_LOGGEDOUT;
    }));

    // A user-name ban keeps the account out until it is removed.
    auto carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    const qint32 carolID = carol->userID();
    // Carol has joined no channel; the command goes by her user ID, so it works all the same.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->kickAndBanUser(carolID, 0x4, std::move(c)); }));
    EXPECT_TRUE(carol->waitFor([](const TTMessage &m) {
        return m.nEvent == TT_EVENT_CON_LOST || m.nEvent == TT_EVENT_MYSELF_LOGGEDOUT;
    }));
    std::optional<QList<BannedUserProperties>> bans = listBans();
    ASSERT_TRUE(bans);
    ASSERT_EQ(bans->size(), 1);
    EXPECT_EQ(bans->first().username, QStringLiteral("carol"));
    EXPECT_EQ(bans->first().banTypes, 0x4u);
    EXPECT_FALSE(canLogIn(m_server->tcpPort(), QStringLiteral("carol"), QStringLiteral("carolpw")));
    // The entry goes back just as the server listed it, so that the server can match it with the
    // ban it holds.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->removeBan(bans->first(), std::move(c)); }));
    bans = listBans();
    ASSERT_TRUE(bans);
    EXPECT_TRUE(bans->isEmpty());
    EXPECT_TRUE(canLogIn(m_server->tcpPort(), QStringLiteral("carol"), QStringLiteral("carolpw")));

    // An IP ban by kick, and one added by hand.
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    // The peers connect over loopback, so this ban is listed with 127.0.0.1. The controller shares
    // that address but keeps its session, as the commands after this one show.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->kickAndBanUser(ann->userID(), 0x2, std::move(c)); }));
    BannedUserProperties manual;
    manual.ipAddress = QStringLiteral("10.1.2.3");
    manual.banTypes = 0x2;
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->addBan(manual, std::move(c)); }));
    // Asks again until both bans are listed. Each try makes a request of its own and replaces the
    // contents of bans, which the loop below then walks through.
    ASSERT_TRUE(waitUntil([&] {
        bans = listBans();
        return bans && bans->size() == 2;
    }));
    QStringList addresses;
    for (const BannedUserProperties &ban : *bans) {
        addresses.append(ban.ipAddress);
        EXPECT_EQ(ban.banTypes, 0x2u);
        // Removal happens on the server and leaves the local list alone, so the list can be walked
        // meanwhile.
        ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->removeBan(ban, std::move(c)); }));
    }
    addresses.sort();
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("10.1.2.3"), QStringLiteral("127.0.0.1")}));
    ASSERT_TRUE(waitUntil([&] {
        bans = listBans();
        return bans && bans->isEmpty();
    }));
}

// Covers the settings that affect how one user is heard on this client, and the direct statistics
// calls. Bob joins a channel first so that the controller has him in its tree.
TEST_F(CommandsFixture, MutesSetsVolumeAndStereoAndReadsStatistics)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const qint32 bobID = bob->userID();
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [](const ConnectedServerUser &) { return true; }));

    std::optional<bool> muted;
    m_controller->muteUser(bobID, true, [&](bool mute) { muted = mute; });
    ASSERT_TRUE(waitUntil([&] { return muted.has_value(); }));
    EXPECT_TRUE(*muted);

    m_controller->setUserVoiceVolume(bobID, QStringLiteral("bob"), 2000);
    // The volume is stored under the user name, not under the ID, which belongs to one login. A
    // new store on the same settings reads it back, which shows that it was written there.
    EXPECT_EQ(UserVolumeStore(*m_defaults).volume(QStringLiteral("bob")), 2000);
    m_controller->setUserStereo(bobID, true, false);
    std::optional<std::pair<bool, bool>> stereo;
    m_controller->getUserStereo(bobID, [&](bool left, bool right) { stereo = {left, right}; });
    ASSERT_TRUE(waitUntil([&] { return stereo.has_value(); }));
    EXPECT_EQ(*stereo, std::make_pair(true, false));
    // Emptied so that the answer for bob cannot end the wait for the next one. User 4242 does not
    // exist and is reported as audible on both sides.
    stereo.reset();
    m_controller->getUserStereo(4242, [&](bool left, bool right) { stereo = {left, right}; });
    ASSERT_TRUE(waitUntil([&] { return stereo.has_value(); }));
    EXPECT_EQ(*stereo, std::make_pair(true, true));

    EXPECT_TRUE(m_controller->getUserStatistics(bobID).has_value());
    EXPECT_TRUE(m_controller->getClientStatistics().has_value());
}

// A local volume raises no server event, yet the user's row shows it: each
// change, committed or while the slider moves, publishes a snapshot with the
// new value at once, and only for that user.
TEST_F(CommandsFixture, AVolumeChangeReachesTheUsersRowInTheNextSnapshot)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    auto ann = peer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("Ann"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(ann->joinPath(QStringLiteral("/Lobby/")));
    const qint32 bobID = bob->userID();
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [](const ConnectedServerUser &) { return true; }));
    ASSERT_TRUE(waitForUser(QStringLiteral("ann"), [](const ConnectedServerUser &) { return true; }));
    // A copy of ann's whole row, compared after every change to bob's volume, so a change in any
    // compared field of hers would show.
    const std::optional<ConnectedServerUser> annBefore =
        userNamed(m_delegate->last().rootChannels, QStringLiteral("ann"));
    ASSERT_TRUE(annBefore);

    // committed picks the call: the final one takes the user name as well as the ID, the one used
    // while the slider moves takes the ID alone.
    struct Case
    {
        const char *name;
        bool committed;
        qint32 volume;
    };
    // Each volume differs from the one before it, so a snapshot that still holds the previous
    // value cannot satisfy the wait.
    const Case cases[] = {
        {"committed", true, 2000},
        {"while sliding", false, 500},
        {"back to unity", true, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the call, because the snapshot might already be published when the call
        // returns.
        const qsizetype before = m_delegate->sessions.size();
        if (c.committed)
            m_controller->setUserVoiceVolume(bobID, QStringLiteral("bob"), c.volume);
        else
            m_controller->setUserVoiceVolumeImmediate(bobID, c.volume);
        ASSERT_TRUE(waitUntil(
            [&] {
                if (m_delegate->sessions.size() <= before)
                    return false;
                const std::optional<ConnectedServerUser> user =
                    userNamed(m_delegate->last().rootChannels, QStringLiteral("bob"));
                return user && user->volumeVoice == c.volume;
            },
            5000));
        EXPECT_EQ(userNamed(m_delegate->last().rootChannels, QStringLiteral("ann")), annBefore);
    }
}

// The statistics windows ask without blocking the GUI thread: the answers come
// on the main thread, none for an unknown user or without a session, and
// nothing once the controller is gone.
TEST_F(CommandsFixture, StatisticsRequestsAnswerOnTheMainThread)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const qint32 bobID = bob->userID();
    ASSERT_TRUE(waitForUser(QStringLiteral("bob"), [](const ConnectedServerUser &) { return true; }));

    // Arrival is kept apart from having a value, since an answer without data is still an answer
    // and must be told from no answer at all.
    struct Answer
    {
        bool arrived = false;
        bool onMainThread = false;
        bool hasValue = false;
    };
    const auto userAnswer = [&](qint32 userID) {
        // The callback runs after this lambda has returned, so it shares ownership of the answer
        // and has somewhere to write however late it comes.
        auto answer = std::make_shared<Answer>();
        m_controller->requestUserStatistics(userID, [answer](const std::optional<UserStatisticsData> &statistics) {
            *answer = {true, QThread::currentThread() == qApp->thread(), statistics.has_value()};
        });
        return answer;
    };
    const auto clientAnswer = [&] {
        auto answer = std::make_shared<Answer>();
        m_controller->requestClientStatistics([answer](const std::optional<ClientStatisticsData> &statistics) {
            *answer = {true, QThread::currentThread() == qApp->thread(), statistics.has_value()};
        });
        return answer;
    };

    // The three requests are under way together, and each one must get its own result: data for
    // bob and for the client, nothing for user 4242.
    const auto ofBob = userAnswer(bobID);
    const auto ofNobody = userAnswer(4242);
    const auto ofClient = clientAnswer();
    ASSERT_TRUE(waitUntil([&] { return ofBob->arrived && ofNobody->arrived && ofClient->arrived; }));
    EXPECT_TRUE(ofBob->onMainThread && ofBob->hasValue);
    EXPECT_TRUE(ofNobody->onMainThread);
    EXPECT_FALSE(ofNobody->hasValue);
    EXPECT_TRUE(ofClient->onMainThread && ofClient->hasValue);

    // Without a session a request is still answered, with no value, so a window that asks is not
    // left waiting.
    m_controller->disconnectSynchronously();
    const auto withoutSession = clientAnswer();
    ASSERT_TRUE(waitUntil([&] { return withoutSession->arrived; }));
    EXPECT_FALSE(withoutSession->hasValue);

    // The controller is destroyed straight after the request, with no event processing in between.
    // An answer already queued would be delivered during the wait below and would set arrived.
    const auto afterTheController = userAnswer(bobID);
    m_controller.reset();
    // The condition cannot come true, so this runs for its full time and gives a stray callback
    // the chance to show itself.
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(afterTheController->arrived);
}

// Compares bob's whole set of subscriptions as one mask after every change. The bit of voice is
// 0x10, which is the difference between 0x157 and 0x147 below.
TEST_F(CommandsFixture, DefaultAndPerUserSubscriptions)
{
    // Set before connecting, because the defaults are applied when the login of a user is seen.
    m_preferences->updateSubscriptionEnabledByDefault(true, UserSubscriptionOption::interceptVoice);
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const qint32 bobID = bob->userID();
    // Gives 0 while bob is missing from the tree, so a wait simply goes on until he is there.
    auto peerMask = [&] {
        const std::optional<ConnectedServerUser> user = userNamed(m_delegate->last().rootChannels, "bob");
        return user ? subscriptionMask(*user) : 0u;
    };
    // The login event applied the defaults: six subscriptions and one intercept.
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->sessions.isEmpty() && peerMask() == 0x157u + 0x100000u; }))
        << std::hex << peerMask();

    for (UserSubscriptionOption option : allUserSubscriptionOptions())
        m_preferences->updateSubscriptionEnabledByDefault(true, option);
    m_controller->applyDefaultSubscriptionPreferences();
    // The five intercept bits together are 0x1530000. Added to the six ordinary ones, 0x157, they
    // make 0x1530157. Bob is already logged in, so the preferences reach him through the explicit
    // call above.
    ASSERT_TRUE(waitUntil([&] { return peerMask() == 0x1530157u; })) << std::hex << peerMask();
    // The own user is left as the server set it up.
    ASSERT_FALSE(runAndWait(
        [&](Completion c) { m_controller->joinChannel(channelID(QStringLiteral("Lobby")), QString(), std::move(c)); }));
    const std::optional<ConnectedServerUser> own = ConnectedServerSession::findUser(m_delegate->last().rootChannels);
    ASSERT_TRUE(own);
    // Every default is switched on by now, yet 0x10 is missing here. Had the defaults been applied
    // to the own user too, the mask would be 0x1530157 as for bob.
    EXPECT_EQ(subscriptionMask(*own), 0x147u);

    // Switches off voice and the intercepts: 0x1530157 less 0x1530000 less 0x10 leaves 0x147. The
    // loop relies on the order of the enum, in which the intercepts start at
    // interceptPrivateMessages and come last.
    m_preferences->updateSubscriptionEnabledByDefault(false, UserSubscriptionOption::voice);
    for (UserSubscriptionOption option : allUserSubscriptionOptions())
        if (option >= UserSubscriptionOption::interceptPrivateMessages)
            m_preferences->updateSubscriptionEnabledByDefault(false, option);
    m_controller->applyDefaultSubscriptionPreferences();
    ASSERT_TRUE(waitUntil([&] { return peerMask() == 0x147u; })) << std::hex << peerMask();

    // By hand, for the selection; duplicates count once.
    ASSERT_FALSE(runAndWait([&](Completion c) {
        m_controller->setSubscription(UserSubscriptionOption::voice, {bobID, bobID}, true, std::move(c));
    }));
    // Only the bit of voice comes back, 0x147 plus 0x10, and the other subscriptions stay as they
    // were.
    ASSERT_TRUE(waitUntil([&] { return peerMask() == 0x157u; })) << std::hex << peerMask();
    const SessionHistoryEntry &entry = m_delegate->last().sessionHistory.last();
    EXPECT_EQ(entry.kind, SessionHistoryEntry::Kind::subscriptionChanged);
    EXPECT_EQ(entry.userID, bobID);

    // With nobody selected there is nothing to send, but the caller must still get an error with a
    // text to show.
    const std::optional<TeamTalkConnectionError> none = runAndWait([&](Completion c) {
        m_controller->setSubscription(UserSubscriptionOption::voice, {}, true, std::move(c));
    });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->errorDescription(), qtTrId("subscriptions.error.noSelectedUser"));
}

// Sends a file to the Lobby, fetches it again, compares the bytes and deletes it. The completion
// of sendFile or receiveFile tells that the transfer was accepted; its end arrives separately
// through finishedTransfers.
TEST_F(CommandsFixture, UploadsDownloadsAndDeletesFiles)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    const qint32 lobbyID = channelID(QStringLiteral("Lobby"));
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->joinChannel(lobbyID, QString(), std::move(c)); }));

    // Fills 24 MiB with a pattern that repeats every 251 bytes: 0, 7, 14 and so on, with byte 36
    // giving 252 % 251 = 1. Blocks sized in powers of two do not line up with it, so a lost or
    // swapped block changes the content.
    QByteArray content(24 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 % 251);
    const QString localPath = m_dir.filePath(QStringLiteral("upload.bin"));
    {
        // The file is closed at the end of this block, which writes out buffered data, so the
        // upload reads the complete content.
        QFile file(localPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->sendFile(lobbyID, localPath, std::move(c)); }));
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }, 60000));
    EXPECT_EQ(m_delegate->finishedTransfers.first().fileName, QStringLiteral("upload.bin"));
    EXPECT_FALSE(m_delegate->finishedTransfers.first().isDownload);
    EXPECT_TRUE(m_delegate->finishedTransfers.first().success);
    // Nothing stays once the transfer ended. (On loopback it may end within
    // one pump, before any progress is shown: live progress is checked on a
    // stalled transfer below.) The file may be listed a pump before the
    // transfer's end, which then comes as a list of transfers alone.
    ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
        // A snapshot may still list the transfer although a later update of transfers alone has
        // cleared it, so an empty last update counts as well.
        const bool noTransfer = s.activeTransfers.isEmpty()
            || (!m_delegate->transferUpdates.isEmpty() && m_delegate->transferUpdates.last().isEmpty());
        return noTransfer && s.channelFiles.size() == 1;
    }));
    // A copy, since its ID is needed for the download and the deletion while new snapshots arrive.
    const ChannelFile remote = m_delegate->last().channelFiles.first();
    EXPECT_EQ(remote.size, content.size());

    // Into a folder: the file lands inside it under its own name.
    const QString folder = m_dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->receiveFile(lobbyID, remote.id, folder, std::move(c)); }));
    // The upload is the first finished transfer, so the download makes two and is the last.
    ASSERT_TRUE(waitUntil([&] { return m_delegate->finishedTransfers.size() == 2; }, 60000));
    EXPECT_TRUE(m_delegate->finishedTransfers.last().isDownload);
    EXPECT_TRUE(m_delegate->finishedTransfers.last().success);
    QFile downloaded(QDir(folder).filePath(QStringLiteral("upload.bin")));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two buffers of 24 MiB.
    EXPECT_TRUE(downloaded.readAll() == content);

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->deleteChannelFile(lobbyID, remote.id, std::move(c)); }));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &s) { return s.channelFiles.isEmpty(); }));

    // Requests the SDK refuses fail with their own texts.
    const std::optional<TeamTalkConnectionError> missing = runAndWait([&](Completion c) {
        // No file of this name was written, so the upload fails at its start and its completion
        // gets the error. The download below fails the same way, for an ID that the channel does
        // not have.
        m_controller->sendFile(lobbyID, m_dir.filePath(QStringLiteral("absent.bin")), std::move(c));
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorDescription(), qtTrId("files.error.uploadFailed"));
    const std::optional<TeamTalkConnectionError> unknown = runAndWait(
        [&](Completion c) { m_controller->receiveFile(lobbyID, 777, folder, std::move(c)); });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->errorDescription(), qtTrId("files.error.downloadFailed"));
}

// The server offers a download, sends part of it and then nothing more.
TEST_F(CommandsFixture, AStalledTransferShowsItsProgressAndEndsAsFailedWhenCancelled)
{
    // The handler returns true for commands it has answered itself. With false the scripted server
    // goes on with its own answer, which is how the login still works.
    ScriptedConferenceServer scripted([](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name == "download") {
            socket->write(ScriptedConferenceServer::downloadReady(id));
            return true;
        }
        if (name == "transfer") {
            // Announces 100000 bytes, but 40000 follow. The missing 60000 keep the transfer open
            // until it is cancelled.
            socket->write("transferStart transferId=9 fileSize=100000 inbound=1\n");
            socket->write(QByteArray(40000, 'x'));
            return true; // and then stay silent
        }
        return false;
    });
    SavedServerRecord r = record(QStringLiteral("ann"));
    // The record points at the scripted server instead of the fixture's own one, so connectAndWait
    // is called directly and connectAs is not used.
    r.tcpPort = scripted.port();
    r.udpPort = scripted.port();
    ASSERT_FALSE(connectAndWait(r, QStringLiteral("annpw")));
    const QString path = m_dir.filePath(QStringLiteral("stuck.bin"));
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->receiveFile(1, 5, path, std::move(c)); }));
    // 0 stands for not found yet; the loop below fills in the ID once an update shows the expected
    // progress.
    qint32 transferID = 0;
    const auto progressShown = [&](const FileTransferProgress &p) {
        return p.fileName == QStringLiteral("stuck.bin") && p.isDownload && p.transferred == 40000
            && p.total == 100000;
    };
    // Goes through all recorded updates and not just the last, since the bytes may arrive in
    // several steps. The match needs exactly 40000 of 100000, the point where the transfer stalls.
    ASSERT_TRUE(waitUntil([&] {
        for (const QList<FileTransferProgress> &update : m_delegate->transferUpdates)
            if (update.size() == 1 && progressShown(update.first()))
                transferID = update.first().transferID;
        return transferID > 0;
    })) << "no update showed 40000 of 100000 bytes";
    ASSERT_TRUE(m_delegate->finishedTransfers.isEmpty());
    m_controller->cancelFileTransfer(transferID);
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }));
    EXPECT_EQ(m_delegate->finishedTransfers.first().fileName, QStringLiteral("stuck.bin"));
    EXPECT_TRUE(m_delegate->finishedTransfers.first().isDownload);
    // A cancelled transfer is reported as finished without success, so a window hears of its end
    // in the same way as for any other.
    EXPECT_FALSE(m_delegate->finishedTransfers.first().success);
    // The empty list may come as an update of transfers alone or within a session snapshot; either
    // one shows that the entry is gone.
    ASSERT_TRUE(waitUntil([&] {
        return (!m_delegate->transferUpdates.isEmpty() && m_delegate->transferUpdates.last().isEmpty())
            || (!m_delegate->sessions.isEmpty() && m_delegate->last().activeTransfers.isEmpty());
    }));
    // Cancelling again, now that the SDK no longer knows it, reports nothing more.
    m_controller->cancelFileTransfer(transferID);
    // Lets the full time pass, so that a second report would be counted before the check.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->finishedTransfers.size(), 1);
    // The scripted server is a local of this test and goes away before the fixture does, so the
    // connection is ended while its other side still exists.
    m_controller->disconnectSynchronously();
}

// Judges every edit by logging in with the old and new credentials, because a listing holds no
// passwords and cannot show whether one was lost.
TEST_F(CommandsFixture, EditsAccountsWithoutLosingThemOrTheirPasswords)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    const quint16 port = m_server->tcpPort();

    std::optional<QList<UserAccountProperties>> accounts = listAccounts();
    ASSERT_TRUE(accounts);
    QStringList names;
    for (const UserAccountProperties &account : *accounts) {
        names.append(account.username);
        EXPECT_TRUE(account.password.isEmpty());
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"admin", "ann", "bob", "carol"}));

    UserAccountProperties dora;
    dora.username = QStringLiteral("dora");
    dora.password = QStringLiteral("dorapw");
    dora.userRights = 0x1;
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->createUserAccount(dora, std::move(c)); }));
    EXPECT_TRUE(canLogIn(port, "dora", "dorapw"));

    // An edit as the window sends it, with the listing's empty password.
    UserAccountProperties edited = dora;
    // An empty password in an edit means keep the present one. Were it sent as a new password, the
    // login with dorapw below would fail.
    edited.password.clear();
    edited.note = QStringLiteral("edited");
    edited.lastLoginTime = QStringLiteral("never sent");
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", edited, std::move(c)); }));
    EXPECT_TRUE(canLogIn(port, "dora", "dorapw"));
    accounts = listAccounts();
    ASSERT_TRUE(accounts);
    const auto listed = std::find_if(accounts->begin(), accounts->end(),
                                     [](const UserAccountProperties &a) { return a.username == "dora"; });
    ASSERT_NE(listed, accounts->end());
    EXPECT_EQ(listed->note, QStringLiteral("edited"));

    // A password that is not empty replaces the old one, so the new one must work and the old one
    // must stop working.
    edited.password = QStringLiteral("newpw");
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", edited, std::move(c)); }));
    EXPECT_TRUE(canLogIn(port, "dora", "newpw"));
    EXPECT_FALSE(canLogIn(port, "dora", "dorapw"));

    // A rename without a password is refused and changes nothing.
    UserAccountProperties renamed = edited;
    renamed.username = QStringLiteral("dori");
    // Listings carry no password, so the controller has none it could give to the new name. It
    // must refuse before touching the account, which the login as dora confirms.
    renamed.password.clear();
    const std::optional<TeamTalkConnectionError> refused =
        runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", renamed, std::move(c)); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorDescription(), qtTrId("accounts.error.renameNeedsPassword"));
    EXPECT_TRUE(canLogIn(port, "dora", "newpw"));

    // Nor may a rename take over another account.
    renamed.username = QStringLiteral("bob");
    // A password is given this time, so the refusal comes from the name being taken and not from
    // the missing password. Both accounts must keep their logins.
    renamed.password = QStringLiteral("takeover");
    const std::optional<TeamTalkConnectionError> taken =
        runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", renamed, std::move(c)); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->errorDescription(), qtTrId("accounts.error.usernameTaken"));
    EXPECT_TRUE(canLogIn(port, "bob", "bobpw"));
    EXPECT_TRUE(canLogIn(port, "dora", "newpw"));

    renamed.username = QStringLiteral("dori");
    renamed.password = QStringLiteral("doripw");
    // With a free name and a password the rename goes through: the new login works and the old
    // name is gone.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", renamed, std::move(c)); }));
    EXPECT_TRUE(canLogIn(port, "dori", "doripw"));
    EXPECT_FALSE(canLogIn(port, "dora", "newpw"));

    // Remembered to check that the deletions below do not bring the delegate a listing that nobody
    // asked for.
    const qsizetype listingsSeen = m_delegate->accountListings.size();
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->deleteUserAccount("dori", std::move(c)); }));
    EXPECT_FALSE(canLogIn(port, "dori", "doripw"));
    const std::optional<TeamTalkConnectionError> unknown =
        runAndWait([&](Completion c) { m_controller->deleteUserAccount("dori", std::move(c)); });
    ASSERT_TRUE(unknown);
    // This refusal carries a server error number, unlike the rename errors above, which are
    // checked by their own texts.
    EXPECT_GT(unknown->serverErrorNumber(), 0);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(m_delegate->accountListings.size(), listingsSeen);
    // A window's listing that overlaps the check still gets exactly its rows.
    m_controller->listUserAccounts();
    renamed = edited;
    renamed.username = QStringLiteral("ann");
    renamed.password = QStringLiteral("x");
    ASSERT_TRUE(runAndWait([&](Completion c) { m_controller->updateUserAccount("dora", renamed, std::move(c)); }));
    // Exactly one more listing may arrive, the one asked for. One fetched to check the new name
    // must not reach the delegate.
    ASSERT_TRUE(waitUntil([&] { return m_delegate->accountListings.size() == listingsSeen + 1; }));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(m_delegate->accountListings.size(), listingsSeen + 1);
    // Admin, ann, bob and carol are left. Rows of an overlapping listing mixed into this one would
    // give more than four.
    EXPECT_EQ(m_delegate->accountListings.last().size(), 4);
}

// Starts two listings and then a command without waiting in between, so their rows can come in
// while the command waits for its own answer. They must be kept and delivered, not dropped.
TEST_F(CommandsFixture, AListingThatCompletesDuringAnotherCommandsWaitIsDelivered)
{
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    m_controller->listUserAccounts();
    m_controller->listBans();
    // Its answer arrives while this command waits on the queue.
    const std::optional<TeamTalkConnectionError> save =
        runAndWait([&](Completion c) { m_controller->saveServerConfig(std::move(c)); });
    // The failure is expected and does not matter here; the command is used because it has to wait
    // for an answer.
    ASSERT_TRUE(save); // no configuration file in this fixture
    ASSERT_TRUE(waitUntil([&] { return m_delegate->accountListings.size() == 1 && m_delegate->banListings.size() == 1; }));
    EXPECT_EQ(m_delegate->accountListings.first().size(), 4);
    EXPECT_TRUE(m_delegate->banListings.first().isEmpty());
}

// Changes three server properties through the controller and compares the raw SDK struct before
// and after, read by a second client, to see that the remaining fields are left alone.
TEST_F(CommandsFixture, ReadsAndUpdatesServerPropertiesSavesAndQueriesStatistics)
{
    ServerConfig config = serverConfig();
    config.configPath = m_dir.filePath(QStringLiteral("server.json"));
    config.properties.motdRaw = QStringLiteral("Welcome");
    // The server is started again with a configuration path, which the save below needs. This has
    // to come before any client connects.
    startServer(config);
    connectAs(QStringLiteral("admin"), QStringLiteral("adminpw"));
    auto peer = this->peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Watcher"));
    ServerProperties before;
    std::memset(&before, 0, sizeof before);
    ASSERT_TRUE(TT_GetServerProperties(peer->instance(), &before));

    std::optional<ServerPropertiesData> properties = m_controller->getServerProperties();
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->name, QStringLiteral("Test server"));
    properties->maxUsers = 42;
    // Longer than the field of the SDK. The name is cut to 511 bytes, which leaves one for the
    // terminator in a buffer of 512, as checked below.
    properties->name = QString(600, QLatin1Char('n'));
    properties->autoSave = false;
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->updateServerProperties(*properties, std::move(c)); }));
    // The peer has its own copy of the properties and takes in the change with this event; reading
    // before it could return the old values.
    ASSERT_TRUE(peer->waitFor([](const TTMessage &m) { return m.nEvent == TT_EVENT_SERVER_UPDATE; }));
    ServerProperties after;
    std::memset(&after, 0, sizeof after);
    ASSERT_TRUE(TT_GetServerProperties(peer->instance(), &after));
    EXPECT_EQ(after.nMaxUsers, 42);
    EXPECT_EQ(TeamTalkText::readBytes(after.szServerName).size(), 511);
    EXPECT_EQ(after.bAutoSave, 0);
    // The test left the message, the port and the timeout as they were, so an update must not
    // reset them to zero or to defaults.
    EXPECT_EQ(TeamTalkText::read(after.szMOTDRaw), TeamTalkText::read(before.szMOTDRaw));
    EXPECT_EQ(after.nTcpPort, before.nTcpPort);
    EXPECT_EQ(after.nUserTimeout, before.nUserTimeout);
    EXPECT_EQ(m_controller->getServerProperties()->maxUsers, 42);

    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->saveServerConfig(std::move(c)); }));
    EXPECT_TRUE(QFile::exists(config.configPath));

    // This call takes no completion; the answer comes through the delegate. At least two users
    // have been served, the controller and Watcher.
    m_controller->queryServerStats();
    ASSERT_TRUE(waitUntil([&] { return m_delegate->statistics > 0; }));
    EXPECT_GE(m_delegate->lastStatistics.nUsersServed, 2);
    EXPECT_GT(m_delegate->lastStatistics.nUptimeMSec, 0);
}

// Connects nowhere. Commands with a completion must still call it with an error, so that a caller
// is not left waiting, while plain queries return nothing or stay silent.
TEST_F(CommandsFixture, WithoutASessionEveryCommandFailsWithItsError)
{
    struct Case
    {
        const char *name;
        std::function<void(Completion)> start;
        ErrorKind kind;
    };
    // The error kind depends on the command: joining, subscribing, sending files and the server
    // settings give connectionFailed, while the user, account and ban commands give
    // sdkUnavailable. The IDs are placeholders, as no session exists to look them up in.
    const Case cases[] = {
        {"join", [&](Completion c) { m_controller->joinChannel(1, QString(), std::move(c)); }, ErrorKind::connectionFailed},
        {"kick", [&](Completion c) { m_controller->kickUser(1, 0, std::move(c)); }, ErrorKind::sdkUnavailable},
        {"ban", [&](Completion c) { m_controller->kickAndBanUser(1, 0x2, std::move(c)); }, ErrorKind::sdkUnavailable},
        {"op", [&](Completion c) { m_controller->channelOp(1, 1, true, std::move(c)); }, ErrorKind::sdkUnavailable},
        {"subscribe",
         [&](Completion c) { m_controller->setSubscription(UserSubscriptionOption::voice, {1}, true, std::move(c)); },
         ErrorKind::connectionFailed},
        {"send", [&](Completion c) { m_controller->sendFile(1, QStringLiteral("/x"), std::move(c)); },
         ErrorKind::connectionFailed},
        {"account", [&](Completion c) { m_controller->updateUserAccount("a", {}, std::move(c)); },
         ErrorKind::sdkUnavailable},
        {"addBan", [&](Completion c) { m_controller->addBan({}, std::move(c)); }, ErrorKind::sdkUnavailable},
        {"server", [&](Completion c) { m_controller->updateServerProperties({}, std::move(c)); },
         ErrorKind::connectionFailed},
        {"save", [&](Completion c) { m_controller->saveServerConfig(std::move(c)); }, ErrorKind::connectionFailed},
    };
    for (const Case &c : cases) {
        const std::optional<TeamTalkConnectionError> error = runAndWait(c.start);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
    }
    EXPECT_FALSE(m_controller->getServerProperties());
    EXPECT_FALSE(m_controller->getClientStatistics());
    EXPECT_FALSE(m_controller->getUserStatistics(1));
    EXPECT_FALSE(m_controller->hasOperatorEnableRight());
    EXPECT_FALSE(m_controller->channelInfo(1));
    bool muteCalled = false;
    m_controller->muteUser(1, true, [&](bool) { muteCalled = true; });
    m_controller->queryServerStats();
    m_controller->listUserAccounts();
    // Gives late callbacks the full time to arrive. The mute callback, the statistics and the
    // listing must all stay away without a session.
    waitUntil([] { return false; }, 300);
    EXPECT_FALSE(muteCalled);
    EXPECT_EQ(m_delegate->statistics, 0);
    EXPECT_TRUE(m_delegate->accountListings.isEmpty());
}

// Looks at every snapshot published during a series of moves, not just the last, because a moment
// in no channel would be gone again by the time a move completes.
TEST_F(CommandsFixture, MovingBetweenChannelsNeverPublishesAMomentInNoChannel)
{
    connectAs(QStringLiteral("ann"), QStringLiteral("annpw"));
    const qint32 lobbyID = channelID(QStringLiteral("Lobby"));
    const qint32 secretID = channelID(QStringLiteral("Secret"));
    ASSERT_GT(lobbyID, 0);
    ASSERT_GT(secretID, 0);
    // Starts inside a channel, so that the first move of the loop already goes from one channel to
    // another.
    ASSERT_FALSE(runAndWait([&](Completion c) { m_controller->joinChannel(lobbyID, QString(), std::move(c)); }));
    // The server takes the user out of the old channel before the new one; the
    // windows must only ever see the user in one channel or the other.
    for (int round = 0; round < 5; ++round) {
        // Counted anew in each round. A round goes to Secret and back, so it ends in the Lobby,
        // and five rounds make ten moves.
        const qsizetype before = m_delegate->sessions.size();
        for (const qint32 target : {secretID, lobbyID}) {
            ASSERT_FALSE(runAndWait([&](Completion c) {
                m_controller->joinChannel(target, target == secretID ? QStringLiteral("sesame") : QString(),
                                          std::move(c));
            }));
        }
        // The index in the message tells which of the recorded snapshots showed the user outside
        // any channel.
        for (qsizetype i = before; i < m_delegate->sessions.size(); ++i)
            EXPECT_GT(m_delegate->sessions.at(i).currentChannelID, 0) << "snapshot " << i;
    }
    // A refused move still publishes where the user is.
    const qsizetype before = m_delegate->sessions.size();
    // Snapshots held back during a move must not stay held back when it fails: a new one has to
    // come, and it must still show the Lobby.
    ASSERT_TRUE(runAndWait([&](Completion c) { m_controller->joinChannel(secretID, QStringLiteral("nope"), std::move(c)); }));
    EXPECT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > before; }));
    EXPECT_EQ(m_delegate->last().currentChannelID, lobbyID);
}
