// The incremental channel tree against a full build of the same state, on
// random sequences of changes, and the sharing that makes it cheap.
#include "session/SessionTreeBuilder.h"
#include "session/SessionTreeCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>

namespace {

// A server's state as the SDK would hold it, changed step by step; every
// change marks what it touched, as the event pump does.
class ServerModel
{
public:
    // Fills the model in a fixed order of draws from the seed: the root, channels 2 to 7 under
    // random parents, users 10 to 21, then the own user 100. Nothing is marked, as the cache's
    // first update() comes after this.
    explicit ServerModel(unsigned seed) : m_random(seed)
    {
        // The root has to come first: pickChannel() divides by the number of channels, which must
        // not be zero.
        addChannel(rootID, 0, "");
        for (int i = 0; i < 6; ++i)
            addChannel(nextChannelID++, pickChannel(), pickName());
        for (int i = 0; i < 12; ++i)
            addUser(nextUserID++, pickChannel());
        m_ownUserID = 100;
        addUser(m_ownUserID, pickChannel());
        m_currentChannelID = m_users[m_ownUserID].nChannelID;
    }

    // The callbacks read the model's maps when they are called, but the IDs, the server name and
    // the voice flag are copied here. A Source kept across a change would therefore mix new
    // channels with an old current channel, so ask for a fresh one before each update. The
    // callbacks hold this, so the model must outlive them.
    SessionTreeCache::Source source() const
    {
        SessionTreeCache::Source source;
        source.channels = [this] {
            QList<Channel> list;
            for (const auto &[id, channel] : m_channels)
                list.append(channel);
            return list;
        };
        source.users = [this] {
            QList<User> list;
            for (const auto &[id, user] : m_users)
                list.append(user);
            return list;
        };
        // A mark carries only an ID, so an empty answer here is how a removed channel shows
        // itself.
        source.channel = [this](qint32 id) -> std::optional<Channel> {
            const auto it = m_channels.find(id);
            return it == m_channels.end() ? std::nullopt : std::optional<Channel>(it->second);
        };
        source.user = [this](qint32 id) -> std::optional<User> {
            const auto it = m_users.find(id);
            return it == m_users.end() ? std::nullopt : std::optional<User>(it->second);
        };
        source.isChannelOperator = [this](qint32 userID, qint32 channelID) {
            return m_operators.count({userID, channelID}) > 0;
        };
        source.rootChannelID = rootID;
        source.currentChannelID = m_currentChannelID;
        source.ownUserID = m_ownUserID;
        source.serverName = m_serverName;
        source.voiceTransmissionEnabled = m_voice;
        return source;
    }

    // Takes its input through source() too, so the cache and the full build read the same state
    // and can differ only in how they build from it.
    SessionTreeBuilder::Result fullBuild() const
    {
        const SessionTreeCache::Source s = source();
        SessionTreeBuilder::Input input;
        input.channels = s.channels();
        input.users = s.users();
        input.rootChannelID = s.rootChannelID;
        input.currentChannelID = s.currentChannelID;
        input.ownUserID = s.ownUserID;
        input.serverName = s.serverName;
        input.voiceTransmissionEnabled = s.voiceTransmissionEnabled;
        input.isChannelOperator = s.isChannelOperator;
        return SessionTreeBuilder::build(input);
    }

    // One random change, marked in the cache the way the pump marks events.
    void change(SessionTreeCache &cache)
    {
        const int kind = int(m_random() % 14);
        switch (kind) {
        case 0: { // a user logs in
            const qint32 id = nextUserID++;
            addUser(id, pickChannel());
            cache.markUserChanged(id);
            break;
        }
        case 1: { // a user logs out
            const qint32 id = pickOtherUser();
            // Zero means the draw fell on the own user; the step then changes and marks nothing.
            if (id) {
                m_users.erase(id);
                cache.markUserChanged(id);
            }
            break;
        }
        case 2: case 3: { // a user changes name, status, state or subscriptions
            const qint32 id = pickOtherUser();
            if (!id)
                break;
            User &user = m_users[id];
            std::strcpy(user.szNickname, pickName());
            // A mode of 0 to 2, with the bit 0x100 added half the time: 2 becomes 0x102.
            user.nStatusMode = int(m_random() % 3) | (m_random() % 2 ? 0x100 : 0);
            user.uUserState = m_random() % 4;
            user.uPeerSubscriptions = m_random();
            user.nVolumeVoice = int(m_random() % 32000);
            cache.markUserChanged(id);
            break;
        }
        case 4: case 5: { // a user moves, sometimes out of every channel
            const qint32 id = pickOtherUser();
            if (!id)
                break;
            // One move in five goes to 0, which is no channel's ID, so the user is in none.
            m_users[id].nChannelID = m_random() % 5 == 0 ? 0 : pickChannel();
            cache.markUserChanged(id);
            break;
        }
        case 6: { // a channel is made, sometimes under a parent not known
            const qint32 id = nextChannelID++;
            addChannel(id, m_random() % 8 == 0 ? 999 : pickChannel(), pickName());
            cache.markChannelChanged(id);
            break;
        }
        case 7: { // a channel goes, its sub-channels staying behind unreachable
            const qint32 id = pickChannel();
            // The root is never erased, which also keeps the map from running empty under
            // pickChannel().
            if (id != rootID) {
                // Only this entry goes and only its ID is marked. Its sub-channels and users still
                // name it, so the cache has to drop all that hung beneath it without a mark for
                // each.
                m_channels.erase(id);
                cache.markChannelChanged(id);
            }
            break;
        }
        case 8: { // a channel is renamed or moved
            const qint32 id = pickChannel();
            if (id == rootID)
                break;
            Channel &channel = m_channels[id];
            // The new parent may be the channel itself or one beneath it. With 3 under 2, moving 2
            // under 3 leaves a ring that the root no longer reaches, and both builds must agree on
            // that as well.
            if (m_random() % 2)
                std::strcpy(channel.szName, pickName());
            else
                channel.nParentID = pickChannel();
            cache.markChannelChanged(id);
            break;
        }
        case 9: { // topic, password, type or operators of a channel
            const qint32 id = pickChannel();
            // Unlike the cases above, this one may pick the root.
            Channel &channel = m_channels[id];
            std::strcpy(channel.szTopic, pickName());
            channel.bPassword = m_random() % 2;
            channel.uChannelType = m_random() % 2 ? 0x40 : 0;
            if (const qint32 user = pickOtherUser()) {
                const std::pair<qint32, qint32> key{user, id};
                // Toggles the pair: erase() returns 0 when the user was no operator here, and then
                // it is inserted; otherwise it is now gone.
                if (!m_operators.erase(key))
                    m_operators.insert(key);
            }
            // An operator's change is marked on the channel, not on the user.
            cache.markChannelChanged(id);
            break;
        }
        case 10: { // the own user moves; the current channel follows
            // Both fields are set together to keep them equal. Only the user is marked; the new
            // current channel reaches the cache through the next Source.
            m_currentChannelID = pickChannel();
            m_users[m_ownUserID].nChannelID = m_currentChannelID;
            cache.markUserChanged(m_ownUserID);
            break;
        }
        case 11: // own voice on or off: nothing marked, the cache sees the flag
            m_voice = !m_voice;
            break;
        case 12: // the own status: nothing marked, the own user is read every time
            m_users[m_ownUserID].nStatusMode = int(m_random() % 3);
            std::strcpy(m_users[m_ownUserID].szStatusMsg, pickName());
            break;
        case 13: // rarely, the server's name
            // Happens in about one change in 84, and may draw the name already in use.
            if (m_random() % 6 == 0)
                m_serverName = QStringLiteral("Server %1").arg(QString::number(m_random() % 3));
            break;
        }
    }

    static constexpr qint32 rootID = 1;

private:
    void addChannel(qint32 id, qint32 parent, const char *name)
    {
        Channel channel;
        // Zeroes the whole struct, so that the fields not set below have a known value in both
        // builds.
        std::memset(static_cast<void *>(&channel), 0, sizeof channel);
        channel.nChannelID = id;
        channel.nParentID = parent;
        std::strcpy(channel.szName, name);
        m_channels[id] = channel;
    }

    void addUser(qint32 id, qint32 channelID)
    {
        User user;
        std::memset(static_cast<void *>(&user), 0, sizeof user);
        user.nUserID = id;
        user.nChannelID = channelID;
        std::strcpy(user.szNickname, pickName());
        // Nicknames repeat, so the username carries the ID to tell users apart, as in "user10".
        std::snprintf(user.szUsername, sizeof user.szUsername, "user%d", id);
        user.uVersion = 5u << 16;
        m_users[id] = user;
    }

    const char *pickName()
    {
        // Few names, some equal but for case, some empty: ties are the hard part.
        static const char *const names[] = {"a", "A", "b", "lobby", "Lobby", "", "Zed"};
        return names[m_random() % std::size(names)];
    }

    // Any channel in the map, the root included, and also those that no longer hang from the root.
    qint32 pickChannel()
    {
        auto it = m_channels.begin();
        std::advance(it, m_random() % m_channels.size());
        return it->first;
    }

    // Returns 0 when there is no one else, or when the draw falls on the own user; it does not
    // draw again. Callers must check, since m_users[0] would create an entry.
    qint32 pickOtherUser()
    {
        if (m_users.size() < 2)
            return 0;
        auto it = m_users.begin();
        std::advance(it, m_random() % m_users.size());
        return it->first == m_ownUserID ? 0 : it->first;
    }

    // The one source of chance for the model: a seed and a step number are enough to find a
    // failure again.
    std::mt19937 m_random;
    std::map<qint32, Channel> m_channels;
    std::map<qint32, User> m_users;
    // Pairs of user ID and channel ID, in that order.
    std::set<std::pair<qint32, qint32>> m_operators;
    qint32 nextChannelID = 2;
    qint32 nextUserID = 10;
    qint32 m_ownUserID = 0;
    qint32 m_currentChannelID = 0;
    QString m_serverName = QStringLiteral("Server");
    bool m_voice = false;
};

// A failed ASSERT_EQ returns from this function only, so a caller that loops has to ask
// HasFatalFailure() itself.
void expectSameTree(const SessionTreeCache &cache, const ServerModel &model, int step)
{
    const SessionTreeBuilder::Result full = model.fullBuild();
    ASSERT_EQ(cache.rootChannels(), full.rootChannels) << "step " << step;
    ASSERT_EQ(cache.displayNames(), full.displayNames) << "step " << step;
    ASSERT_EQ(cache.subscriptionStates(), full.subscriptionStates) << "step " << step;
}

} // namespace

TEST(SessionTreeCacheTest, EqualsAFullBuildAfterEveryRandomChange)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        ServerModel model(seed);
        SessionTreeCache cache;
        const SessionTreeCache::Source source = model.source();
        cache.update(source);
        expectSameTree(cache, model, 0);
        // A generator apart from the model's, so the sizes of the batches take no draws from its
        // sequence of changes.
        std::mt19937 batches(seed);
        for (int step = 1; step <= 600; ++step) {
            // Several events may come in one pump tick.
            for (unsigned n = 1 + batches() % 3; n > 0; --n)
                model.change(cache);
            // Six times in 600 steps everything is thrown away after changes were marked, so the
            // update below meets both at once.
            if (step % 97 == 0)
                cache.invalidateAll();
            cache.update(model.source());
            expectSameTree(cache, model, step);
            // Stops at the first step that differs, as later ones would mostly repeat the same
            // difference.
            if (HasFatalFailure())
                return;
        }
    }
}

// One user's change rebuilds that user's channel and its ancestors; every
// other channel is the very same data as before.
TEST(SessionTreeCacheTest, OneUsersChangeSharesEveryOtherChannel)
{
    auto channel = [](qint32 id, qint32 parent, const char *name) {
        Channel c;
        std::memset(static_cast<void *>(&c), 0, sizeof c);
        c.nChannelID = id;
        c.nParentID = parent;
        std::strcpy(c.szName, name);
        return c;
    };
    auto user = [](qint32 id, qint32 channelID) {
        User u;
        std::memset(static_cast<void *>(&u), 0, sizeof u);
        u.nUserID = id;
        u.nChannelID = channelID;
        std::snprintf(u.szNickname, sizeof u.szNickname, "user %d", id);
        return u;
    };
    // The root holds a and b; a holds c and d. One user sits in each of the four: 10 in c, 11 in
    // d, 12 in b and 13 in a.
    QList<Channel> channels{channel(1, 0, ""), channel(2, 1, "a"), channel(3, 1, "b"), channel(4, 2, "c"),
                            channel(5, 2, "d")};
    QList<User> users{user(10, 4), user(11, 5), user(12, 3), user(13, 2)};
    SessionTreeCache::Source source;
    // Captured by reference, so the edit to users[0] further down is what the second update reads.
    source.channels = [&] { return channels; };
    source.users = [&] { return users; };
    source.user = [&](qint32 id) -> std::optional<User> {
        for (const User &u : users)
            if (u.nUserID == id)
                return u;
        return std::nullopt;
    };
    source.rootChannelID = 1;
    source.serverName = QStringLiteral("Server");

    SessionTreeCache cache;
    cache.update(source);
    // Holding this copy keeps the old lists alive, so isSharedWith() below compares against data
    // that still exists.
    const QList<ConnectedServerChannel> before = cache.rootChannels();

    users[0].nStatusMode = 1; // user 10, in /a/c
    cache.markUserChanged(10);
    cache.update(source);
    // Must be const: operator[] on a non-const QList detaches, and the copy it made would no
    // longer be shared with anything.
    const QList<ConnectedServerChannel> after = cache.rootChannels();

    const ConnectedServerChannel &a = after[0].children[0];
    const ConnectedServerChannel &b = after[0].children[1];
    // Shows that the change arrived; without it, a cache that did nothing would pass the sharing
    // checks that follow.
    EXPECT_TRUE(a.children[0].users[0].isAway);
    EXPECT_TRUE(b.users.isSharedWith(before[0].children[1].users)) << "a sibling of the path";
    EXPECT_TRUE(b.children.isSharedWith(before[0].children[1].children));
    EXPECT_TRUE(a.children[1].users.isSharedWith(before[0].children[0].children[1].users)) << "the changed one's sibling";
    EXPECT_TRUE(a.users.isSharedWith(before[0].children[0].users)) << "an ancestor keeps its own users";
    // The list that holds user 10 is the one that had to be made anew.
    EXPECT_FALSE(a.children[0].users.isSharedWith(before[0].children[0].children[0].users));

    // Nothing marked: the same tree, shared whole.
    cache.update(source);
    EXPECT_TRUE(cache.rootChannels().isSharedWith(after));
}
