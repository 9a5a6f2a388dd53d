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
    EXPECT_EQ(line.count('\n'), 1);
    QString error;
    const auto parsed = Message::parse(QByteArrayView(line).chopped(1), &error);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_EQ(*parsed, m);
}

TEST(MessageTest, GettersFallBackToDefaultsForMissingOrMistypedKeys)
{
    const auto m = Message::parse("ok id=3 text=\"5\" list=[4]");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->integer("id"), 3);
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
