/*
 * Pins down the plain values a client session is built from: users, channels, files, history
 * kinds, chat messages and the enumerations stored or sent with them. Small channel trees come
 * from makeUser and makeChannel, and the static searches of ConnectedServerSession walk them.
 * Enumerations are checked by turning values into raw values and back, with near misses such as a
 * wrong case refused. Equality is checked by changing one thing at a time in a copy, and JSON by
 * removing or mistyping keys. The tests share no objects, but the file size test changes the
 * process-wide default locale and sets it to C afterwards.
 */
#include "model/ChannelChatMessage.h"
#include "model/ChannelFile.h"
#include "model/ConnectedServerSession.h"
#include "model/ServerTreeNode.h"
#include "model/SessionHistoryEntry.h"
#include "model/TeamTalkGender.h"
#include "model/TeamTalkStatusMode.h"
#include "model/UserSubscriptionOption.h"

#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using Kind = SessionHistoryEntry::Kind;

namespace {

// The user name repeats the nickname, so a test about display names has to set the two itself.
ConnectedServerUser makeUser(qint32 id, const QString &nickname, bool isCurrentUser = false)
{
    ConnectedServerUser user;
    user.id = id;
    user.nickname = nickname;
    user.username = nickname;
    user.isCurrentUser = isCurrentUser;
    return user;
}

// Takes both lists by value and moves them in, so calls can be nested to write a whole tree as one
// expression; makeChannel(9) alone is an empty leaf named "channel 9".
ConnectedServerChannel makeChannel(qint32 id, QList<ConnectedServerUser> users = {},
                                   QList<ConnectedServerChannel> children = {})
{
    ConnectedServerChannel channel;
    channel.id = id;
    channel.name = QStringLiteral("channel %1").arg(id);
    channel.users = std::move(users);
    channel.children = std::move(children);
    return channel;
}

} // namespace

TEST(ConnectedServerUserTest, DisplayNameShowsUserNameInParenthesesOnlyWhenPresent)
{
    struct Case
    {
        QString nickname;
        QString username;
        QString expected;
    };
    // Only an empty user name drops the parentheses. A user name equal to the nickname is still
    // shown, and an empty nickname leaves the leading space in " (bob)".
    const Case cases[] = {
        {"ann", "ann01", "ann (ann01)"},
        {"ann", "", "ann"},
        {"ann01", "ann01", "ann01 (ann01)"},
        {"", "bob", " (bob)"},
    };
    for (const Case &c : cases) {
        ConnectedServerUser user;
        user.nickname = c.nickname;
        user.username = c.username;
        EXPECT_EQ(user.displayName(), c.expected) << c.nickname.toStdString();
    }
}

TEST(ChannelFileTest, FormattedSizeUsesOctetUnitsWithDecimalPoint)
{
    struct Case
    {
        qint64 size;
        const char *expected;
    };
    // The unit is chosen from the exact size before rounding: 1048575 is one octet short of a Mo,
    // so it stays in Ko, and 1023.999 rounds to "1024.0 Ko". Mo is the largest unit here, hence
    // 5120.0 Mo for 5 * 1024 Mo, and a negative size is printed as plain octets.
    const Case cases[] = {
        {0, "0 o"},
        {1023, "1023 o"},
        {1024, "1.0 Ko"},
        {1536, "1.5 Ko"},
        {1048575, "1024.0 Ko"},
        {1048576, "1.0 Mo"},
        {5LL * 1024 * 1024 * 1024, "5120.0 Mo"},
        {-5, "-5 o"},
    };
    // French writes decimals with a comma, so "1.5 Ko" comes out only if the formatting ignores
    // the default locale.
    QLocale::setDefault(QLocale(QLocale::French));
    for (const Case &c : cases) {
        ChannelFile file;
        file.size = c.size;
        EXPECT_EQ(file.formattedSize(), QString::fromLatin1(c.expected)) << c.size;
    }
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests. The EXPECT checks above do not leave the function, so a failed case still gets here.
    QLocale::setDefault(QLocale::c());
}

TEST(ChannelTreeTest, TotalUserCountIncludesSubChannels)
{
    // The parent has no users of its own, so the 5 can only come from its children, 2 + 3.
    const ConnectedServerChannel parent = makeChannel(
        1, {}, {makeChannel(2, {makeUser(1, "a"), makeUser(2, "b")}),
                makeChannel(3, {makeUser(3, "c"), makeUser(4, "d"), makeUser(5, "e")})});
    EXPECT_EQ(parent.totalUserCount(), 5);
    EXPECT_EQ(makeChannel(9).totalUserCount(), 0);
}

// Without an id to look for, findUser returns the user marked as the current one. Users 4 and 5
// are both marked; 4 sits in channel 3 itself and 5 in its child, so getting 4 shows that a
// channel's own users come before its sub-channels.
TEST(ChannelTreeTest, FindUserSearchesSubChannelsAfterOwnUsers)
{
    const QList<ConnectedServerChannel> tree{makeChannel(
        1, {makeUser(1, "other"), makeUser(2, "another")},
        {makeChannel(2, {makeUser(3, "someone")}),
         makeChannel(3, {makeUser(4, "me", true)}, {makeChannel(4, {makeUser(5, "deeper", true)})})})};
    const auto found = ConnectedServerSession::findUser(tree);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, 4);

    EXPECT_FALSE(ConnectedServerSession::findUser({}).has_value());
    EXPECT_FALSE(ConnectedServerSession::findUser({makeChannel(1, {makeUser(1, "x")})}).has_value());
}

TEST(ChannelTreeTest, FindChannelSearchesDepthFirst)
{
    // Channel 4 lies three levels below the first root, and channel 5 is a second root, reached
    // only if the search goes on after the first tree has no match.
    const QList<ConnectedServerChannel> tree{
        makeChannel(1, {}, {makeChannel(2, {}, {makeChannel(3, {}, {makeChannel(4)})})}),
        makeChannel(5)};
    const auto deep = ConnectedServerSession::findChannel(4, tree);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->id, 4);
    EXPECT_EQ(ConnectedServerSession::findChannel(5, tree)->id, 5);
    EXPECT_FALSE(ConnectedServerSession::findChannel(42, tree).has_value());
    EXPECT_FALSE(ConnectedServerSession::findChannel(1, {}).has_value());
}

TEST(SessionHistoryKindTest, RawValuesRoundTripExactly)
{
    // The number is written out so that adding or removing a kind fails here until this test is
    // brought up to date.
    EXPECT_EQ(SessionHistoryEntry::allKinds().size(), 22);
    // Two kinds sharing a raw value would collapse into one name and leave fewer than 22.
    QSet<QString> names;
    for (Kind kind : SessionHistoryEntry::allKinds()) {
        const QString name = rawValue(kind);
        names.insert(name);
        EXPECT_EQ(SessionHistoryEntry::kindFromRawValue(name), kind) << name.toStdString();
    }
    EXPECT_EQ(names.size(), 22);
    // The round trip would also pass if a name changed in both directions at once, so a few
    // spellings are fixed literally. Matching is case-sensitive, and an empty string gives no
    // kind.
    EXPECT_EQ(SessionHistoryEntry::kindFromRawValue("connectionLost"), Kind::connectionLost);
    EXPECT_FALSE(SessionHistoryEntry::kindFromRawValue("ConnectionLost").has_value());
    EXPECT_FALSE(SessionHistoryEntry::kindFromRawValue("").has_value());
    EXPECT_EQ(rawValue(Kind::interceptSubscriptionChanged), "interceptSubscriptionChanged");
}

TEST(SessionHistoryKindTest, AnnounceableLeavesOutTheFourMessageKinds)
{
    // Order matters as well as content: the first three and the last three entries are compared as
    // lists. 18 is the 22 kinds less the four message kinds named below.
    const QList<Kind> &announceable = SessionHistoryEntry::announceableKinds();
    ASSERT_EQ(announceable.size(), 18);
    EXPECT_EQ(announceable.mid(0, 3),
              (QList<Kind>{Kind::connected, Kind::disconnected, Kind::connectionLost}));
    EXPECT_EQ(announceable.mid(15),
              (QList<Kind>{Kind::fileAdded, Kind::fileRemoved, Kind::transmissionBlocked}));
    for (Kind message : {Kind::privateMessageReceived, Kind::channelMessageReceived,
                         Kind::broadcastSent, Kind::broadcastReceived})
        EXPECT_FALSE(announceable.contains(message));
}

TEST(SessionHistoryKindTest, GroupsHoldExactlyTheAnnounceableKindsOnce)
{
    const auto &groups = SessionHistoryEntry::announcementGroups();
    const QStringList expectedIds{"connection", "ownChannel", "userPresence", "moderation",
                                  "status",     "subscriptions", "files"};
    // The loop indexes both lists with one counter, so a different length has to end the test
    // here.
    ASSERT_EQ(groups.size(), expectedIds.size());
    QList<Kind> grouped;
    for (qsizetype index = 0; index < groups.size(); ++index) {
        EXPECT_EQ(groups[index].id, expectedIds[index]);
        EXPECT_EQ(groups[index].localizationKey,
                  "preferences.historyEvents.group." + expectedIds[index]);
        grouped += groups[index].kinds;
    }
    // Size and set together prove "exactly once": if a kind were listed twice among 18 entries, at
    // most 17 different ones would remain, too few to equal a set of 18.
    EXPECT_EQ(grouped.size(), 18);
    const QSet<Kind> groupedSet(grouped.begin(), grouped.end());
    const auto &announceable = SessionHistoryEntry::announceableKinds();
    EXPECT_EQ(groupedSet, QSet<Kind>(announceable.begin(), announceable.end()));
    // Grouping does not follow the flat order: transmissionBlocked is the last announceable kind,
    // yet it belongs to "moderation", the group at index 3.
    EXPECT_EQ(groups[3].kinds, (QList<Kind>{Kind::kickedFromServer, Kind::kickedFromChannel,
                                            Kind::transmissionBlocked}));
}

// The two ranges start differently: 0 is a valid status mode but no gender. Values just outside
// either range give an empty optional, not a default.
TEST(SmallEnumerationsTest, GenderAndStatusModeFromRawValues)
{
    EXPECT_EQ(teamTalkGenderFromRawValue(1), TeamTalkGender::male);
    EXPECT_EQ(teamTalkGenderFromRawValue(2), TeamTalkGender::female);
    EXPECT_EQ(teamTalkGenderFromRawValue(3), TeamTalkGender::neutral);
    EXPECT_FALSE(teamTalkGenderFromRawValue(0).has_value());
    EXPECT_FALSE(teamTalkGenderFromRawValue(4).has_value());

    EXPECT_EQ(teamTalkStatusModeFromRawValue(0), TeamTalkStatusMode::available);
    EXPECT_EQ(teamTalkStatusModeFromRawValue(2), TeamTalkStatusMode::question);
    EXPECT_FALSE(teamTalkStatusModeFromRawValue(3).has_value());
    EXPECT_FALSE(teamTalkStatusModeFromRawValue(-1).has_value());
}

// Unlike the raw value lookup, this one has an answer for each word tried. With neither 0x100 nor
// 0x1000 set the result is male, and 0x1102 has both, so 0x1000 wins. The low bits, 0x01 in 0x101
// and 0x02 in 0x1102, do not affect the result.
TEST(SmallEnumerationsTest, GenderFromStatusWordPrefersNeutralBit)
{
    EXPECT_EQ(teamTalkGenderFromStatusWord(0x0), TeamTalkGender::male);
    EXPECT_EQ(teamTalkGenderFromStatusWord(0x101), TeamTalkGender::female);
    EXPECT_EQ(teamTalkGenderFromStatusWord(0x1000), TeamTalkGender::neutral);
    EXPECT_EQ(teamTalkGenderFromStatusWord(0x1102), TeamTalkGender::neutral);
}

TEST(SmallEnumerationsTest, SubscriptionOptionsCarryTheirBitsAndKeys)
{
    // Listed in the order of allUserSubscriptionOptions(), since the loop pairs them by index. The
    // last five are 0x1, 0x2, 0x10, 0x40 and 0x100 shifted left by 16; 0x4 has no such partner.
    const quint32 expectedBits[] = {0x1,     0x2,     0x4,      0x10,     0x40,     0x100,
                                    0x10000, 0x20000, 0x100000, 0x400000, 0x1000000};
    const auto &options = allUserSubscriptionOptions();
    // Has to hold before the loop, which would otherwise read past the eleven expected bits.
    ASSERT_EQ(options.size(), 11);
    quint32 seen = 0;
    for (qsizetype index = 0; index < options.size(); ++index) {
        const UserSubscriptionOption option = options[index];
        EXPECT_EQ(sdkBit(option), expectedBits[index]);
        // Each bit must be new to those collected so far, so that options can be combined in one
        // mask without touching each other.
        EXPECT_EQ(seen & sdkBit(option), 0u);
        seen |= sdkBit(option);
        EXPECT_EQ(userSubscriptionOptionFromRawValue(rawValue(option)), option);
        EXPECT_EQ(localizationKey(option), "subscriptions." + rawValue(option));
    }
    // The preferences key is not simply the raw value: voice gains a "subscribe" prefix, while
    // interceptMediaFile keeps its name.
    EXPECT_EQ(preferencesKey(UserSubscriptionOption::voice),
              "preferences.connection.subscribeVoice");
    EXPECT_EQ(preferencesKey(UserSubscriptionOption::interceptMediaFile),
              "preferences.connection.interceptMediaFile");
    EXPECT_FALSE(userSubscriptionOptionFromRawValue("Voice").has_value());
}

TEST(SessionEqualityTest, EveryFieldTakesPartInEquality)
{
    ConnectedServerSession base;
    base.displayName = "Server";
    // The nested changes below reach into rootChannels[0].users[0], so the base needs a channel
    // with a user in it.
    base.rootChannels = {makeChannel(1, {makeUser(1, "me", true)})};

    // Covers the fields listed here; a field added to the session needs its own entry to be
    // checked. The nested entries show that equality goes down through channels and users, and
    // selecting user 0 must differ from having no selection.
    const std::vector<std::pair<const char *, std::function<void(ConnectedServerSession &)>>> changes{
        {"savedServer", [](auto &s) { s.savedServer.host = "other"; }},
        {"currentStatusMode", [](auto &s) { s.currentStatusMode = TeamTalkStatusMode::away; }},
        {"currentGender", [](auto &s) { s.currentGender = TeamTalkGender::female; }},
        {"currentChannelID", [](auto &s) { s.currentChannelID = 7; }},
        {"nested user talking", [](auto &s) { s.rootChannels[0].users[0].isTalking = true; }},
        {"nested subscription",
         [](auto &s) { s.rootChannels[0].users[0].subscriptionStates[UserSubscriptionOption::voice] = true; }},
        {"history entry", [](auto &s) { s.sessionHistory.append(SessionHistoryEntry{}); }},
        {"selected conversation", [](auto &s) { s.selectedPrivateConversationUserID = 0; }},
        {"transfer", [](auto &s) { s.activeTransfers.append(FileTransferProgress{}); }},
        {"outputGainDB", [](auto &s) { s.outputGainDB = 0.5; }},
        {"recordingActive", [](auto &s) { s.recordingActive = true; }},
    };
    for (const auto &[name, change] : changes) {
        // A fresh copy for each entry keeps the changes apart. Comparing it before the change
        // makes sure that a later difference comes from that change alone.
        ConnectedServerSession changed = base;
        EXPECT_EQ(changed, base) << name;
        change(changed);
        EXPECT_NE(changed, base) << name;
    }
}

TEST(SessionEqualityTest, TreeNodesCompareCaseAndPayload)
{
    const ServerTreeNode channelNode{makeChannel(1)};
    // The user has the same id as the channel, 1, so the two nodes can differ only by looking
    // beyond the id.
    const ServerTreeNode userNode{makeUser(1, "x")};
    EXPECT_EQ(channelNode, ServerTreeNode{makeChannel(1)});
    EXPECT_NE(channelNode, userNode);
    EXPECT_NE(channelNode, ServerTreeNode{makeChannel(2)});
    EXPECT_NE(userNode.user(), nullptr);
    EXPECT_EQ(userNode.channel(), nullptr);
}

TEST(ChannelChatMessageTest, JsonRoundTripAndRequiredKeys)
{
    ChannelChatMessage message;
    message.id = QUuid::createUuid();
    message.channelID = 3;
    message.senderUserID = 12;
    message.senderDisplayName = "ann (ann01)";
    message.message = "héllo";
    message.isOwnMessage = true;
    // The 123 milliseconds must survive the round trip, as the message is compared whole; a format
    // with whole seconds would fail.
    message.receivedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, QTimeZone::utc());

    const QJsonObject json = message.toJson();
    // No delivery error is set yet, so its key is not among the seven.
    EXPECT_EQ(json.keys().size(), 7);
    EXPECT_EQ(json.value("id").toString(), message.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(ChannelChatMessage::fromJson(json), message);

    // Each of the seven keys is required: taking out any one of them makes fromJson return nothing
    // instead of filling in a default.
    for (const QString &key : json.keys()) {
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_FALSE(ChannelChatMessage::fromJson(missing).has_value()) << key.toStdString();
    }
    QJsonObject wrongType = json;
    wrongType.insert("isOwnMessage", "yes");
    EXPECT_FALSE(ChannelChatMessage::fromJson(wrongType).has_value());

    // A refused message keeps why; the key is written only then, so what was
    // written before it existed still reads.
    message.deliveryError = "Not in channel";
    const QJsonObject refused = message.toJson();
    EXPECT_EQ(refused.value("deliveryError").toString(), "Not in channel");
    EXPECT_EQ(ChannelChatMessage::fromJson(refused), message);
    QJsonObject badReason = refused;
    // The reason may be absent, but when present it must be a string; a number makes the whole
    // message unreadable.
    badReason.insert("deliveryError", 2014);
    EXPECT_FALSE(ChannelChatMessage::fromJson(badReason).has_value());
}
