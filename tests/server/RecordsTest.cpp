/*
 * Sends protocol records through their full text form and back, and compares the result with the
 * original. throughWire() does the trip for each record type: toMessage(), serialize(), parse(),
 * readFrom(). The remaining tests cover what a plain round trip does not show: absent and unknown
 * keys, an omitted password and codec parameters read under another codec's name.
 */
#include "protocol/BanRecord.h"
#include "protocol/ChannelRecord.h"
#include "protocol/FileTransferRecord.h"
#include "protocol/Protocol.h"
#include "protocol/RemoteFileRecord.h"
#include "protocol/ServerPropertiesRecord.h"
#include "protocol/ServerStatisticsRecord.h"
#include "protocol/TextMessageRecord.h"
#include "protocol/UserAccountRecord.h"
#include "protocol/UserRecord.h"
#include "protocol/UserStatisticsRecord.h"

#include <gtest/gtest.h>

using namespace protocol;

namespace {
// Through the wire text, not just the Message, so that escapes count too.
template <typename Record>
Record throughWire(const Record &record)
{
    const QByteArray line = record.toMessage("row").serialize();
    const auto parsed = Message::parse(QByteArrayView(line).chopped(1));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a record.
    EXPECT_TRUE(parsed) << line.constData();
    // After a failed parse a default record is returned, so the optional is never dereferenced
    // while empty.
    return parsed ? Record::readFrom(*parsed) : Record{};
}
} // namespace

TEST(RecordsTest, EveryRecordRoundTrips)
{
    // The quotes and the line feed force escaping.
    UserRecord user{5, "ann", "Ann \"A\"", 2, 0x1101, "busy\nnow", 2, "127.0.0.1", "Quillmere", 0x050A03, 0x157};
    EXPECT_EQ(throughWire(user), user);

    ChannelRecord channel{3, 1, "/Lobby/", "Lobby", "Topic", "pw", true, "op", 10, 0x41,
                          AudioCodec::opus(48000, 2, 2048, 64000), {5, 9}};
    EXPECT_EQ(throughWire(channel), channel);

    // 600 characters of two UTF-8 bytes each make 1200 bytes; the record must carry them uncut, as
    // it is not the place where text limits apply.
    TextMessageRecord text{MessageType::Channel, 5, "ann", 0, 3, QString(600, QChar(0xe9)), true};
    EXPECT_EQ(throughWire(text), text);

    // 1ll << 40 is 1099511627776, which would be lost if the size passed through 32 bits anywhere.
    RemoteFileRecord file{3, 8, "a b.txt", 1ll << 40, "ann"};
    EXPECT_EQ(throughWire(file), file);

    FileTransferRecord transfer{4, TransferStatus::Active, 3, 8, "a.txt", 100, 50, true};
    EXPECT_EQ(throughWire(transfer), transfer);

    UserAccountRecord account{"bob", "secret", UserType::Admin, UserRight::AllRights, "n", "/Lobby/", 1, 2, 3, "2026"};
    EXPECT_EQ(throughWire(account), account);

    BanRecord ban{"10.0.0.1", "/Lobby/", "2026-01-01 10:00", "Bob", "bob", BanType::IpAddress, "admin"};
    EXPECT_EQ(throughWire(ban), ban);

    ServerPropertiesRecord props{"Srv", "Hi 3", "Hi %users%", 100, 5, 3, 1, 2, 3, 4, 5, true, 10333, 10333, 60, 0, "0.1", 1};
    EXPECT_EQ(throughWire(props), props);

    // Seventeen different values, so two counters swapped between writing and reading would show.
    ServerStatisticsRecord stats{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(throughWire(stats), stats);

    UserStatisticsRecord userStats{5, 100, 3};
    EXPECT_EQ(throughWire(userStats), userStats);
}

TEST(RecordsTest, MissingKeysTakeDefaults)
{
    // futureKey belongs to no known field and must be ignored, so that a peer may add keys without
    // breaking this reader.
    const auto m = Message::parse("userLoggedIn userId=4 futureKey=\"x\"");
    ASSERT_TRUE(m);
    UserRecord expected;
    expected.userId = 4;
    EXPECT_EQ(UserRecord::readFrom(*m), expected);
}

TEST(RecordsTest, AccountWithoutPasswordCarriesNoPasswordKey)
{
    UserAccountRecord account;
    account.username = "bob";
    EXPECT_FALSE(account.toMessage("accountRow").has("password"));
}

TEST(RecordsTest, CodecParamsOfAnotherCodecAreKept)
{
    AudioCodec speex{Codec::Speex, {2, 8, 20, 1}};
    EXPECT_EQ(speex.param(AudioCodec::SpeexTxInterval), 20);
    // Asking a Speex codec for an Opus parameter yields 0 instead of one of the Speex values.
    EXPECT_EQ(speex.param(AudioCodec::OpusFrameSize), 0);
    ChannelRecord channel;
    channel.audioCodec = speex;
    EXPECT_EQ(throughWire(channel).audioCodec, speex);
}
