// The tree the event pump keeps up to date, one event at a time, against a
// full rebuild, after random sequences of what other users do on a real server.
#include "ControllerTestSupport.h"

#include <QCoreApplication>

#include <cstring>
#include <iterator>
#include <random>

namespace {

QList<qint32> channelIDs(TTInstance *instance)
{
    INT32 count = 0;
    TT_GetServerChannels(instance, nullptr, &count);
    QList<Channel> channels(qMax(0, count));
    if (count > 0)
        TT_GetServerChannels(instance, channels.data(), &count);
    QList<qint32> ids;
    for (qsizetype i = 0; i < qMin<qsizetype>(count, channels.size()); ++i)
        ids.append(channels[i].nChannelID);
    return ids;
}

} // namespace

TEST_F(ControllerFixture, ThePumpsTreeEqualsAFullRebuildAfterRandomEvents)
{
    ASSERT_FALSE(connectAndWait(record(QStringLiteral("ann"), QStringLiteral("/Lobby/")), QStringLiteral("annpw")));
    auto admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    std::unique_ptr<PeerClient> carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
    const qint32 rootID = TT_GetRootChannelID(admin->instance());
    const char *const names[] = {"x", "X", "y", "Zed", "lobby"};

    for (unsigned seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](const QList<qint32> &ids) { return ids.isEmpty() ? 0 : ids[random() % ids.size()]; };
        for (int step = 0; step < 30; ++step) {
            const QList<qint32> channels = channelIDs(admin->instance());
            switch (random() % 8) {
            case 0: { // a channel is made
                Channel channel;
                std::memset(static_cast<void *>(&channel), 0, sizeof channel);
                channel.nParentID = random() % 2 ? rootID : pick(channels);
                std::strcpy(channel.szName, names[random() % std::size(names)]);
                channel.uChannelType = 0x1;
                admin->command(TT_DoMakeChannel(admin->instance(), &channel));
                break;
            }
            case 1: { // renamed or given a topic
                Channel channel;
                std::memset(static_cast<void *>(&channel), 0, sizeof channel);
                if (!TT_GetChannel(admin->instance(), pick(channels), &channel) || channel.nChannelID == rootID)
                    break;
                std::strcpy(random() % 2 ? channel.szName : channel.szTopic, names[random() % std::size(names)]);
                admin->command(TT_DoUpdateChannel(admin->instance(), &channel));
                break;
            }
            case 2: // removed, when the server lets it go
                admin->command(TT_DoRemoveChannel(admin->instance(), pick(channels)));
                break;
            case 3: { // someone moves
                PeerClient &mover = random() % 2 ? *bob : *carol;
                mover.command(TT_DoJoinChannelByID(mover.instance(), pick(channels), ""));
                break;
            }
            case 4: { // a nickname and a status
                const QByteArray nickname = names[random() % std::size(names)];
                bob->command(TT_DoChangeNickname(bob->instance(), nickname.constData()));
                bob->command(TT_DoChangeStatus(bob->instance(), INT32(random() % 3), nickname.constData()));
                break;
            }
            case 5: // an operator comes or goes
                admin->command(TT_DoChannelOp(admin->instance(), bob->userID(), TT_GetMyChannelID(bob->instance()),
                                              random() % 2 ? TRUE : FALSE));
                break;
            case 6: // someone leaves the channel
                carol->command(TT_DoLeaveChannel(carol->instance()));
                break;
            case 7: // someone logs out, or in again
                if (carol)
                    carol.reset();
                else
                    carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
                break;
            }
            if (!carol)
                carol = peer(QStringLiteral("carol"), QStringLiteral("carolpw"), QStringLiteral("Carol"));
        }

        // The server sends everything in order: once this broadcast is in the
        // history, the pump has handled every event before it.
        const QString marker = QStringLiteral("done %1").arg(QString::number(seed));
        ASSERT_TRUE(admin->sendText(MSGTYPE_BROADCAST, 0, 0, marker));
        ASSERT_TRUE(waitForSession([&](const ConnectedServerSession &s) {
            return !s.sessionHistory.isEmpty() && s.sessionHistory.last().message.contains(marker);
        }));
        const ConnectedServerSession incremental = m_delegate->last();

        // A direct publish reads the whole tree again.
        const qsizetype before = m_delegate->sessions.size();
        m_controller->openPrivateConversation(bob->userID(), QStringLiteral("Bob"), false);
        ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > before; }));
        const ConnectedServerSession &full = m_delegate->last();
        EXPECT_EQ(incremental.rootChannels, full.rootChannels);
        EXPECT_EQ(incremental.statusText, full.statusText);
        EXPECT_EQ(incremental.currentNickname, full.currentNickname);
        EXPECT_EQ(incremental.currentChannelID, full.currentChannelID);
    }
}
