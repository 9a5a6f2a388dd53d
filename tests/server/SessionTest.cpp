/*
 * Drives a running server through client connections and checks what a session may do and what
 * each side is told: login, channels, text messages, kicks, accounts and server settings. A call()
 * sends one command and returns its answer together with the events that came before it, so a test
 * can check their order as well as their content. What one client's command causes at another
 * client is picked up there with waitFor(). The tests count on the accounts ann, bob and admin and
 * on the channels /Lobby/ and /Secret/ being there already; a test that needs other settings
 * passes its own config to startServer() before it connects.
 */
#include "ServerFixture.h"

#include "protocol/Protocol.h"
#include "protocol/ChannelRecord.h"
#include "protocol/TextMessageRecord.h"

using namespace protocol;

namespace {
// The nickname is the same for every login built here, so tests tell sessions apart by user name
// or user id.
Message loginLine(const QString &username, const QString &password)
{
    Message m(Command::Login);
    m.setString("nickname", "Nick").setString("username", username).setString("password", password)
        .setString("clientName", "test");
    return m;
}

// The default password suits channels that need none, such as /Lobby/; /Secret/ wants "sesame".
Message joinLine(qint32 channelId, const QString &password = {})
{
    Message m(Command::Join);
    m.setInteger("channelId", channelId).setString("password", password);
    return m;
}

// Reduces events to their names, keeping order and duplicates, so that one comparison with an
// expected list checks which events came, how many and in what order.
QList<QByteArray> names(const QList<Message> &messages)
{
    QList<QByteArray> out;
    for (const Message &m : messages)
        out.append(m.name());
    return out;
}
} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own. GoogleTest builds a
// new fixture object for each test, so no member state carries over from one to the next.
class SessionTest : public ServerFixture
{
};

// Logs in twice over the same connection with a logout in between, so a token that belonged to the
// connection or to the account would show up as two equal strings. The welcome comes before any
// login and must not carry a token yet.
TEST_F(SessionTest, WelcomeCarriesVersionAndUdpPortAndEveryLoginANewVoiceToken)
{
    auto a = connect();
    EXPECT_EQ(a->welcome().integer("protocolVersion"), kProtocolVersion);
    EXPECT_EQ(a->welcome().integer("udpPort"), m_server->udpPort());
    EXPECT_FALSE(a->welcome().has("sessionToken"));
    QStringList tokens;
    for (int round = 0; round < 2; ++round) {
        const auto reply = a->call(loginLine("ann", "annpw"));
        ASSERT_TRUE(reply.ok());
        // With no LoggedIn event, value(0) gives a default Message where an index would read out
        // of range, and the checks below then report the failure.
        const Message loggedIn = reply.only(Event::LoggedIn).value(0);
        EXPECT_EQ(loggedIn.string("sessionToken").size(), 32);
        EXPECT_FALSE(loggedIn.has("voiceKey")) << "no key over a plain connection";
        tokens.append(loggedIn.string("sessionToken"));
        ASSERT_TRUE(a->call(Message(Command::Logout)).ok());
    }
    EXPECT_NE(tokens[0], tokens[1]);
}

// A wrong password and an unknown name must give the same error code and the same text, so the
// answer does not reveal which accounts exist. Each case has a connection of its own, so every
// login is the first command on it.
TEST_F(SessionTest, LoginOutcomes)
{
    struct Case
    {
        QString username, password;
        int error; // 0 = success
    };
    const Case cases[] = {
        {"ann", "annpw", 0},
        {"ann", "wrong", Error::InvalidAccount},
        {"nobody", "annpw", Error::InvalidAccount},
        {"", "", Error::InvalidAccount}, // no anonymous account configured
    };
    for (const Case &c : cases) {
        auto client = connect();
        const auto reply = client->call(loginLine(c.username, c.password));
        if (c.error == 0) {
            EXPECT_TRUE(reply.ok()) << c.username.toStdString();
        } else {
            EXPECT_EQ(reply.error(), c.error) << c.username.toStdString();
            EXPECT_EQ(reply.answer.string("message"), QStringLiteral("Invalid user name or password"));
        }
    }
}

TEST_F(SessionTest, LoginSendsTheWholeStateBeforeLoggedInAndOk)
{
    // bob has to be logged in before ann: he is one of the two users she is told about, and he is
    // the witness for her login at the end.
    auto bob = loggedIn("bob", "bobpw");
    auto ann = connect();
    const auto reply = ann->call(loginLine("ann", "annpw"));
    ASSERT_TRUE(reply.ok());
    const QList<QByteArray> got = names(reply.events);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.first(), Event::ServerUpdated);
    EXPECT_EQ(got.last(), Event::LoggedIn);
    EXPECT_EQ(got.count(Event::ChannelAdded), 3); // root, Lobby, Secret
    // One for bob, who was there already, and one for ann herself.
    EXPECT_EQ(got.count(Event::UserLoggedIn), 2);
    EXPECT_EQ(reply.events.first().string("name"), "Test server");
    // indexOf() finds the first ChannelAdded, so this also checks that the root is announced ahead
    // of the channels below it. Its parentId of 0 means that it has no parent.
    const Message root = reply.events[got.indexOf(Event::ChannelAdded)];
    EXPECT_EQ(root.string("path"), "/");
    EXPECT_EQ(root.integer("parentId"), 0);
    // LoggedIn closes the state and describes ann's own account, with her rights but without her
    // password.
    const Message own = reply.events.last();
    EXPECT_GT(own.integer("userId"), 0);
    EXPECT_EQ(own.string("username"), "ann");
    EXPECT_EQ(own.integer("userRights"), UserRight::DefaultRights);
    EXPECT_FALSE(own.has("password"));
    // Channel passwords are not shown to an ordinary user.
    for (const Message &m : reply.events)
        if (m.name() == Event::ChannelAdded && m.string("path") == "/Secret/") {
            EXPECT_TRUE(m.boolean("passwordProtected"));
            EXPECT_EQ(m.string("password"), "");
            EXPECT_EQ(m.string("opPassword"), "");
        }
    const auto seen = bob->waitFor(Event::UserLoggedIn);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->string("username"), "ann");
    // Between two users everything is subscribed from the start. TextMessagesFollowSubscriptions
    // takes one bit out of this value.
    EXPECT_EQ(seen->integer("peerSubscriptions"), Subscription::AllSubscribe);
}

// LoginOutcomes shows that an empty name is refused under the base configuration. Here the account
// is added to a copy of it, and the server is started with that copy before the client connects.
TEST_F(SessionTest, AnonymousLoginNeedsAnAccountWithAnEmptyName)
{
    ServerConfig config = baseConfig();
    config.accounts.append(anonymousAccount(config));
    startServer(config);
    auto client = connect();
    EXPECT_TRUE(client->login("", ""));
    EXPECT_GT(client->userId(), 0);
}

// Ping works without a login, while joining and leaving do not. A name the server does not know
// gets its own error even before login, not NotLoggedIn.
TEST_F(SessionTest, CommandsBeforeLoginAreRefused)
{
    auto client = connect();
    EXPECT_TRUE(client->call(Message(Command::Ping)).ok());
    EXPECT_EQ(client->call(joinLine(1)).error(), Error::NotLoggedIn);
    EXPECT_EQ(client->call(Message(Command::Leave)).error(), Error::NotLoggedIn);
    EXPECT_EQ(client->call(Message("noSuchCommand")).error(), Error::UnknownCommand);
}

TEST_F(SessionTest, JoinChecksTheChannelPassword)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint32 secret = channelId(*ann, "/Secret/");
    struct Case
    {
        QString password;
        int error;
    };
    // The right password has to come last: once ann is in the channel, a further attempt is
    // answered with AlreadyInChannel, whatever it was meant to test.
    for (const Case &c : {Case{"", Error::IncorrectChannelPassword}, Case{"nope", Error::IncorrectChannelPassword},
                          Case{"sesame", 0}}) {
        const auto reply = ann->call(joinLine(secret, c.password));
        if (c.error) {
            EXPECT_EQ(reply.error(), c.error);
            EXPECT_EQ(reply.answer.string("message"), "Incorrect channel password");
        } else {
            ASSERT_TRUE(reply.ok());
            // The own join comes before the answer.
            ASSERT_EQ(names(reply.events).count(Event::UserJoined), 1);
            EXPECT_EQ(reply.events.last().integer("channelId"), secret);
        }
    }
    // bob has joined no channel himself and still hears of ann's join.
    const auto joined = bob->waitFor(Event::UserJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->integer("userId"), ann->userId());
    // The password is right here, so the refusal is about ann being in the channel already.
    EXPECT_EQ(ann->call(joinLine(secret, "sesame")).error(), Error::AlreadyInChannel);
    EXPECT_EQ(ann->call(joinLine(9999)).error(), Error::ChannelNotFound);

    // Moving on reports the channel left, then the new one.
    const auto reply = ann->call(joinLine(channelId(*ann, "/Lobby/")));
    ASSERT_TRUE(reply.ok());
    // The exact list matters: a single join command takes ann out of /Secret/ without a Leave of
    // her own, and nothing else is reported to her.
    ASSERT_EQ(names(reply.events), (QList<QByteArray>{Event::UserLeft, Event::UserJoined}));
    EXPECT_EQ(reply.events[0].integer("channelId"), secret);
}

TEST_F(SessionTest, OrdinaryUsersAreRefusedPrivilegedCommands)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint64 bobId = bob->userId();
    auto line = [](const char *name) { return Message(name); };
    // The commands aim at a user and channels that exist, such as bob and /Lobby/, so a refusal is
    // about ann's rights and not about a missing target. ChannelOp carries no operator password,
    // which would be another way to get that role.
    const Message cases[] = {
        line(Command::TextMessage).setInteger("msgType", MessageType::Broadcast).setString("message", "hi"),
        line(Command::Kick).setInteger("userId", bobId).setInteger("channelId", 0),
        line(Command::BanUser).setInteger("userId", bobId).setInteger("banTypes", BanType::Username),
        line(Command::Ban).setString("username", "bob").setInteger("banTypes", BanType::Username),
        line(Command::ListBans),
        line(Command::MoveUser).setInteger("userId", bobId).setInteger("channelId", 1),
        line(Command::ListAccounts),
        line(Command::NewAccount).setString("username", "eve").setString("password", "x"),
        line(Command::DeleteAccount).setString("username", "bob"),
        line(Command::UpdateServer).setString("name", "Mine"),
        line(Command::SaveConfig),
        line(Command::MakeChannel).setInteger("parentId", 1).setString("name", "P").setInteger("channelType", 1),
        line(Command::RemoveChannel).setInteger("channelId", channelId(*ann, "/Lobby/")),
        line(Command::UpdateChannel).setInteger("channelId", channelId(*ann, "/Lobby/")).setString("topic", "t"),
        line(Command::ChannelOp).setInteger("userId", bobId).setInteger("channelId", channelId(*ann, "/Lobby/"))
            .setInteger("makeOperator", 1),
        line(Command::Subscribe).setInteger("userId", bobId).setInteger("subscriptions", Subscription::InterceptChannelMessages),
    };
    for (const Message &c : cases) {
        const auto reply = ann->call(c);
        // The serialized command goes into the failure message, because the loop alone would not
        // tell which case went wrong.
        EXPECT_EQ(reply.error(), Error::NotAuthorized) << c.serialize().constData();
        EXPECT_EQ(reply.answer.string("message"), "Not authorized");
    }
    // Nothing happened to bob.
    EXPECT_TRUE(bob->call(Message(Command::Ping)).ok());
}

// ann never joins /Secret/ here: the operator password is enough, and neither membership nor the
// channel password is asked for.
TEST_F(SessionTest, OperatorPasswordMakesOneselfOperator)
{
    auto ann = loggedIn("ann", "annpw");
    const qint32 secret = channelId(*ann, "/Secret/");
    Message op(Command::ChannelOp);
    op.setInteger("userId", ann->userId()).setInteger("channelId", secret).setInteger("makeOperator", 1);
    // Message(op) makes a copy, so the wrong password does not stay behind in op for the second
    // attempt.
    EXPECT_EQ(ann->call(Message(op).setString("opPassword", "bad")).error(), Error::IncorrectOperatorPassword);
    const auto reply = ann->call(Message(op).setString("opPassword", "opsecret"));
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(names(reply.events), QList<QByteArray>{Event::ChannelUpdated});
    EXPECT_EQ(reply.events[0].integers("operators"), QList<qint64>{ann->userId()});
    // As an operator she now sees the channel password.
    EXPECT_EQ(reply.events[0].string("password"), "sesame");
}

// Follows one sender's texts to a receiver who first has everything subscribed and then drops
// channel messages only. Private texts must still reach him after that.
TEST_F(SessionTest, TextMessagesFollowSubscriptions)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    auto admin = loggedIn("admin", "adminpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(joinLine(lobby)).ok());
    ASSERT_TRUE(bob->call(joinLine(lobby)).ok());

    Message channelText(Command::TextMessage);
    channelText.setInteger("msgType", MessageType::Channel).setInteger("channelId", lobby)
        .setString("message", "part one").setInteger("more", 1);
    // The sender's own channel message comes back before the answer.
    const auto reply = ann->call(channelText);
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(names(reply.events).count(Event::TextMessage), 1);
    const auto atBob = bob->waitFor(Event::TextMessage);
    ASSERT_TRUE(atBob);
    // The command held neither the sender's id nor her name, so the server must have added both.
    // The final true is the "more" flag that was sent as 1.
    EXPECT_EQ(TextMessageRecord::readFrom(*atBob),
              (TextMessageRecord{MessageType::Channel, ann->userId(), "ann", 0, lobby, "part one", true}));

    // After unsubscribing, bob no longer gets ann's channel messages.
    Message unsubscribe(Command::Unsubscribe);
    unsubscribe.setInteger("userId", ann->userId()).setInteger("subscriptions", Subscription::ChannelMessages);
    const auto unsub = bob->call(unsubscribe);
    ASSERT_TRUE(unsub.ok());
    ASSERT_EQ(names(unsub.events), QList<QByteArray>{Event::UserUpdated});
    // Only the one bit is cleared; the other subscriptions stay as they were.
    EXPECT_EQ(unsub.events[0].integer("peerSubscriptions"), Subscription::AllSubscribe & ~Subscription::ChannelMessages);
    // Sends the same channel text again, which bob must not get. Rather than wait for something
    // not to happen, the test has ann send a private text next: if the channel text had gone to
    // bob, it would be the first one he reads, and the comparison with "psst" would fail.
    ASSERT_TRUE(ann->call(channelText).ok());

    Message privateText(Command::TextMessage);
    privateText.setInteger("msgType", MessageType::User).setInteger("toUserId", bob->userId()).setString("message", "psst");
    ASSERT_TRUE(ann->call(privateText).ok());
    const auto privateAtBob = bob->waitFor(Event::TextMessage);
    ASSERT_TRUE(privateAtBob);
    EXPECT_EQ(privateAtBob->string("message"), "psst"); // not the second channel message

    Message broadcast(Command::TextMessage);
    broadcast.setInteger("msgType", MessageType::Broadcast).setString("message", "all");
    ASSERT_TRUE(admin->call(broadcast).ok());
    // The echoes of ann's own channel texts came with the replies to her call(), so the first text
    // she waits for here is the broadcast.
    const auto broadcastAtAnn = ann->waitFor(Event::TextMessage);
    ASSERT_TRUE(broadcastAtAnn);
    EXPECT_EQ(broadcastAtAnn->integer("msgType"), MessageType::Broadcast);

    Message notInChannel(Command::TextMessage);
    // ann is in /Lobby/, so this channel exists but she is not in it. The refusal is about
    // membership, not about an unknown id.
    notInChannel.setInteger("msgType", MessageType::Channel).setInteger("channelId", channelId(*ann, "/Secret/"));
    EXPECT_EQ(ann->call(notInChannel).error(), Error::NotInChannel);
}

// The same command does two things depending on channelId: with a channel's id the user is only
// put out of that channel, with 0 the whole session ends. Both times ann gets a Kicked event with
// that id.
TEST_F(SessionTest, KicksReportTheKicker)
{
    auto admin = loggedIn("admin", "adminpw");
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(joinLine(lobby)).ok());

    Message kick(Command::Kick);
    kick.setInteger("userId", ann->userId()).setInteger("channelId", lobby);
    ASSERT_TRUE(admin->call(kick).ok());
    auto kicked = ann->waitFor(Event::Kicked);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->integer("channelId"), lobby);
    EXPECT_EQ(kicked->integer("kickerId"), admin->userId());
    // Taking this event in shows that ann has left the channel before the second kick goes out.
    ASSERT_TRUE(ann->waitFor(Event::UserLeft));

    // Setting channelId again replaces the lobby's id, so the second kick differs from the first
    // in this field alone.
    const auto reply = admin->call(kick.setInteger("channelId", 0));
    ASSERT_TRUE(reply.ok());
    kicked = ann->waitFor(Event::Kicked);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->integer("channelId"), 0);
    // Logged out before the connection ends, so that the client does not come back.
    EXPECT_TRUE(ann->waitFor(Event::LoggedOut).has_value());
    EXPECT_TRUE(ann->waitForClosed());
    // The logout is looked for in the reply to the kick, so admin must hear of it before the
    // answer, and exactly once.
    const auto gone = reply.only(Event::UserLoggedOut);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0].integer("userId"), ann->userId());
}

// A user without special rights may make a channel when it is temporary. No channelType is sent,
// and the channel lasts only as long as someone is in it.
TEST_F(SessionTest, TemporaryChannelGoesAwayWithItsLastUser)
{
    auto ann = loggedIn("ann", "annpw");
    Message make(Command::MakeChannel);
    // With join set to 1 the maker enters the channel by the same command, so ChannelAdded and
    // UserJoined both come before its answer. The codec parameters are compared with the reply
    // below and must come back unchanged.
    make.setInteger("parentId", channelId(*ann, "/Lobby/")).setString("name", "Chat")
        .setIntegers("codecParams", AudioCodec::opus(48000, 2, 2048, 64000).params).setInteger("codec", 3)
        .setInteger("join", 1);
    const auto reply = ann->call(make);
    ASSERT_TRUE(reply.ok());
    const qint64 id = reply.answer.integer("channelId");
    const QList<QByteArray> got = names(reply.events);
    ASSERT_EQ(got, (QList<QByteArray>{Event::ChannelAdded, Event::UserJoined}));
    EXPECT_EQ(reply.events[0].string("path"), "/Lobby/Chat/");
    EXPECT_EQ(reply.events[0].integers("operators"), QList<qint64>{ann->userId()});
    EXPECT_EQ(reply.events[0].integers("codecParams"), AudioCodec::opus(48000, 2, 2048, 64000).params);
    // Name and parent are the same as before, so the name is taken. Only join differs, which shows
    // that the name is checked even when nobody would enter.
    EXPECT_EQ(ann->call(make.setInteger("join", 0)).error(), Error::ChannelExists);

    const auto left = ann->call(Message(Command::Leave));
    ASSERT_TRUE(left.ok());
    // The user leaves first and the channel goes after, so a client never has to remove a channel
    // that still holds someone.
    ASSERT_EQ(names(left.events), (QList<QByteArray>{Event::UserLeft, Event::ChannelRemoved}));
    EXPECT_EQ(left.events[1].integer("channelId"), id);
}

// bob is in no channel with ann, yet he is told of both changes. Each wait takes one update, and
// the first is taken before the nickname changes, so the second cannot return the status update by
// mistake.
TEST_F(SessionTest, StatusAndNicknameReachEveryone)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    Message status(Command::ChangeStatus);
    status.setInteger("statusMode", 0x101).setString("statusMsg", "lunch");
    ASSERT_TRUE(ann->call(status).ok());
    auto update = bob->waitFor(Event::UserUpdated);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->integer("statusMode"), 0x101);
    EXPECT_EQ(update->string("statusMsg"), "lunch");
    ASSERT_TRUE(ann->call(Message(Command::ChangeNickname).setString("nickname", "Annie")).ok());
    update = bob->waitFor(Event::UserUpdated);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->string("nickname"), "Annie");
}

TEST_F(SessionTest, ServerUpdateAndStatistics)
{
    auto admin = loggedIn("admin", "adminpw");
    auto ann = loggedIn("ann", "annpw");
    Message update(Command::UpdateServer);
    update.setString("name", "Renamed").setString("motdRaw", "Hello %users% on %servername%").setInteger("maxUsers", 50);
    ASSERT_TRUE(admin->call(update).ok());
    const auto seen = ann->waitFor(Event::ServerUpdated);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->string("name"), "Renamed");
    // The raw text "Hello %users% on %servername%" reaches users filled in: 2 stands for admin and
    // ann, and Renamed is the name set by the same command, so the new name must be in place
    // before the text is expanded.
    EXPECT_EQ(seen->string("motd"), "Hello 2 on Renamed");
    EXPECT_EQ(seen->integer("maxUsers"), 50);

    const auto stats = ann->call(Message(Command::QueryServerStats));
    ASSERT_TRUE(stats.ok());
    ASSERT_EQ(names(stats.events), QList<QByteArray>{Event::ServerStats});
    // Served and peak are both 2 because admin and ann are the only logins and are online
    // together. The byte totals depend on the exact traffic, so they are only checked to be above
    // 0.
    EXPECT_EQ(stats.events[0].integer("usersServed"), 2);
    EXPECT_EQ(stats.events[0].integer("usersPeak"), 2);
    EXPECT_GT(stats.events[0].integer("totalBytesRX"), 0);
    EXPECT_GT(stats.events[0].integer("totalBytesTX"), 0);
}

TEST_F(SessionTest, LogoutAndASecondLoginOfTheSameAccount)
{
    auto admin = loggedIn("admin", "adminpw");
    // NewAccount with a name that exists changes that account. No password is sent, and the logins
    // with "annpw" below still work, so a field left out keeps its value. The mask clears the
    // multi-login bit and leaves the other default rights.
    ASSERT_TRUE(admin->call(Message(Command::NewAccount).setString("username", "ann").setInteger("userType", UserType::Default)
                                .setInteger("userRights", UserRight::DefaultRights & ~UserRight::MultiLogin)).ok());
    auto first = loggedIn("ann", "annpw");
    ASSERT_TRUE(first->call(joinLine(channelId(*first, "/Lobby/"))).ok());
    // bob has to log in before the second ann does, or he would miss the event that ends the first
    // session.
    auto bob = loggedIn("bob", "bobpw");
    // Without the multi-login right the earlier session is closed.
    auto second = loggedIn("ann", "annpw");
    EXPECT_TRUE(first->waitFor(Event::LoggedOut));
    EXPECT_TRUE(first->waitForClosed());
    const auto gone = bob->waitFor(Event::UserLoggedOut);
    ASSERT_TRUE(gone);
    // Both sessions belong to ann, so only the user id can tell which of them ended.
    EXPECT_EQ(gone->integer("userId"), first->userId());

    // A logout asked for by the client leaves its connection open, unlike the forced one above:
    // commands are refused again as before a login, and the same connection can log in once more.
    const auto reply = second->call(Message(Command::Logout));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(names(reply.events).last(), Event::LoggedOut);
    EXPECT_EQ(second->call(Message(Command::Leave)).error(), Error::NotLoggedIn);
    EXPECT_TRUE(second->login("ann", "annpw"));
}

TEST_F(SessionTest, AdministratorsReshapeChannelsAndMoveUsers)
{
    auto admin = loggedIn("admin", "adminpw");
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    const qint32 secret = channelId(*ann, "/Secret/");

    // Only the fields sent change.
    Message update(Command::UpdateChannel);
    update.setInteger("channelId", lobby).setString("topic", "New topic").setInteger("codec", Codec::Opus)
        .setIntegers("codecParams", AudioCodec::opus(24000, 2, 2049, 32000).params);
    ASSERT_TRUE(admin->call(update).ok());
    auto updated = ann->waitFor(Event::ChannelUpdated);
    ASSERT_TRUE(updated);
    // The update named neither the name nor the type, so both must still be the old ones, while
    // topic and sample rate are new. 24000 is the first value given to opus() above.
    const ChannelRecord record = ChannelRecord::readFrom(*updated);
    EXPECT_EQ(record.topic, "New topic");
    EXPECT_EQ(record.name, "Lobby");
    EXPECT_EQ(record.channelType, ChannelType::Permanent);
    EXPECT_EQ(record.audioCodec.param(AudioCodec::OpusSampleRate), 24000);

    // The command carries no password although /Secret/ has one: a move by an administrator does
    // not depend on it, as a join would.
    Message move(Command::MoveUser);
    move.setInteger("userId", ann->userId()).setInteger("channelId", secret);
    ASSERT_TRUE(admin->call(move).ok());
    auto joined = ann->waitFor(Event::UserJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->integer("channelId"), secret);

    // Removing a channel first takes its users out.
    const auto removed = admin->call(Message(Command::RemoveChannel).setInteger("channelId", secret));
    ASSERT_TRUE(removed.ok());
    // ann is put out of the channel first, and admin sees both steps before the answer.
    EXPECT_EQ(names(removed.events), (QList<QByteArray>{Event::UserLeft, Event::ChannelRemoved}));
    // Even an administrator may not remove channel 1.
    EXPECT_EQ(admin->call(Message(Command::RemoveChannel).setInteger("channelId", 1)).error(), Error::NotAuthorized);
}

TEST_F(SessionTest, TemporaryChannelWithASubChannelStaysUntilBothAreEmpty)
{
    auto ann = loggedIn("ann", "annpw");
    Message make(Command::MakeChannel);
    // join stays set in this message, so the second use below makes Inner and moves ann into it at
    // once.
    make.setInteger("parentId", channelId(*ann, "/Lobby/")).setString("name", "Outer").setInteger("join", 1);
    const auto outer = ann->call(make);
    ASSERT_TRUE(outer.ok());
    // Joining a sub-channel of the channel being left must not remove it.
    make.setInteger("parentId", outer.answer.integer("channelId")).setString("name", "Inner");
    const auto inner = ann->call(make);
    ASSERT_TRUE(inner.ok());
    // ann's move empties Outer, but the list holds no ChannelRemoved, because Inner lies below it.
    // Inner is added before she leaves, so Outer is at no point both empty and without a
    // sub-channel.
    EXPECT_EQ(names(inner.events), (QList<QByteArray>{Event::ChannelAdded, Event::UserLeft, Event::UserJoined}));
    const auto left = ann->call(Message(Command::Leave));
    ASSERT_TRUE(left.ok());
    // With ann gone nobody is in either channel. Inner goes first and Outer follows, so a channel
    // is removed only after the one below it.
    ASSERT_EQ(names(left.events), (QList<QByteArray>{Event::UserLeft, Event::ChannelRemoved, Event::ChannelRemoved}));
    EXPECT_EQ(left.events[1].integer("channelId"), inner.answer.integer("channelId"));
    EXPECT_EQ(left.events[2].integer("channelId"), outer.answer.integer("channelId"));
}

TEST_F(SessionTest, TemporaryChannelsAreFewPerUserGoWhenUnusedAndStayTemporary)
{
    ServerConfig config = baseConfig();
    // Room and Unused fill the limit of two, so Third is refused. Once Unused has gone, Room alone
    // counts and Third fits.
    config.maxTemporaryChannelsPerUser = 2;
    // One second keeps the wait for Unused short. It also means that the refused attempt at Third
    // has to follow at once, while Unused still counts towards the limit.
    config.emptyTemporaryChannelSeconds = 1;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    const auto make = [&](const QString &name, bool join) {
        return ann->call(Message(Command::MakeChannel).setInteger("parentId", lobby).setString("name", name)
                             .setInteger("join", join ? 1 : 0));
    };
    const auto joined = make("Room", true);
    ASSERT_TRUE(joined.ok());
    const qint64 room = joined.answer.integer("channelId");
    const auto unused = make("Unused", false);
    ASSERT_TRUE(unused.ok());
    EXPECT_EQ(make("Third", false).error(), Error::LimitReached);

    // The operator of a temporary channel cannot keep it for good.
    Message keep(Command::UpdateChannel);
    keep.setInteger("channelId", room).setInteger("channelType", ChannelType::Permanent).setString("topic", "mine");
    EXPECT_EQ(ann->call(keep).error(), Error::NotAuthorized);

    // The channel nobody joined goes soon; then there is room for another.
    const auto removed = ann->waitFor(Event::ChannelRemoved);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->integer("channelId"), unused.answer.integer("channelId"));
    EXPECT_TRUE(make("Third", false).ok());

    // The joined one is still temporary, untouched, and goes with its last user.
    const auto left = ann->call(Message(Command::Leave));
    ASSERT_TRUE(left.ok());
    // Third is empty as well and may run out of time around now, so the events are searched for
    // Room by its id rather than compared with a fixed list.
    bool roomRemoved = false;
    for (const Message &m : left.events) {
        if (m.name() == Event::ChannelRemoved && m.integer("channelId") == room) {
            roomRemoved = true;
            EXPECT_NE(m.string("topic"), "mine");
        }
    }
    EXPECT_TRUE(roomRemoved);
}
