// Pure logic of the session core: text splitting and reassembly, fixed texts,
// the status word, history suppression and the channel tree.
#include "session/HistorySuppression.h"
#include "session/InternalErrorHistory.h"
#include "session/SessionTreeBuilder.h"
#include "platform/SystemIdleTime.h"
#include "session/StatusWord.h"
#include "session/TeamTalkText.h"
#include "session/TextMessageAssembler.h"
#include "session/TextMessageSplitter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Builds a raw message the way the assembler tests need it: a payload of bytes, not a QString, so
// a test can end a part in the middle of a UTF-8 character. The bMore flag says whether further
// parts follow.
TextMessage part(int type, qint32 from, qint32 to, const QByteArray &bytes, bool more)
{
    TextMessage message;
    // Zeroing the whole struct also supplies the terminator for szMessage, because the copy below
    // never writes one, and it leaves the fields not set here at 0.
    std::memset(&message, 0, sizeof message);
    message.nMsgType = static_cast<TextMsgType>(type);
    message.nFromUserID = from;
    message.nToUserID = to;
    // The copy stops at 511 bytes so that the last byte of the 512-byte field stays zero. Longer
    // input is cut silently, even inside a character.
    std::memcpy(message.szMessage, bytes.constData(), static_cast<size_t>(qMin<qsizetype>(bytes.size(), 511)));
    message.bMore = more ? 1 : 0;
    return message;
}

} // namespace

TEST(TextMessageSplitterTest, PartSizesFollowTheByteLimit)
{
    struct Case
    {
        const char *name;
        QString text;
        // One entry per expected part, in order. An empty list means that empty text yields no
        // part at all, not one empty part.
        QList<int> expectedByteSizes;
    };
    // 511 bytes would hold 170 of these (510 bytes) plus the bare "e" of the next one. The
    // expected 510 shows that the cut respects whole characters as the reader sees them, not just
    // code points.
    const QString combining = QStringLiteral("e\u0301"); // 3 bytes, one character
    // Two four-byte emoji joined by a three-byte zero-width joiner. 46 sequences make 506 bytes
    // and a 47th would need 517, so the first part ends at 506 and the other 14 fill the second
    // with 154.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"); // 11 bytes
    const QList<Case> cases = {
        {"empty", QString(), {}},
        {"exactly 511 bytes", repeated(QStringLiteral("a"), 511), {511}},
        {"512 bytes", repeated(QStringLiteral("a"), 512), {511, 1}},
        {"1000 two-byte characters", repeated(QStringLiteral("é"), 1000), {510, 510, 510, 470}},
        {"combining marks stay whole", repeated(combining, 200), {510, 90}},
        {"emoji sequences stay whole", repeated(family, 60), {506, 154}},
    };
    for (const Case &c : cases) {
        const QList<QByteArray> parts = TextMessageSplitter::splitUtf8(c.text);
        QList<int> sizes;
        // Raw bytes are joined before decoding, so the comparison below proves that no byte was
        // lost, repeated or moved between parts.
        QByteArray joined;
        for (const QByteArray &p : parts) {
            sizes.append(static_cast<int>(p.size()));
            joined += p;
        }
        EXPECT_EQ(sizes, c.expectedByteSizes) << c.name;
        EXPECT_EQ(QString::fromUtf8(joined), c.text) << c.name;
    }
}

// A grapheme larger than one part cannot be kept whole, so the splitter has to fall back to code
// point boundaries and still make progress instead of looping or returning an empty part.
TEST(TextMessageSplitterTest, OversizedGraphemeIsCutOnCodePointsAndEnds)
{
    // One base letter with 400 combining marks: 801 bytes in a single grapheme.
    const QString huge = QStringLiteral("a") + repeated(QStringLiteral("\u0301"), 400);
    const QList<QByteArray> parts = TextMessageSplitter::splitUtf8(huge + QStringLiteral("b"));
    ASSERT_EQ(parts.size(), 2);
    // The base letter takes 1 byte and 255 marks take 510, which fills the part exactly. The
    // remaining 145 marks and the final "b" share the second part, 291 bytes in all.
    EXPECT_EQ(parts[0].size(), 511);
    QByteArray joined = parts[0] + parts[1];
    EXPECT_EQ(QString::fromUtf8(joined), huge + QStringLiteral("b"));
    // Decoding replaces a broken sequence with U+FFFD, so encoding the result again gives
    // different bytes whenever a part starts or ends inside a character.
    for (const QByteArray &p : parts)
        EXPECT_EQ(QString::fromUtf8(p).toUtf8(), p) << "a part ends inside a character";
}

TEST(TextMessageSplitterTest, OnlyTheLastPartHasNoMoreFlag)
{
    // The template carries the addressing that each part must repeat; the check of nChannelID on
    // the last part covers this.
    TextMessage templateMessage;
    std::memset(&templateMessage, 0, sizeof templateMessage);
    templateMessage.nMsgType = MSGTYPE_CHANNEL;
    templateMessage.nChannelID = 7;
    const QList<TextMessage> parts = TextMessageSplitter::split(templateMessage, repeated(QStringLiteral("x"), 1200));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0].bMore, 1);
    EXPECT_EQ(parts[1].bMore, 1);
    EXPECT_EQ(parts[2].bMore, 0);
    EXPECT_EQ(parts[2].nChannelID, 7);
    // 1200 bytes split into 511, 511 and 178.
    EXPECT_EQ(TeamTalkText::read(parts[2].szMessage).size(), 1200 - 2 * 511);
}

TEST(TeamTalkTextTest, CopyCutsOnCodePointBoundary)
{
    struct Case
    {
        const char *name;
        QString text;
        int expectedBytes;
    };
    // The limit is 511 bytes, and the result is the largest multiple of the character size below
    // it: 255 × 2 = 510, 170 × 3 = 510 and 127 × 4 = 508.
    const QList<Case> cases = {
        {"short", QStringLiteral("hello"), 5},
        {"two-byte over limit", repeated(QStringLiteral("é"), 300), 510},
        {"three-byte over limit", repeated(QStringLiteral("€"), 200), 510},
        {"four-byte over limit", repeated(QString::fromUtf8("\xF0\x9F\x98\x80"), 200), 508},
    };
    for (const Case &c : cases) {
        char field[TT_STRLEN];
        // Filling the field with non-zero bytes makes sure that the terminator found by readBytes
        // was written by copy and was not left over from a zeroed buffer.
        std::memset(field, 0x7F, sizeof field);
        TeamTalkText::copy(c.text, field);
        const QByteArray read = TeamTalkText::readBytes(field);
        EXPECT_EQ(read.size(), c.expectedBytes) << c.name;
        EXPECT_EQ(QString::fromUtf8(read).toUtf8(), read) << c.name;
    }
}

TEST(TextMessageAssemblerTest, KeysNeverCollideAcrossWholeIds)
{
    TextMessageAssembler assembler;
    // Under a packed 64-bit key these senders and recipients would share a key.
    EXPECT_FALSE(assembler.merge(part(1, 0x10000, 5, "first-", true)));
    // This sender differs from the previous one only in bit 16, with the same type and recipient,
    // so a key that loses the upper half of the id would join both texts.
    EXPECT_FALSE(assembler.merge(part(1, 0, 5, "second-", true)));
    EXPECT_FALSE(assembler.merge(part(2, -1, 0, "third-", true)));
    // The three messages are finished while the others are still pending, so each result must hold
    // its own beginning only. A non-final part returns no text; the final one returns the joined
    // text.
    EXPECT_EQ(assembler.merge(part(1, 0x10000, 5, "a", false)), QStringLiteral("first-a"));
    EXPECT_EQ(assembler.merge(part(1, 0, 5, "b", false)), QStringLiteral("second-b"));
    EXPECT_EQ(assembler.merge(part(2, -1, 0, "c", false)), QStringLiteral("third-c"));
    // Completing a message must also release its stored parts, otherwise the count would grow
    // towards the limits.
    EXPECT_EQ(assembler.pendingPartCount(), 0);
}

TEST(TextMessageAssemblerTest, CharacterSplitBetweenPartsSurvives)
{
    const QByteArray euro = QStringLiteral("€").toUtf8();
    TextMessageAssembler assembler;
    // The first part ends after one of the three bytes of "€". Decoding each part on its own would
    // give replacement characters, so the bytes have to be joined first.
    EXPECT_FALSE(assembler.merge(part(2, 3, 0, QByteArray("x") + euro.left(1), true)));
    EXPECT_EQ(assembler.merge(part(2, 3, 0, euro.mid(1), false)), QStringLiteral("x€"));
}

TEST(TextMessageAssemblerTest, PendingPartsAreBoundedPerSenderAndInTotal)
{
    // The first limit counts pending parts per sender, the second counts them across senders.
    TextMessageAssembler perSender({5, 100});
    for (int i = 0; i < 5; ++i)
        perSender.merge(part(2, 9, 0, "p", true));
    EXPECT_EQ(perSender.pendingPartCount(), 5);
    // This part has another type and recipient, yet it counts against the same sender. Exceeding
    // the limit discards everything pending from sender 9, including this part, so the count falls
    // to 0 and not to 5.
    perSender.merge(part(1, 9, 4, "q", true)); // sixth part of the same sender
    EXPECT_EQ(perSender.pendingPartCount(), 0);
    // The sender is not blocked afterwards: a new message starts clean, without the dropped "p"
    // parts in front.
    perSender.merge(part(2, 9, 0, "new-", true));
    EXPECT_EQ(perSender.merge(part(2, 9, 0, "end", false)), QStringLiteral("new-end"));

    TextMessageAssembler total({100, 4});
    total.merge(part(2, 1, 0, "old", true));
    // Senders 2 to 5 add four parts to the one from sender 1. The fifth part exceeds the total of
    // 4, so the oldest message gives way and the newest stays.
    for (qint32 sender = 2; sender <= 5; ++sender)
        total.merge(part(2, sender, 0, "x", true));
    EXPECT_EQ(total.pendingPartCount(), 4);
    // With its beginning gone, the final part is delivered alone as "!" and not as "old!".
    EXPECT_EQ(total.merge(part(2, 1, 0, "!", false)), QStringLiteral("!")) << "the oldest message was dropped";
    EXPECT_EQ(total.merge(part(2, 5, 0, "!", false)), QStringLiteral("x!"));
}

TEST(StatusWordTest, ChangesKeepTheOtherBits)
{
    struct Case
    {
        const char *name;
        quint32 result;
        quint32 expected;
    };
    // A bit outside both the mode and the gender bits, which must pass through each change
    // untouched.
    const quint32 extra = 0x20000;
    const QList<Case> cases = {
        {"question keeps gender", StatusWord::withMode(0x100 | extra, TeamTalkStatusMode::question), 0x102 | extra},
        {"available clears mode", StatusWord::withMode(0x1001, TeamTalkStatusMode::available), 0x1000},
        {"gender while away stays away", StatusWord::withGender(0x101 | extra, TeamTalkGender::neutral), 0x1001 | extra},
        {"gender drops unknown mode", StatusWord::withGender(0x07, TeamTalkGender::female), 0x100},
        {"male clears both bits", StatusWord::withGender(0x1102, TeamTalkGender::male), 0x2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(StatusWord::mode(0x1102), TeamTalkStatusMode::question);
    // A mode value that is not known reads as available. Likewise, withGender above turns 0x07
    // into plain 0x100 instead of carrying the unknown mode along.
    EXPECT_EQ(StatusWord::mode(0x05), TeamTalkStatusMode::available);
    // With both gender bits set, neutral (0x1000) wins over female (0x100).
    EXPECT_EQ(StatusWord::gender(0x1100), TeamTalkGender::neutral);
}

TEST(HistorySuppressionTest, DepthAndGracePeriod)
{
    using namespace std::chrono_literals;
    HistorySuppression suppression(1500ms);
    // Times are passed in explicitly, so the test steps through the grace period without sleeping.
    const auto t0 = HistorySuppression::Clock::now();
    EXPECT_FALSE(suppression.isActive(t0));
    suppression.begin();
    suppression.begin();
    suppression.end(t0);
    EXPECT_TRUE(suppression.isActive(t0 + 10s)) << "an outer run is still going";
    // The last end starts the grace period: 1 s + 1.5 s means active until 2.5 s, hence true at 2
    // s and false at 2.6 s.
    suppression.end(t0 + 1s);
    EXPECT_TRUE(suppression.isActive(t0 + 2s));
    EXPECT_FALSE(suppression.isActive(t0 + 2600ms));
    suppression.end(t0 + 3s); // an unmatched end never goes below zero
    EXPECT_EQ(suppression.depth(), 0);
    suppression.clearGrace();
    EXPECT_FALSE(suppression.isActive(t0 + 3s));
}

TEST(SessionTreeBuilderTest, SortsByNameThenIdAndDropsOrphans)
{
    auto channel = [](qint32 id, qint32 parent, const char *name) {
        Channel c;
        // strcpy and the fields that are not set rely on this zeroed struct; the names used must
        // fit the SDK's fixed-size fields.
        std::memset(&c, 0, sizeof c);
        c.nChannelID = id;
        c.nParentID = parent;
        std::strcpy(c.szName, name);
        return c;
    };
    auto user = [](qint32 id, qint32 channelID, const char *nick, const char *username) {
        User u;
        std::memset(&u, 0, sizeof u);
        u.nUserID = id;
        u.nChannelID = channelID;
        std::strcpy(u.szNickname, nick);
        std::strcpy(u.szUsername, username);
        // Major, minor and patch are packed as 5, 10 and 3 in separate bytes, which the builder
        // must show as "5.10.3".
        u.uVersion = 5u << 16 | 10u << 8 | 3u;
        return u;
    };
    SessionTreeBuilder::Input input;
    input.rootChannelID = 1;
    input.currentChannelID = 3;
    input.ownUserID = 11;
    input.serverName = QStringLiteral("Server");
    input.voiceTransmissionEnabled = true;
    // The root has an empty name and takes the server name instead. "lobby" comes before "Lobby"
    // here, so input order cannot produce the expected order by accident.
    input.channels = {channel(1, 0, ""), channel(2, 1, "b"), channel(3, 1, "A"), channel(5, 1, "lobby"),
                      channel(4, 1, "Lobby"), channel(9, 42, "orphan")};
    input.users = {user(12, 3, "zed", ""), user(11, 3, "", "Amy"), user(13, 0, "nowhere", "")};
    const SessionTreeBuilder::Result result = SessionTreeBuilder::build(input);
    ASSERT_EQ(result.rootChannels.size(), 1);
    const ConnectedServerChannel &root = result.rootChannels[0];
    EXPECT_EQ(root.name, QStringLiteral("Server"));
    QList<qint32> order;
    for (const ConnectedServerChannel &child : root.children)
        order.append(child.id);
    // Sorting ignores case: A, b, then the two lobbies, which tie and fall back to the lower id, 4
    // before 5. A case-sensitive sort would give 3, 4, 2, 5. Channel 9 is absent because its
    // parent 42 does not exist.
    EXPECT_EQ(order, (QList<qint32>{3, 2, 4, 5}));
    const ConnectedServerChannel &a = root.children[0];
    EXPECT_TRUE(a.isCurrentChannel);
    EXPECT_EQ(a.pathComponents, (QList<QString>{QStringLiteral("Server"), QStringLiteral("A")}));
    ASSERT_EQ(a.users.size(), 2);
    // User 11 has no nickname, so the username stands in, and it also sorts ahead of "zed"
    // although it was added later.
    EXPECT_EQ(a.users[0].nickname, QStringLiteral("Amy"));
    EXPECT_TRUE(a.users[0].isCurrentUser);
    EXPECT_TRUE(a.users[0].isTalking) << "own talking follows voice transmission";
    EXPECT_EQ(a.users[0].clientVersion, QStringLiteral("5.10.3"));
    // The root has no users of its own in this input, so the 2 come from channel 3: the count
    // includes the channels below.
    EXPECT_EQ(root.totalUserCount(), 2) << "a user in no channel appears nowhere";
}

TEST(InternalErrorHistoryTest, RecoverableErrorsAreNotReportedAsALostConnection)
{
    struct Case
    {
        qint32 code;
        SessionHistoryEntry::Kind kind;
        QString message;
    };
    // The two known codes bring their own text and ignore the one passed in. An unknown code such
    // as 4242 is treated as a lost connection and keeps the SDK's text.
    const QList<Case> cases = {
        {TT_INTERR_SNDOUTPUT_FAILURE, SessionHistoryEntry::Kind::transmissionBlocked,
         qtTrId("history.internalError.outputFailure")},
        {TT_INTERR_QUEUE_OVERFLOW, SessionHistoryEntry::Kind::transmissionBlocked,
         qtTrId("history.internalError.queueOverflow")},
        {4242, SessionHistoryEntry::Kind::connectionLost, QStringLiteral("sdk text")},
    };
    for (const Case &c : cases) {
        const InternalErrorHistory::Entry entry = InternalErrorHistory::describe(c.code, QStringLiteral("sdk text"));
        EXPECT_EQ(entry.kind, c.kind) << c.code;
        EXPECT_EQ(entry.message, c.message) << c.code;
        // This holds for the unknown code too: its kind is connectionLost, but the message must
        // still be the specific text and not the general one.
        EXPECT_NE(entry.message, qtTrId("connectedServer.disconnect.connectionLost")) << c.code;
    }
}

TEST(SystemIdleTimeTest, WithoutAScreenSaverServiceTheUserIsNotIdle)
{
    // The test environment's private session bus has no screen saver.
    EXPECT_EQ(SystemIdleTime::seconds(), 0.0);
}
