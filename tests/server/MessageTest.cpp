/*
 * Drives Message from both sides: building and serializing lines, and parsing text back. One group
 * of tests pins the exact bytes that serialize() gives and the equality of a message with its
 * re-parsed line. The other feeds hand-written lines to parse(), which returns an empty result for
 * a bad line and reports why through optional out-parameters.
 */
#include "protocol/Message.h"

#include <gtest/gtest.h>

using protocol::Message;

TEST(MessageTest, SerializesFieldsInOrder)
{
    Message m("login");
    m.setInteger("id", 7).setString("nickname", "Ann").setIntegers("ops", {1, -2, 3}).setBoolean("more", true);
    EXPECT_EQ(m.serialize(), QByteArray("login id=7 nickname=\"Ann\" ops=[1,-2,3] more=1\n"));
}

TEST(MessageTest, SettingAKeyAgainReplacesItInPlace)
{
    Message m("x");
    // The second "a" changes both value and type, from integer to string, yet keeps the first
    // position instead of moving behind "b".
    m.setInteger("a", 1).setInteger("b", 2).setString("a", "z");
    EXPECT_EQ(m.serialize(), QByteArray("x a=\"z\" b=2\n"));
}

TEST(MessageTest, RoundTripsEscapesUnicodeAndExtremes)
{
    Message m("textMessage");
    m.setString("message", QString::fromUtf8("quote\" back\\ nl\n cr\r tab\t é 日本 =x [1] \x01"))
        .setString("empty", "")
        .setInteger("min", std::numeric_limits<qint64>::min())
        .setInteger("max", std::numeric_limits<qint64>::max())
        .setIntegers("none", {});
    const QByteArray line = m.serialize();
    ASSERT_TRUE(line.endsWith('\n'));
    // The value holds a raw line feed, so a count of one shows it was escaped: the only real line
    // feed is the terminator that ends the message.
    EXPECT_EQ(line.count('\n'), 1);
    QString error;
    // parse() is given the line without its terminator, hence the chopped byte.
    const auto parsed = Message::parse(QByteArrayView(line).chopped(1), &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(*parsed, m);
}

TEST(MessageTest, GettersFallBackToDefaultsForMissingOrMistypedKeys)
{
    const auto m = Message::parse("ok id=3 text=\"5\" list=[4]");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->integer("id"), 3);
    // A quoted "5" is text, not a number, so the caller's default of -1 comes back without any
    // conversion.
    EXPECT_EQ(m->integer("text", -1), -1);
    EXPECT_EQ(m->integer("missing", 9), 9);
    EXPECT_EQ(m->string("id", "d"), "d");
    EXPECT_EQ(m->integers("list"), QList<qint64>{4});
    EXPECT_TRUE(m->integers("id").isEmpty());
    EXPECT_FALSE(m->has("missing"));
}

TEST(MessageTest, AcceptsExtraSpacesAndBareNames)
{
    const auto m = Message::parse("ping  id=1   x=\"a b\"  ");
    // Spaces may repeat between fields and trail at the end, but not lead: " ping" is among the
    // refused lines below.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->string("x"), "a b");
    ASSERT_TRUE(Message::parse("logout"));
    EXPECT_TRUE(Message::parse("logout")->fields().isEmpty());
}

TEST(MessageTest, RejectsMalformedLines)
{
    const char *cases[] = {
        "",
        " ping",
        "Ping id=1",
        "1ping",
        "pi-ng",
        "ping id",
        "ping id=",
        "ping id=abc",
        "ping id=1x",
        "ping id=--1",
        "ping id=99999999999999999999",
        "ping Id=1",
        "ping id=1 id=2",
        "ping id=1=2",
        "ping s=\"unterminated",
        "ping s=\"bad \\q escape\"",
        "ping s=\"trailing backslash\\",
        "ping s=\"a\"b",
        "ping l=[1,,2]",
        "ping l=[1,2",
        "ping l=[a]",
        "ping l=[1 ,2]",
        "ping l=[1]x",
    };
    for (const char *line : cases) {
        QString error;
        EXPECT_FALSE(Message::parse(line, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

TEST(MessageTest, CapsTheFieldsOfALineAndFindsRepeatsAmongMany)
{
    // lineWith(2) gives "ping k0=1 k1=1"; the optional last part is appended as is, so it must
    // bring its own leading space.
    const auto lineWith = [](int fields, const QByteArray &last = {}) {
        QByteArray line = "ping";
        for (int i = 0; i < fields; ++i)
            line += " k" + QByteArray::number(i) + "=1";
        return line + last;
    };
    ASSERT_TRUE(Message::parse(lineWith(Message::kMaxFields)));
    EXPECT_EQ(Message::parse(lineWith(Message::kMaxFields))->fields().size(), Message::kMaxFields);

    Message::ParseError kind = Message::ParseError::None;
    EXPECT_FALSE(Message::parse(lineWith(Message::kMaxFields + 1), nullptr, &kind));
    EXPECT_EQ(kind, Message::ParseError::TooManyFields);
    // A 64 KiB line of short keys, as a flood would send it.
    EXPECT_FALSE(Message::parse(lineWith(11000), nullptr, &kind));
    EXPECT_EQ(kind, Message::ParseError::TooManyFields);

    // k3 is already the fourth of the 200 fields, so the 201st repeats it. The expected kind is
    // Malformed, which tells a repeat apart from an excess of fields.
    EXPECT_FALSE(Message::parse(lineWith(200, " k3=2"), nullptr, &kind));
    EXPECT_EQ(kind, Message::ParseError::Malformed);
}

TEST(MessageTest, MarksTextThatIsNotUtf8)
{
    const auto good = Message::parse("nick nickname=\"Zo\xc3\xab \xe2\x82\xac\"");
    ASSERT_TRUE(good);
    EXPECT_FALSE(good->hasInvalidText());
    EXPECT_EQ(good->string("nickname"), QString::fromUtf8("Zo\xc3\xab \xe2\x82\xac"));
    // In turn: a byte that UTF-8 never uses, an overlong form, an encoded surrogate and a
    // three-byte sequence cut after two. Each line still parses; only the flag reports the bad
    // text.
    for (const char *line : {"nick nickname=\"a\xff\"", "nick nickname=\"\xc0\xaf\"", "nick nickname=\"\xed\xa0\x80\"",
                             "nick nickname=\"cut \xe2\x82\""}) {
        const auto bad = Message::parse(line);
        ASSERT_TRUE(bad) << line;
        EXPECT_TRUE(bad->hasInvalidText()) << line;
    }
}
