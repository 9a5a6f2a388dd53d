// What one user learns of others: hidden channels and their traffic only with
// the right to see them or from inside; IP addresses only with the ban right.
#include "ServerFixture.h"

#include "protocol/Protocol.h"

using namespace protocol;

namespace {

// Ids come in the order of the events, duplicates kept; the list is empty if no event has the
// name.
QList<qint64> channelIds(const QList<Message> &events, QByteArrayView name)
{
    QList<qint64> ids;
    for (const Message &m : events)
        if (m.name() == name)
            ids.append(m.integer("channelId"));
    return ids;
}

} // namespace

class VisibilityTest : public ServerFixture
{
protected:
    // "/Hidden/" and its sub-channel "/Hidden/Inner/" are hidden from ann and bob.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ServerConfig config = baseConfig();
        ServerChannelConfig hidden;
        hidden.channel.path = QStringLiteral("/Hidden/");
        hidden.channel.name = QStringLiteral("Hidden");
        hidden.channel.channelType = ChannelType::Permanent | ChannelType::Hidden;
        ServerChannelConfig inner;
        inner.channel.path = QStringLiteral("/Hidden/Inner/");
        inner.channel.name = QStringLiteral("Inner");
        // Not marked hidden itself: the tests expect it to be out of sight because its parent is.
        inner.channel.channelType = ChannelType::Permanent;
        config.channels << hidden << inner;
        startServer(config);
    }
};

// The order of the logins matters: admin and bob are in before ann, so her login reply tells her
// of them, while they get her login as a live event.
TEST_F(VisibilityTest, IpAddressesReachOnlyThoseWhoMayBan)
{
    auto admin = loggedIn("admin", "adminpw");
    auto bob = loggedIn("bob", "bobpw");
    auto ann = connect();
    // Sent by hand rather than through login(), which returns only success and drops the events
    // looked at below.
    const auto login = ann->call(Message(Command::Login).setString("username", "ann").setString("password", "annpw"));
    ASSERT_TRUE(login.ok());
    for (const Message &user : login.only(Event::UserLoggedIn)) {
        if (user.string("username") == "ann")
            EXPECT_EQ(user.string("ipAddress"), "127.0.0.1") << "one's own address";
        else
            EXPECT_EQ(user.string("ipAddress"), "") << user.string("username").toStdString();
    }
    const auto seenByAdmin = admin->waitFor(Event::UserLoggedIn);
    ASSERT_TRUE(seenByAdmin);
    EXPECT_EQ(seenByAdmin->string("ipAddress"), "127.0.0.1");
    // The event still comes to bob; only the address in it is empty.
    const auto seenByBob = bob->waitFor(Event::UserLoggedIn);
    ASSERT_TRUE(seenByBob);
    EXPECT_EQ(seenByBob->string("ipAddress"), "");
}

// The steps build on each other: ann starts outside the hidden channel, is moved in and then to
// the lobby, and at last the lobby itself is hidden around her. Admin does the moving and hiding.
TEST_F(VisibilityTest, HiddenChannelsReachOnlyThoseWhoMaySeeThemOrAreInside)
{
    auto admin = loggedIn("admin", "adminpw");
    auto bob = loggedIn("bob", "bobpw");
    // Looked up by admin, since ann and bob can't see the first two.
    const qint32 hidden = channelId(*admin, "/Hidden/");
    const qint32 inner = channelId(*admin, "/Hidden/Inner/");
    const qint32 lobby = channelId(*admin, "/Lobby/");

    auto ann = connect();
    const auto login = ann->call(Message(Command::Login).setString("username", "ann").setString("password", "annpw"));
    ASSERT_TRUE(login.ok());
    // The [0] below needs this one to be there.
    ASSERT_EQ(login.only(Event::LoggedIn).size(), 1);
    const qint64 annId = login.only(Event::LoggedIn)[0].integer("userId");
    const QList<qint64> seen = channelIds(login.events, Event::ChannelAdded);
    EXPECT_FALSE(seen.contains(hidden));
    EXPECT_FALSE(seen.contains(inner));
    EXPECT_TRUE(seen.contains(lobby));
    // The error is that of a channel that doesn't exist, so trying an id doesn't tell ann that
    // there is one.
    EXPECT_EQ(ann->call(Message(Command::Join).setInteger("channelId", hidden)).error(), Error::ChannelNotFound);
    EXPECT_EQ(ann->call(Message(Command::MakeChannel).setInteger("parentId", hidden).setString("name", "x")).error(),
              Error::ChannelNotFound);

    // What happens inside stays there: joins and files.
    ASSERT_TRUE(admin->call(Message(Command::Join).setInteger("channelId", inner)).ok());
    // The ping marks a point in the stream: call() hands back all that reached bob before its
    // answer, so an event leaked by admin's join, which was answered already, would show up here.
    const auto bobPing = bob->call(Message(Command::Ping));
    for (const Message &m : bobPing.events) {
        EXPECT_NE(m.name(), Event::UserJoined);
        // Catches events of other names that mention the channel.
        EXPECT_NE(m.integer("channelId"), inner) << m.name().constData();
    }

    // Moved inside, ann learns of the channel before her own join; out again, it is gone for her.
    ASSERT_TRUE(admin->call(Message(Command::MoveUser).setInteger("userId", annId).setInteger("channelId", hidden))
                    .ok());
    const auto added = ann->waitFor(Event::ChannelAdded);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->integer("channelId"), hidden);
    const auto joined = ann->waitFor(Event::UserJoined);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->integer("channelId"), hidden);
    // This ping empties ann's queue, so the ChannelRemoved awaited next arrived after it.
    const auto insider = ann->call(Message(Command::Ping));
    ASSERT_TRUE(insider.ok());
    ASSERT_TRUE(admin->call(Message(Command::MoveUser).setInteger("userId", annId).setInteger("channelId", lobby))
                    .ok());
    const auto removed = ann->waitFor(Event::ChannelRemoved);
    ASSERT_TRUE(removed);
    // Leftovers of the move are dropped, so that the last check sees just what hiding the lobby
    // brings.
    ann->drain();

    // Hiding a channel takes it away from those outside, with what is in it.
    Message hide(Command::UpdateChannel);
    // The type is one set of flags, so Permanent is sent again along with Hidden.
    hide.setInteger("channelId", lobby).setInteger("channelType", ChannelType::Permanent | ChannelType::Hidden);
    ASSERT_TRUE(admin->call(hide).ok());
    const auto lobbyGone = bob->waitFor(Event::ChannelRemoved);
    ASSERT_TRUE(lobbyGone);
    EXPECT_EQ(lobbyGone->integer("channelId"), lobby);
    // Ann is inside it and keeps it.
    const auto annView = ann->call(Message(Command::Ping));
    // A removal could come before the ping's answer or shortly after it; the reply's events and
    // the drained ones together cover both.
    EXPECT_TRUE(channelIds(annView.events + ann->drain(), Event::ChannelRemoved).isEmpty());
}
