/*
 * Runs the SDK's C interface against a real server: SessionTest cases start a TestServer, connect
 * SdkClient instances to its port and log in with the accounts the server knows. A command returns
 * an id at once, and its outcome comes later as an event, so the tests pass ids to succeeds() or
 * answer() and use waitFor() for what other clients should see. After an event they usually read
 * the SDK's own records as well, since both must agree. The last two cases need no server and
 * check error texts, record sizes and field positions.
 */
#include "SdkClient.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

// Its result is compared with sizeof(TTMessage) below, so it has to keep C linkage to be found by
// the linker under this plain name.
extern "C" int sdkHeaderRecordSizeFromC(void);

namespace {

// googletest builds a new fixture object for each TEST_F, so channels, logins and operator rights
// left by one test never reach the next.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure in SetUp makes googletest skip the test body, so no test asks for the
        // port of a server that did not start.
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    // Fills a text record for the channel the client is in at the time of the call. The client
    // must have joined before, because both ids are read from its SDK instance here and not when
    // the message is sent.
    TextMessage channelText(SdkClient &client, const QByteArray &text, bool more = false)
    {
        TextMessage m;
        // Zeroing first gives the fields not set below a defined value and leaves a terminating
        // zero behind the copied text.
        std::memset(&m, 0, sizeof m);
        m.nMsgType = MSGTYPE_CHANNEL;
        m.nFromUserID = client.myId();
        m.nChannelID = TT_GetMyChannelID(client.tt());
        // Copies 511 bytes at most and drops the rest without notice, so a caller with a longer
        // text splits it and sets the more flag itself. A text of 3 bytes copies 3, one of 512
        // copies 511.
        std::memcpy(m.szMessage, text.constData(), size_t(qMin<qsizetype>(text.size(), 511)));
        m.bMore = more;
        return m;
    }

    // As a fixture member it outlives the clients, which are locals of the test bodies, so they
    // are destroyed while the server object still exists.
    TestServer server;
};

TEST_F(SessionTest, LoginMakesChannelsSelfAndAccountReadableAtOnce)
{
    SdkClient alice;
    ASSERT_EQ(alice.connect(server.port()), TT_EVENT_CON_SUCCESS);
    ASSERT_TRUE(alice.login("alice", "alicepw", "Alice"));
    // Read right after the login event, before any further polling.
    const INT32 me = TT_GetMyUserID(alice.tt());
    // Zero is the id of an instance that is not logged in, as the failed logins in the next test
    // show.
    ASSERT_GT(me, 0);
    User self;
    ASSERT_TRUE(TT_GetUser(alice.tt(), me, &self));
    EXPECT_STREQ(self.szNickname, "Alice");
    EXPECT_STREQ(self.szUsername, "alice");
    UserAccount account;
    ASSERT_TRUE(TT_GetMyUserAccount(alice.tt(), &account));
    EXPECT_STREQ(account.szUsername, "alice");
    EXPECT_EQ(account.uUserType, UINT32(USERTYPE_DEFAULT));
    // The path goes to an id and back to the same path, with the slashes at both ends kept.
    const INT32 lobby = TT_GetChannelIDFromPath(alice.tt(), "/Lobby/");
    ASSERT_GT(lobby, 0);
    TTCHAR path[TT_STRLEN];
    ASSERT_TRUE(TT_GetChannelPath(alice.tt(), lobby, path));
    EXPECT_STREQ(path, "/Lobby/");
    EXPECT_GT(TT_GetRootChannelID(alice.tt()), 0);
    ServerProperties properties;
    ASSERT_TRUE(TT_GetServerProperties(alice.tt(), &properties));
    EXPECT_STREQ(properties.szServerName, "Test server");
    EXPECT_NE(TT_GetFlags(alice.tt()) & TT_FLAG_AUTHORIZED, 0u);

    // With a null buffer the call only reports how many channels there are. With a buffer the same
    // argument goes in as the capacity and comes back as the number of records written.
    INT32 count = 0;
    ASSERT_TRUE(TT_GetServerChannels(alice.tt(), nullptr, &count));
    EXPECT_EQ(count, 3);
    // Holds 3 + 2 = 5 records although the call is told 2, so writing all three channels would
    // still stay inside the vector and show up as a wrong count instead of damaged memory.
    std::vector<Channel> channels(size_t(count) + 2);
    INT32 capacity = 2; // asks for fewer than there are
    ASSERT_TRUE(TT_GetServerChannels(alice.tt(), channels.data(), &capacity));
    EXPECT_EQ(capacity, 2);
}

// An unknown name and a wrong password get the same number and the same text, so a caller cannot
// tell the two cases apart from the reply.
TEST_F(SessionTest, LoginFailuresCarryTheServersText)
{
    struct Case
    {
        const char *user;
        const char *password;
        int number;
    };
    for (const Case &c : {Case{"alice", "wrong", 2002}, Case{"nobody", "x", 2002}}) {
        // A new client for each case, so the second login does not start from a connection that
        // has already been refused once.
        SdkClient client;
        ASSERT_EQ(client.connect(server.port()), TT_EVENT_CON_SUCCESS);
        // Zeroed so that a login that fails without filling the record shows as number 0 in the
        // check below and not as a leftover value.
        ClientErrorMsg error{};
        EXPECT_FALSE(client.login(c.user, c.password, "N", &error));
        EXPECT_EQ(error.nErrorNo, c.number);
        EXPECT_STREQ(error.szErrorMsg, "Invalid user name or password");
        EXPECT_EQ(TT_GetMyUserID(client.tt()), 0);
        EXPECT_EQ(TT_GetFlags(client.tt()) & TT_FLAG_AUTHORIZED, 0u);
        // Commands that need a login are refused at once.
        EXPECT_LT(TT_DoJoinChannelByID(client.tt(), 1, ""), 1);
    }
}

TEST_F(SessionTest, AnonymousLoginUsesTheEmptyAccount)
{
    SdkClient guest;
    ASSERT_EQ(guest.connect(server.port()), TT_EVENT_CON_SUCCESS);
    ASSERT_TRUE(guest.login("", "", "Guest"));
    User self;
    ASSERT_TRUE(TT_GetUser(guest.tt(), guest.myId(), &self));
    EXPECT_STREQ(self.szUsername, "");
    EXPECT_STREQ(self.szNickname, "Guest");
}

TEST_F(SessionTest, JoiningAPasswordChannelNeedsThePassword)
{
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    const INT32 secret = TT_GetChannelIDFromPath(alice.tt(), "/Secret/");
    Channel info;
    ASSERT_TRUE(TT_GetChannel(alice.tt(), secret, &info));
    EXPECT_TRUE(info.bPassword);

    // answer() is used where a refusal is expected, because it hands back the whole message with
    // the error number, while succeeds() gives only true or false.
    const std::optional<TTMessage> refused = alice.answer(TT_DoJoinChannelByID(alice.tt(), secret, "nope"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_EQ(refused->clienterrormsg.nErrorNo, TT_ERR_INCORRECT_CHANNEL_PASSWORD);
    // Channel id 0 means in no channel. Logging in does not put the user into one, and the refused
    // join has not changed that.
    EXPECT_EQ(TT_GetMyChannelID(alice.tt()), 0);

    // The id is kept so that the join event can be examined first. The answer is asked for further
    // down and is found even if it has been set aside by the wait in between.
    const INT32 join = TT_DoJoinChannelByID(alice.tt(), secret, "pw");
    ASSERT_GT(join, 0);
    // The own join event comes before the command's success.
    const std::optional<TTMessage> joined = alice.waitFor(TT_EVENT_USER_JOINED, [&](const TTMessage &m) {
        return m.user.nUserID == alice.myId();
    });
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->user.nChannelID, secret);
    // Checked before the command's answer is asked for: the SDK's own idea of the current channel
    // has to be up to date once the join event has been read.
    EXPECT_EQ(TT_GetMyChannelID(alice.tt()), secret);
    EXPECT_TRUE(alice.succeeds(join));

    const INT32 lobby = TT_GetChannelIDFromPath(alice.tt(), "/Lobby/");
    // No leave command comes first. Joining another channel while in one moves the user there.
    EXPECT_TRUE(alice.succeeds(TT_DoJoinChannelByID(alice.tt(), lobby, "")));
    EXPECT_EQ(TT_GetMyChannelID(alice.tt()), lobby);
}

TEST_F(SessionTest, ChannelTextsArriveWholeOrInOrderedParts)
{
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(alice.join("/Lobby/"));
    ASSERT_TRUE(bob.join("/Lobby/"));

    // 511 bytes fit one part; 512 bytes need two (511 + 1), sent in order.
    const QByteArray full(511, 'a');
    // With the single byte of the second part this makes 511 + 1 = 512 bytes. The letters a, b and
    // c differ so that a mixed up order would show in the comparisons.
    const QByteArray longer = QByteArray(511, 'b');
    const TextMessage single = channelText(alice, full);
    ASSERT_TRUE(alice.succeeds(TT_DoTextMessage(alice.tt(), &single)));
    TextMessage first = channelText(alice, longer, true);
    TextMessage second = channelText(alice, "c", false);
    // Both parts are sent before either answer is awaited. Answers are matched by command id, so
    // waiting for them one after the other works whichever events lie between.
    const INT32 id1 = TT_DoTextMessage(alice.tt(), &first);
    const INT32 id2 = TT_DoTextMessage(alice.tt(), &second);
    EXPECT_TRUE(alice.succeeds(id1));
    EXPECT_TRUE(alice.succeeds(id2));

    const auto fromAlice = [&](const TTMessage &m) { return m.textmessage.nFromUserID == alice.myId(); };
    // The same predicate is used three times, so the order of these waits is the order of arrival:
    // each wait takes its message out, and the next continues with what follows it.
    const std::optional<TTMessage> whole = bob.waitFor(TT_EVENT_USER_TEXTMSG, fromAlice);
    const std::optional<TTMessage> part1 = bob.waitFor(TT_EVENT_USER_TEXTMSG, fromAlice);
    const std::optional<TTMessage> part2 = bob.waitFor(TT_EVENT_USER_TEXTMSG, fromAlice);
    ASSERT_TRUE(whole && part1 && part2);
    // QByteArray reads up to the first zero byte, so equality also proves that a completely filled
    // text is still terminated.
    EXPECT_EQ(QByteArray(whole->textmessage.szMessage), full);
    EXPECT_FALSE(whole->textmessage.bMore);
    EXPECT_EQ(whole->textmessage.nMsgType, MSGTYPE_CHANNEL);
    // A receiver rebuilds a long text by joining parts until one arrives with the more flag off,
    // here 511 bytes and then 1.
    EXPECT_EQ(QByteArray(part1->textmessage.szMessage) + part2->textmessage.szMessage, longer + "c");
    EXPECT_TRUE(part1->textmessage.bMore);
    EXPECT_FALSE(part2->textmessage.bMore);

    // The sender gets its own channel message back.
    EXPECT_TRUE(alice.waitFor(TT_EVENT_USER_TEXTMSG, fromAlice).has_value());
}

// A caller that fills a record's 511 bytes and cuts a character in two: the
// SDK sends the text without the cut character, so the server takes it (a
// replacement character per stray byte would make it 515 bytes, refused with
// 1002) and the others read exactly what was meant.
TEST_F(SessionTest, ATextCutInsideACharacterGoesOutWithoutIt)
{
    SdkClient alice, bob;
    // This client uses the administrator account because the second half of the test makes a
    // permanent channel, which an ordinary user may not do.
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "admin", "adminpw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(alice.join("/Lobby/"));
    ASSERT_TRUE(bob.join("/Lobby/"));
    // The euro sign takes three bytes in UTF-8. Keeping two of them after 509 letters gives
    // exactly 511 bytes, which ends inside the character. Replacing each stray byte with a
    // three-byte character would give 509 + 2 * 3 = 515.
    const QByteArray euro = QStringLiteral("€").toUtf8();
    const QByteArray meant(509, 'a');
    const QByteArray cut = meant + euro.left(2);
    ASSERT_EQ(cut.size(), 511);

    const TextMessage message = channelText(alice, cut);
    ASSERT_TRUE(alice.succeeds(TT_DoTextMessage(alice.tt(), &message)));
    const std::optional<TTMessage> got = bob.waitFor(TT_EVENT_USER_TEXTMSG, [&](const TTMessage &m) {
        return m.textmessage.nFromUserID == alice.myId();
    });
    ASSERT_TRUE(got.has_value());
    // Both stray bytes must be gone and all 509 letters kept.
    EXPECT_EQ(QByteArray(got->textmessage.szMessage), meant);

    // The same for the texts of a record the server keeps: a channel's topic.
    Channel channel;
    std::memset(&channel, 0, sizeof channel);
    channel.nParentID = TT_GetRootChannelID(alice.tt());
    std::strcpy(channel.szName, "Cut");
    // Copied by length, with the terminator coming from the memset, so the topic is filled to the
    // same 511 bytes as the message above.
    std::memcpy(channel.szTopic, cut.constData(), std::size_t(cut.size()));
    channel.uChannelType = CHANNEL_PERMANENT;
    ASSERT_TRUE(alice.succeeds(TT_DoMakeChannel(alice.tt(), &channel)));
    // Waits for the channel by its name, since bob does not know its id.
    const std::optional<TTMessage> created = bob.waitFor(TT_EVENT_CHANNEL_NEW, [](const TTMessage &m) {
        return std::strcmp(m.channel.szName, "Cut") == 0;
    });
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(QByteArray(created->channel.szTopic), meant);
}

TEST_F(SessionTest, BroadcastsReachEveryoneAndNeedTheRight)
{
    SdkClient admin, alice;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), "admin", "adminpw"));
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    TextMessage m;
    std::memset(&m, 0, sizeof m);
    m.nMsgType = MSGTYPE_BROADCAST;
    std::strcpy(m.szMessage, "Server restarts soon");
    ASSERT_TRUE(admin.succeeds(TT_DoTextMessage(admin.tt(), &m)));
    // No predicate is needed: this is the only text sent to alice in this test. She has joined no
    // channel, so the broadcast does not depend on one.
    const std::optional<TTMessage> got = alice.waitFor(TT_EVENT_USER_TEXTMSG);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->textmessage.nMsgType, MSGTYPE_BROADCAST);
    EXPECT_STREQ(got->textmessage.szMessage, "Server restarts soon");

    // The very same record is sent again from another account, so the sender's rights are what
    // makes the difference.
    const std::optional<TTMessage> refused = alice.answer(TT_DoTextMessage(alice.tt(), &m));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->nEvent, TT_EVENT_CMD_ERROR);
}

TEST_F(SessionTest, StatusAndNicknameChangesReachOthers)
{
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw", "Alice"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    const INT32 aliceId = alice.myId();
    // A mode and a flag share one status word. It is compared as a whole below, so losing either
    // of them fails the test.
    const INT32 word = STATUSMODE_AWAY | STATUSMODE_FEMALE;
    ASSERT_TRUE(alice.succeeds(TT_DoChangeStatus(alice.tt(), word, "Lunch")));
    ASSERT_TRUE(alice.succeeds(TT_DoChangeNickname(alice.tt(), "Ali")));
    // The own record shows both as soon as the command's success is read.
    User now;
    ASSERT_TRUE(TT_GetUser(alice.tt(), aliceId, &now));
    EXPECT_EQ(now.nStatusMode, word);
    EXPECT_STREQ(now.szStatusMsg, "Lunch");
    EXPECT_STREQ(now.szNickname, "Ali");
    // The nickname was changed last, and only after the status command had succeeded. An update
    // that carries the new name therefore comes after both changes, while an earlier one with only
    // the status is passed over.
    const std::optional<TTMessage> update = bob.waitFor(TT_EVENT_USER_UPDATE, [&](const TTMessage &m) {
        return m.user.nUserID == aliceId && std::strcmp(m.user.szNickname, "Ali") == 0;
    });
    ASSERT_TRUE(update.has_value());
    User seen;
    // Reads bob's stored record as well as the event, because an application may look the user up
    // later without having kept the message.
    ASSERT_TRUE(TT_GetUser(bob.tt(), aliceId, &seen));
    EXPECT_EQ(seen.nStatusMode, word);
    EXPECT_STREQ(seen.szStatusMsg, "Lunch");
    EXPECT_STREQ(seen.szNickname, "Ali");
    User own;
    ASSERT_TRUE(TT_GetUser(alice.tt(), aliceId, &own));
    EXPECT_STREQ(own.szNickname, "Ali");
}

TEST_F(SessionTest, SubscriptionChangesShowInThePeersRecord)
{
    SdkClient admin, bob;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), "admin", "adminpw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    const INT32 bobId = bob.myId();
    // Admin's instance must have heard of bob before his record can be read, and bob's own login
    // may finish earlier than the news of it reaches admin.
    ASSERT_TRUE(admin.waitFor(TT_EVENT_USER_LOGGEDIN, [&](const TTMessage &m) { return m.user.nUserID == bobId; }));
    User before;
    ASSERT_TRUE(TT_GetUser(admin.tt(), bobId, &before));
    // The word before any change, used again below as the base of the expected result. In admin's
    // record of bob it follows the commands that admin gives.
    EXPECT_EQ(before.uPeerSubscriptions, 0x157u);

    ASSERT_TRUE(admin.succeeds(TT_DoUnsubscribe(admin.tt(), bobId, SUBSCRIBE_CHANNEL_MSG)));
    ASSERT_TRUE(admin.succeeds(TT_DoSubscribe(admin.tt(), bobId, SUBSCRIBE_INTERCEPT_USER_MSG)));
    // Waits for the bit of the second command. The first had already succeeded by then, so the
    // record read afterwards holds both changes.
    const std::optional<TTMessage> update = admin.waitFor(TT_EVENT_USER_UPDATE, [&](const TTMessage &m) {
        return m.user.nUserID == bobId && (m.user.uPeerSubscriptions & SUBSCRIBE_INTERCEPT_USER_MSG);
    });
    ASSERT_TRUE(update.has_value());
    User after;
    ASSERT_TRUE(TT_GetUser(admin.tt(), bobId, &after));
    // One bit is cleared and one is set, and the rest of the starting word must come through
    // untouched.
    EXPECT_EQ(after.uPeerSubscriptions, (0x157u & ~UINT32(SUBSCRIBE_CHANNEL_MSG)) | SUBSCRIBE_INTERCEPT_USER_MSG);

    // Intercepts are for administrators only.
    const std::optional<TTMessage> refused =
        bob.answer(TT_DoSubscribe(bob.tt(), admin.myId(), SUBSCRIBE_INTERCEPT_CHANNEL_MSG));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->nEvent, TT_EVENT_CMD_ERROR);
}

TEST_F(SessionTest, LocalPlaybackSettingsReadBackAndPumpAStateEvent)
{
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    const INT32 bobId = bob.myId();
    ASSERT_TRUE(alice.waitFor(TT_EVENT_USER_LOGGEDIN, [&](const TTMessage &m) { return m.user.nUserID == bobId; }));
    // These settings belong to alice's instance alone. The calls report success directly instead
    // of returning a command id, so there is no answer to wait for.
    EXPECT_TRUE(TT_SetUserVolume(alice.tt(), bobId, STREAMTYPE_VOICE, 2500));
    EXPECT_TRUE(TT_SetUserStereo(alice.tt(), bobId, STREAMTYPE_VOICE, TRUE, FALSE));
    EXPECT_TRUE(TT_SetUserMute(alice.tt(), bobId, STREAMTYPE_VOICE, TRUE));
    // Asks the SDK to queue a state event for bob by hand. The event carries his id as its source,
    // and the new values are then read from his record.
    EXPECT_TRUE(TT_PumpMessage(alice.tt(), TT_EVENT_USER_STATECHANGE, bobId));
    const std::optional<TTMessage> state = alice.waitFor(TT_EVENT_USER_STATECHANGE);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->nSource, bobId);
    User seen;
    ASSERT_TRUE(TT_GetUser(alice.tt(), bobId, &seen));
    EXPECT_EQ(seen.nVolumeVoice, 2500);
    // Left was set on and right off, in that order, so exchanged sides would fail here.
    EXPECT_TRUE(seen.stereoPlaybackVoice[0]);
    EXPECT_FALSE(seen.stereoPlaybackVoice[1]);
    EXPECT_EQ(seen.uUserState & USERSTATE_MUTE_VOICE, UINT32(USERSTATE_MUTE_VOICE));
}

TEST_F(SessionTest, ChannelsAreCreatedUpdatedAndRemovedWithTheirSettings)
{
    SdkClient admin, alice;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), "admin", "adminpw"));
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    const INT32 aliceId = alice.myId();
    // Admin later makes alice an operator by her id, so his instance should know her before that.
    ASSERT_TRUE(admin.waitFor(TT_EVENT_USER_LOGGEDIN, [&](const TTMessage &m) { return m.user.nUserID == aliceId; }));

    Channel channel;
    std::memset(&channel, 0, sizeof channel);
    channel.nParentID = TT_GetRootChannelID(admin.tt());
    std::strcpy(channel.szName, "Music");
    std::strcpy(channel.szTopic, "Tunes");
    std::strcpy(channel.szPassword, "tune");
    channel.nMaxUsers = 7;
    channel.uChannelType = CHANNEL_NO_RECORDING;
    channel.audiocodec.nCodec = OPUS_CODEC;
    // The values are positional and must follow the field order of OpusCodec. The first, 24000, is
    // read back below as the sample rate, the second as the channel count and the seventh, 96000,
    // as the bit rate.
    channel.audiocodec.opus = OpusCodec{24000, 2, OPUS_APPLICATION_AUDIO, 10, 1, 0, 96000, 1, 0, 40, 40};
    // Joining with a full record for a name that does not exist yet creates the channel and puts
    // its maker into it, unlike TT_DoMakeChannel.
    ASSERT_TRUE(admin.succeeds(TT_DoJoinChannel(admin.tt(), &channel)));
    const INT32 music = TT_GetMyChannelID(admin.tt());
    ASSERT_GT(music, 0);
    EXPECT_EQ(TT_GetChannelIDFromPath(admin.tt(), "/Music/"), music);

    const std::optional<TTMessage> created = alice.waitFor(TT_EVENT_CHANNEL_NEW);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->channel.nChannelID, music);
    Channel seen;
    ASSERT_TRUE(TT_GetChannel(alice.tt(), music, &seen));
    EXPECT_STREQ(seen.szTopic, "Tunes");
    EXPECT_TRUE(seen.bPassword);
    EXPECT_STREQ(seen.szPassword, ""); // only administrators see it
    EXPECT_EQ(seen.nMaxUsers, 7);
    EXPECT_EQ(seen.uChannelType & CHANNEL_NO_RECORDING, UINT32(CHANNEL_NO_RECORDING));
    EXPECT_EQ(seen.audiocodec.nCodec, OPUS_CODEC);
    EXPECT_EQ(seen.audiocodec.opus.nSampleRate, 24000);
    EXPECT_EQ(seen.audiocodec.opus.nChannels, 2);
    EXPECT_EQ(seen.audiocodec.opus.nBitRate, 96000);
    EXPECT_EQ(seen.audiocodec.opus.nFrameSizeMSec, 40);
    // Admin's copy includes the password. It is sent back whole in the update below with only the
    // topic altered, so the other settings are passed on as they were read.
    Channel own;
    ASSERT_TRUE(TT_GetChannel(admin.tt(), music, &own));
    EXPECT_STREQ(own.szPassword, "tune");

    std::strcpy(own.szTopic, "New topic");
    ASSERT_TRUE(admin.succeeds(TT_DoUpdateChannel(admin.tt(), &own)));
    const std::optional<TTMessage> updated = alice.waitFor(TT_EVENT_CHANNEL_UPDATE, [&](const TTMessage &m) {
        return std::strcmp(m.channel.szTopic, "New topic") == 0;
    });
    ASSERT_TRUE(updated.has_value());

    // Only checks that the command got a valid id. Its effect is observed from alice's side in the
    // next step.
    ASSERT_GT(TT_DoChannelOp(admin.tt(), aliceId, music, TRUE), 0);
    // The predicate ignores the event's content and asks alice's instance for the state, so an
    // update that came before the operator change does not end the wait.
    ASSERT_TRUE(alice.waitFor(TT_EVENT_CHANNEL_UPDATE, [&](const TTMessage &) {
        return TT_IsChannelOperator(alice.tt(), aliceId, music);
    }));

    ASSERT_TRUE(admin.succeeds(TT_DoLeaveChannel(admin.tt())));
    EXPECT_EQ(TT_GetMyChannelID(admin.tt()), 0);
    // A temporary channel goes by itself when its last user leaves.
    if (TT_GetChannel(admin.tt(), music, &own)) {
        // Runs only if the channel still exists after the leave. Either way alice gets one removal
        // event to wait for.
        ASSERT_TRUE(admin.succeeds(TT_DoRemoveChannel(admin.tt(), music)));
    }
    EXPECT_TRUE(alice.waitFor(TT_EVENT_CHANNEL_REMOVE, [&](const TTMessage &m) { return m.channel.nChannelID == music; }));
    EXPECT_FALSE(TT_GetChannel(alice.tt(), music, &seen));
}

TEST_F(SessionTest, ASecondLoginOfTheSameUserLogsTheFirstOut)
{
    SdkClient first, second;
    ASSERT_TRUE(first.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(second.connectAndLogin(server.port(), "bob", "bobpw"));
    // The earlier instance is told through an event of its own. Its id and authorized flag must be
    // reset by the time that event is read, while the newer session stays logged in.
    EXPECT_TRUE(first.waitFor(TT_EVENT_MYSELF_LOGGEDOUT).has_value());
    EXPECT_EQ(TT_GetFlags(first.tt()) & TT_FLAG_AUTHORIZED, 0u);
    EXPECT_EQ(TT_GetMyUserID(first.tt()), 0);
    EXPECT_NE(TT_GetFlags(second.tt()) & TT_FLAG_AUTHORIZED, 0u);
}

TEST_F(SessionTest, UsersAreListedFoundByNameAndCarryTheirAccountsRights)
{
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw", "Alice"));
    // The instance exists but has not connected. It answers with an empty set of rights.
    EXPECT_EQ(TT_GetMyUserRights(bob.tt()), 0u); // not logged in yet
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw", "Bob"));
    const INT32 bobId = bob.myId();
    ASSERT_TRUE(alice.waitFor(TT_EVENT_USER_LOGGEDIN, [&](const TTMessage &m) { return m.user.nUserID == bobId; }));
    EXPECT_EQ(TT_GetMyUserRights(alice.tt()), UINT32(USERRIGHT_DEFAULT));
    EXPECT_EQ(TT_GetMyUserRights(bob.tt()), UINT32(0xC01606));

    // Everyone logged in, the own user included, though nobody is in a channel.
    INT32 count = 0;
    ASSERT_TRUE(TT_GetServerUsers(alice.tt(), nullptr, &count));
    ASSERT_EQ(count, 2);
    // Room for four with two users present: the count comes back as 2, and the unused records are
    // not looked at.
    std::vector<User> users(4);
    INT32 filled = 4; // room for more than there are
    ASSERT_TRUE(TT_GetServerUsers(alice.tt(), users.data(), &filled));
    ASSERT_EQ(filled, 2);
    std::vector<INT32> ids{users[0].nUserID, users[1].nUserID};
    // The order in which users are listed is not something to rely on, so the ids are sorted and
    // compared with the smaller and the larger of the two.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<INT32>{qMin(alice.myId(), bobId), qMax(alice.myId(), bobId)}));
    // The variable is both input and output, so it has to be set again before each call. With too
    // little room the call still returns true, so only comparing with the total reveals that users
    // were left out.
    filled = 1; // room for fewer
    ASSERT_TRUE(TT_GetServerUsers(alice.tt(), users.data(), &filled));
    EXPECT_EQ(filled, 1);
    EXPECT_FALSE(TT_GetServerUsers(alice.tt(), users.data(), nullptr));

    User found;
    ASSERT_TRUE(TT_GetUserByUsername(alice.tt(), "bob", &found));
    EXPECT_EQ(found.nUserID, bobId);
    EXPECT_STREQ(found.szNickname, "Bob");
    EXPECT_FALSE(TT_GetUserByUsername(alice.tt(), "nobody", &found));
    EXPECT_FALSE(TT_GetUserByUsername(alice.tt(), nullptr, &found));

    ASSERT_TRUE(TT_Disconnect(bob.tt()));
    // Bob's record is dropped on alice's side when the news arrives. Looking him up before this
    // event could still find him.
    ASSERT_TRUE(alice.waitFor(TT_EVENT_USER_LOGGEDOUT, [&](const TTMessage &m) { return m.user.nUserID == bobId; }));
    EXPECT_FALSE(TT_GetUserByUsername(alice.tt(), "bob", &found));
    EXPECT_FALSE(TT_GetUser(alice.tt(), bobId, &found));
    ASSERT_TRUE(TT_GetServerUsers(alice.tt(), nullptr, &count));
    EXPECT_EQ(count, 1);
}

TEST_F(SessionTest, AChannelMadeWithoutJoiningLeavesTheMakerWhereHeWas)
{
    SdkClient admin, alice;
    ASSERT_TRUE(admin.connectAndLogin(server.port(), "admin", "adminpw"));
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ASSERT_TRUE(admin.join("/Lobby/"));
    const INT32 lobby = TT_GetMyChannelID(admin.tt());

    Channel channel;
    std::memset(&channel, 0, sizeof channel);
    // Placed under the lobby and not the root, so the path check below covers a channel two levels
    // deep.
    channel.nParentID = lobby;
    std::strcpy(channel.szName, "Quiet");
    channel.uChannelType = CHANNEL_PERMANENT | CHANNEL_SOLO_TRANSMIT;
    ASSERT_TRUE(admin.succeeds(TT_DoMakeChannel(admin.tt(), &channel)));
    EXPECT_EQ(TT_GetMyChannelID(admin.tt()), lobby);
    const INT32 quiet = TT_GetChannelIDFromPath(admin.tt(), "/Lobby/Quiet/");
    ASSERT_GT(quiet, 0);
    TTCHAR path[TT_STRLEN];
    ASSERT_TRUE(TT_GetChannelPath(admin.tt(), quiet, path));
    EXPECT_STREQ(path, "/Lobby/Quiet/");
    const std::optional<TTMessage> created =
        alice.waitFor(TT_EVENT_CHANNEL_NEW, [&](const TTMessage &m) { return m.channel.nChannelID == quiet; });
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->channel.nParentID, lobby);
    EXPECT_EQ(created->channel.uChannelType & (CHANNEL_PERMANENT | CHANNEL_SOLO_TRANSMIT),
              UINT32(CHANNEL_PERMANENT | CHANNEL_SOLO_TRANSMIT));

    // A name that is taken under the same parent is refused with the server's text.
    const std::optional<TTMessage> again = admin.answer(TT_DoMakeChannel(admin.tt(), &channel));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_EQ(again->clienterrormsg.nErrorNo, TT_ERR_CHANNEL_EXISTS);
    // Checks only that there is a text, without fixing its wording.
    EXPECT_GT(std::strlen(again->clienterrormsg.szErrorMsg), 0u);
    // An ordinary user may not make a permanent channel.
    const std::optional<TTMessage> refused = alice.answer(TT_DoMakeChannel(alice.tt(), &channel));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_LT(TT_DoMakeChannel(alice.tt(), nullptr), 1);
}

TEST_F(SessionTest, TheOperatorPasswordMakesOneselfOperator)
{
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    const INT32 me = alice.myId();
    const INT32 secret = TT_GetChannelIDFromPath(alice.tt(), "/Secret/");
    ASSERT_TRUE(alice.join("/Secret/", "pw"));

    // Alice is an ordinary user inside the channel, so the operator password is what has to give
    // her the role. A wrong one has its own error number, distinct from the one for a wrong
    // channel password.
    const std::optional<TTMessage> wrong = alice.answer(TT_DoChannelOpEx(alice.tt(), me, secret, "bad", TRUE));
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_EQ(wrong->clienterrormsg.nErrorNo, TT_ERR_INCORRECT_OP_PASSWORD);
    EXPECT_FALSE(TT_IsChannelOperator(alice.tt(), me, secret));

    ASSERT_TRUE(alice.succeeds(TT_DoChannelOpEx(alice.tt(), me, secret, "oppw", TRUE)));
    // The update may arrive before the command's answer. In that case succeeds() has set it aside
    // and this wait still finds it.
    EXPECT_TRUE(alice.waitFor(TT_EVENT_CHANNEL_UPDATE, [&](const TTMessage &) {
        return TT_IsChannelOperator(alice.tt(), me, secret);
    }));
}

TEST(SdkTexts, ErrorTextsAndVersionNeedNoInstance)
{
    const std::vector<std::pair<INT32, std::string>> cases = {
        {TT_ERR_INCORRECT_CHANNEL_PASSWORD, "Incorrect channel password"},
        {TT_ERR_INVALID_ACCOUNT, "Invalid user name or password"},
        {TT_INTERR_QUEUE_OVERFLOW, "Message queue overflow, events were lost"},
        {123456, ""},
    };
    for (const auto &[number, text] : cases) {
        TTCHAR buffer[TT_STRLEN];
        // Filled with x and no terminator, so the text compared below must have been written and
        // ended by the call itself.
        std::memset(buffer, 'x', sizeof buffer);
        TT_GetErrorMessage(number, buffer);
        EXPECT_EQ(std::string(buffer), text) << number;
    }
    EXPECT_GT(std::strlen(TT_GetVersion()), 0u);
    // C and C++ see the same record layout.
    EXPECT_EQ(sdkHeaderRecordSizeFromC(), int(sizeof(TTMessage)));
    // A handle that is not a live instance is refused, not followed.
    EXPECT_FALSE(TT_GetMessage(nullptr, nullptr, 0));
    EXPECT_LT(TT_DoLeaveChannel(nullptr), 1);
}

TEST(SdkLayout, WordsAndTextsSitWhereTheApplicationReadsThem)
{
    // The application reads these by position: the account's type and rights words
    // right after its first two texts, the server name, MOTD and raw MOTD as the
    // first three texts of the server properties.
    EXPECT_EQ(offsetof(UserAccount, szUsername), 0u);
    EXPECT_EQ(offsetof(UserAccount, szPassword), size_t(TT_STRLEN));
    EXPECT_EQ(offsetof(UserAccount, uUserType), size_t(2 * TT_STRLEN));
    // The offsets count bytes, with texts of TT_STRLEN one-byte characters. The rights word
    // follows the four-byte type word directly, so padding or a new field between them would break
    // readers that go by position.
    EXPECT_EQ(offsetof(UserAccount, uUserRights), size_t(2 * TT_STRLEN + 4));
    EXPECT_EQ(offsetof(ServerProperties, szServerName), 0u);
    EXPECT_EQ(offsetof(ServerProperties, szMOTD), size_t(TT_STRLEN));
    EXPECT_EQ(offsetof(ServerProperties, szMOTDRaw), size_t(2 * TT_STRLEN));
    EXPECT_EQ(offsetof(BannedUser, szIPAddress), 0u);
    EXPECT_EQ(offsetof(BannedUser, szChannelPath), size_t(TT_STRLEN));
    EXPECT_EQ(offsetof(BannedUser, szBanTime), size_t(2 * TT_STRLEN));
    EXPECT_EQ(offsetof(BannedUser, szNickname), size_t(3 * TT_STRLEN));
    EXPECT_EQ(offsetof(BannedUser, szUsername), size_t(4 * TT_STRLEN));
    // Stated relative to the ban types word: the owner text begins right after its four bytes.
    EXPECT_EQ(offsetof(BannedUser, szOwner), offsetof(BannedUser, uBanTypes) + 4);
    // The three codec blocks share their first bytes.
    EXPECT_EQ(offsetof(AudioCodec, speex), offsetof(AudioCodec, opus));
    // The blocks lie on top of each other, so writing one overwrites the others, and nCodec has to
    // say which of them is valid.
    EXPECT_EQ(offsetof(AudioCodec, speex_vbr), offsetof(AudioCodec, opus));
}

} // namespace
