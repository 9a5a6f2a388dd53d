#include "settings/SavedServerDraft.h"
#include "model/SavedServerRecord.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The empty username and the unset channel matter to the link tests: they leave only the two ports
// and the encryption flag in the query. The identifier is fixed, so that its written form can be
// compared.
SavedServerRecord sampleRecord()
{
    SavedServerRecord record;
    record.id = QUuid::fromString(QStringLiteral("8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5f"));
    record.name = QStringLiteral("Home");
    record.host = QStringLiteral("tt.example.org");
    record.tcpPort = 10333;
    record.udpPort = 10333;
    record.encrypted = false;
    record.nickname = QStringLiteral("Nick");
    record.username = QString();
    return record;
}

// A draft that passes isValid(). Tests change single fields of it, so that a refusal can be traced
// to the field they changed.
SavedServerDraft validDraft()
{
    SavedServerDraft draft;
    draft.name = QStringLiteral("Server");
    draft.host = QStringLiteral("example.org");
    draft.tcpPort = QStringLiteral("10333");
    draft.udpPort = QStringLiteral("10333");
    return draft;
}

} // namespace

TEST(SavedServerDraft, ParsePortAcceptsOnlyWholeDecimalNumbersInRange)
{
    // Accepted are 1 to 65535 in ASCII digits, with an optional plus sign and leading zeros.
    // Spaces, a minus sign, exponents, hex and digits of other scripts are refused. The large
    // numbers are picked for wrapping: 18446744073709551617 is 2^64 + 1 and would become 1, and
    // 4294967376 is 2^32 + 80 and would become 80.
    const struct {
        const char *text;
        std::optional<int> port;
    } cases[] = {
        {"10333", 10333}, {"+80", 80}, {"65535", 65535}, {"1", 1}, {"00080", 80},
        {"65536", std::nullopt}, {"0", std::nullopt}, {"-1", std::nullopt}, {"-0", std::nullopt},
        {" 80", std::nullopt}, {"80 ", std::nullopt}, {"1e3", std::nullopt}, {"0x50", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"--5", std::nullopt}, {"٣٣", std::nullopt},
        // Beyond 64 bits must not wrap into range.
        {"18446744073709551617", std::nullopt}, {"99999999999999999999999", std::nullopt},
        {"4294967376", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SavedServerDraft::parsePort(QString::fromUtf8(c.text)), c.port) << c.text;
}

TEST(SavedServerDraft, ValidityAndRecordFollowThePortRule)
{
    SavedServerDraft draft = validDraft();
    // One above the largest port: both isValid() and makeRecord() must refuse it.
    draft.udpPort = QStringLiteral("65536");
    EXPECT_FALSE(draft.isValid());
    EXPECT_FALSE(draft.makeRecord(QUuid::createUuid()).has_value());
    draft.udpPort = QStringLiteral("65535");
    EXPECT_TRUE(draft.isValid());
    ASSERT_TRUE(draft.makeRecord(QUuid::createUuid()).has_value());

    // isValid() is stricter than makeRecord(): a blank name makes the draft invalid, but a record
    // is still made, with the name trimmed to nothing. A caller that needs a name has to ask
    // isValid() first.
    SavedServerDraft blankName = validDraft();
    blankName.name = QStringLiteral("   ");
    EXPECT_FALSE(blankName.isValid());
    const auto record = blankName.makeRecord(QUuid::createUuid());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->name, QString());

    SavedServerDraft blankHost = validDraft();
    blankHost.host = QStringLiteral("\n\t");
    EXPECT_FALSE(blankHost.isValid());
}

TEST(SavedServerDraft, MakeRecordTrimsTextsKeepsChannelPasswordAndDropsPassword)
{
    SavedServerDraft draft = validDraft();
    draft.name = QStringLiteral("  My server\n");
    draft.host = QStringLiteral(" host.example \n");
    draft.nickname = QStringLiteral(" nick ");
    draft.username = QStringLiteral("\tuser ");
    draft.initialChannelPath = QStringLiteral(" /Lobby/ ");
    draft.password = QStringLiteral("secret");
    // The outer spaces must survive, because a space can be a real part of a password. The other
    // texts are trimmed.
    draft.initialChannelPassword = QStringLiteral("  chan pw  ");
    draft.encrypted = true;
    // The plus sign is accepted by the port rule and disappears in the number.
    draft.tcpPort = QStringLiteral("+2000");
    draft.udpPort = QStringLiteral("2001");
    const QUuid id = QUuid::createUuid();
    const auto record = draft.makeRecord(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->id, id);
    EXPECT_EQ(record->name, QStringLiteral("My server"));
    EXPECT_EQ(record->host, QStringLiteral("host.example"));
    EXPECT_EQ(record->nickname, QStringLiteral("nick"));
    EXPECT_EQ(record->username, QStringLiteral("user"));
    EXPECT_EQ(record->initialChannelPath, QStringLiteral("/Lobby/"));
    EXPECT_EQ(record->initialChannelPassword, QStringLiteral("  chan pw  "));
    EXPECT_EQ(record->tcpPort, 2000);
    EXPECT_EQ(record->udpPort, 2001);
    EXPECT_TRUE(record->encrypted);
    // Searching the whole text finds the password under whatever key it might be written.
    const QByteArray json = QJsonDocument(record->toJson()).toJson();
    EXPECT_FALSE(json.contains("secret"));
}

TEST(SavedServerDraft, InitFromRecordTakesTheGivenOrTheRecordsChannelPassword)
{
    SavedServerRecord record = sampleRecord();
    record.initialChannelPassword = QStringLiteral("fromRecord");
    record.tcpPort = 2000;
    record.udpPort = 2001;

    // Without a third argument the draft takes the channel password from the record.
    const SavedServerDraft withoutChannel(record, QStringLiteral("pw"));
    EXPECT_EQ(withoutChannel.initialChannelPassword, QStringLiteral("fromRecord"));
    EXPECT_EQ(withoutChannel.password, QStringLiteral("pw"));
    EXPECT_EQ(withoutChannel.tcpPort, QStringLiteral("2000"));
    EXPECT_EQ(withoutChannel.udpPort, QStringLiteral("2001"));
    EXPECT_EQ(withoutChannel.name, record.name);

    // An empty string that is passed explicitly still counts as given and replaces the record's
    // password, so it must not be treated like a missing argument.
    const SavedServerDraft withEmpty(record, QStringLiteral("pw"), QString());
    EXPECT_EQ(withEmpty.initialChannelPassword, QString());

    // Draft and record convert both ways without loss here, as the ports are valid and the texts
    // have no outer spaces to trim. An empty optional would compare as unequal.
    EXPECT_EQ(withoutChannel.makeRecord(record.id), record);
}

TEST(SavedServerRecord, JsonRoundTripNeverWritesTheChannelPassword)
{
    SavedServerRecord record = sampleRecord();
    record.initialChannelPath = QStringLiteral("/a/b");
    record.initialChannelPassword = QStringLiteral("chanSecret");
    const QJsonObject json = record.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("initialChannelPassword")));
    // The identifier was given in lower case and is written in upper case without braces.
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(),
              QStringLiteral("8D4F2C2E-1B7A-4C55-9E0F-0A1B2C3D4E5F"));
    // The eight required keys and initialChannelPath. A new key in the JSON has to be counted
    // here.
    EXPECT_EQ(json.keys().size(), 9);

    auto back = SavedServerRecord::fromJson(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->initialChannelPassword, QString());
    // The one value that the JSON leaves out is put back by hand, so that the comparison covers
    // all the others.
    back->initialChannelPassword = record.initialChannelPassword;
    EXPECT_EQ(*back, record);

    // The channel password is never written, but it is still read when stored JSON contains it.
    QJsonObject legacy = json;
    legacy.insert(QStringLiteral("initialChannelPassword"), QStringLiteral("old"));
    EXPECT_EQ(SavedServerRecord::fromJson(legacy)->initialChannelPassword, QStringLiteral("old"));
}

TEST(SavedServerRecord, ReadingIsStrictForRequiredKeysAndLenientForOptionalOnes)
{
    const QByteArray base = R"({"id":"8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5f","name":"n","host":"h",
        "tcpPort":10333,"udpPort":70000,"encrypted":true,"nickname":"k","username":"u"})";
    // The smallest complete input: all the required keys and none of the optional ones. The cases
    // below each start from a copy of it.
    const QJsonObject valid = QJsonDocument::fromJson(base).object();
    const auto record = SavedServerRecord::fromJson(valid);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->initialChannelPath, QString());
    EXPECT_EQ(record->udpPort, 70000); // taken as stored

    // For the optional keys null means the same as absent; for a required key such as host it is
    // an error, as the table below shows.
    QJsonObject nulls = valid;
    nulls.insert(QStringLiteral("initialChannelPath"), QJsonValue::Null);
    nulls.insert(QStringLiteral("initialChannelPassword"), QJsonValue::Null);
    EXPECT_TRUE(SavedServerRecord::fromJson(nulls).has_value());

    // Any canonical UUID text is an identifier, the nil one and upper case included.
    for (const char *id : {"00000000-0000-0000-0000-000000000000", "8D4F2C2E-1B7A-4C55-9E0F-0A1B2C3D4E5F"}) {
        QJsonObject other = valid;
        other.insert(QStringLiteral("id"), QLatin1String(id));
        const auto read = SavedServerRecord::fromJson(other);
        ASSERT_TRUE(read.has_value()) << id;
        // Both spellings are written back in upper case, so the expected text is converted too.
        EXPECT_EQ(read->toJson().value(QStringLiteral("id")).toString(), QString::fromLatin1(id).toUpper());
    }

    // Each row spoils one key of the valid object. The identifier without hyphens has 36
    // characters, the same as the canonical form, so checking the length alone would let it
    // through. The braced form is a common way to write a UUID but is refused here. Numbers must
    // be whole and must not be cut to 32 bits: 4294967296 + 80 would otherwise read as port 80.
    const struct {
        const char *key;
        QJsonValue value; // Undefined removes the key
    } broken[] = {
        {"nickname", QJsonValue(QJsonValue::Undefined)},
        {"id", QJsonValue(QJsonValue::Undefined)},
        {"id", QStringLiteral("not-a-uuid")},
        {"id", QStringLiteral("{8d4f2c2e-1b7a-4c55-9e0f-0a1b2c3d4e5f}")},
        {"id", QStringLiteral("8d4f2c2e1b7a4c559e0f0a1b2c3d4e5f0000")},
        {"name", 5},
        {"host", QJsonValue::Null},
        {"tcpPort", QStringLiteral("10333")},
        {"tcpPort", 10333.5},
        {"udpPort", 4294967296.0 + 80}, // would wrap to 80
        {"encrypted", 1},
        {"username", true},
        {"initialChannelPath", 3},
    };
    for (const auto &c : broken) {
        QJsonObject object = valid;
        // An undefined value stands for a missing key, which is a different case from a key that
        // holds null.
        if (c.value.isUndefined())
            object.remove(QLatin1String(c.key));
        else
            object.insert(QLatin1String(c.key), c.value);
        // Declared inside the loop, so a message left by an earlier row cannot satisfy the check.
        QString error;
        EXPECT_FALSE(SavedServerRecord::fromJson(object, &error).has_value()) << c.key;
        EXPECT_FALSE(error.isEmpty()) << c.key;
    }
}

TEST(SavedServerRecord, LinkOfAPlainRecordHasOnlyPortsAndEncryption)
{
    const SavedServerRecord record = sampleRecord();
    // The nickname is set in the sample but does not appear in the link.
    EXPECT_EQ(record.generateLink(),
              QStringLiteral("tt://tt.example.org?tcpport=10333&udpport=10333&encrypted=false"));
    // Empty arguments add no query items, so they give the same link as leaving them out.
    EXPECT_EQ(record.generateLink(QString(), QString(), QString()), record.generateLink());
}

TEST(SavedServerRecord, LinkEncodesValuesSoTheyRoundTrip)
{
    SavedServerRecord record = sampleRecord();
    record.encrypted = true;
    record.username = QStringLiteral("a&b=c");
    // Holds the characters that would split a query or end it if they were written as they are: &
    // and = separate items, and # starts the fragment.
    const QString password = QStringLiteral("p&w=1+2#frag?x%y /;");
    const QString channel = QStringLiteral("/Café Lounge/sub&x=1/");
    const QString channelPassword = QStringLiteral("#?+&=");
    const QString link = record.generateLink(password, channel, channelPassword);

    // Space becomes %20, é becomes its two UTF-8 bytes, and & and = are encoded, while the slashes
    // stay readable.
    EXPECT_TRUE(link.contains(QStringLiteral("&channel=/Caf%C3%A9%20Lounge/sub%26x%3D1/")));
    // A bare # would turn the rest of the link into a fragment and lose the items after it.
    EXPECT_FALSE(link.contains(QLatin1Char('#')));

    // Strict mode refuses a malformed link, where the default mode would try to repair it and
    // could hide a missing escape.
    const QUrl url(link, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << link.toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("tt"));
    EXPECT_EQ(url.host(), QStringLiteral("tt.example.org"));
    const QUrlQuery query(url);
    const auto value = [&](const char *name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    // Three fixed items, the username and the three values passed in. An unescaped & inside a
    // value would raise the number.
    EXPECT_EQ(query.queryItems().size(), 7);
    EXPECT_EQ(value("tcpport"), QStringLiteral("10333"));
    EXPECT_EQ(value("encrypted"), QStringLiteral("true"));
    EXPECT_EQ(value("username"), record.username);
    EXPECT_EQ(value("password"), password);
    EXPECT_EQ(value("channel"), channel);
    EXPECT_EQ(value("chanpasswd"), channelPassword);
}

TEST(SavedServerRecord, LinkHostIsValidatedAndReadsBackAsTheSameHost)
{
    // IPv6 addresses gain brackets, because their colons would otherwise be read as the start of a
    // port; brackets around an IPv4 address are refused. Upper case stays in the link but reads
    // back in lower case, and bücher.example reads back in its ASCII form. One dot at the end is
    // allowed, empty labels are not.
    const struct {
        const char *host;
        const char *linkHost; // how the link writes it; null: not valid, encoded whole
        const char *readBack; // the host a link reader sees; null: no valid host
    } cases[] = {
        {"tt.example.org", "tt.example.org", "tt.example.org"},
        {"Tt.Example.ORG", "Tt.Example.ORG", "tt.example.org"},
        {"192.168.1.20", "192.168.1.20", "192.168.1.20"},
        {"::1", "[::1]", "::1"},
        {"2001:db8::7", "[2001:db8::7]", "2001:db8::7"},
        {"[fe80::1]", "[fe80::1]", "fe80::1"},
        {"::ffff:192.0.2.1", "[::ffff:192.0.2.1]", "::ffff:192.0.2.1"},
        {"bücher.example", "bücher.example", "xn--bcher-kva.example"},
        {"my_host-1", "my_host-1", "my_host-1"},
        {"example.org.", "example.org.", "example.org."},
        // Not hosts a link can carry: none may read back as some other server.
        {"192.0.2.1:80", nullptr, nullptr},
        {"example.org:10333", nullptr, nullptr},
        {"example.org/path", nullptr, nullptr},
        {"fe80::1%eth0", nullptr, nullptr},
        {"1::2::3", nullptr, nullptr},
        {"[192.0.2.1]", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"evil.org?password=x", nullptr, nullptr},
        {"a b", nullptr, nullptr},
        {"host#frag", nullptr, nullptr},
        {"user@host", nullptr, nullptr},
        {".dot", nullptr, nullptr},
        {"a..b", nullptr, nullptr},
        {"ve..", nullptr, nullptr},
        {"example.org..", nullptr, nullptr},
        {"ve.-", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        const QString host = QString::fromUtf8(c.host);
        // The validator and the table must agree in both directions: a host is valid exactly when
        // the row says how the link writes it.
        EXPECT_EQ(SavedServerRecord::isValidHost(host), c.linkHost != nullptr);
        SavedServerRecord record = sampleRecord();
        record.host = host;
        const QString link = record.generateLink(QStringLiteral("pw"));
        if (c.linkHost) {
            // The question mark belongs to the expected start, so nothing may stand between the
            // host and the query.
            EXPECT_TRUE(link.startsWith(QStringLiteral("tt://") + QString::fromUtf8(c.linkHost) + QLatin1Char('?')))
                << link.toStdString();
        }
        // Parsed in the default tolerant mode, so that even a reader that repairs links must not
        // find some other host.
        const QUrl url(link);
        if (c.readBack) {
            ASSERT_TRUE(url.isValid()) << link.toStdString();
            EXPECT_EQ(url.host(), QString::fromUtf8(c.readBack));
            // -1 is QUrl's value for no port: no part of the host may be taken for one.
            EXPECT_EQ(url.port(), -1);
            EXPECT_EQ(url.path(), QString());
        } else {
            // A host that is not valid must leave the link unreadable or without a host. Written
            // unescaped, evil.org?password=x would lead to evil.org.
            EXPECT_TRUE(!url.isValid() || url.host().isEmpty()) << link.toStdString();
        }
        // Whatever the host, the query is exactly what was written.
        const QUrlQuery query(link.section(QLatin1Char('?'), 1));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("password")), QStringLiteral("pw"));
        // The two ports, the encryption flag and the password; the host must not have added an
        // item of its own.
        EXPECT_EQ(query.queryItems().size(), 4);
    }
}
