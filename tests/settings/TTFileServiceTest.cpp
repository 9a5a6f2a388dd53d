/*
 * Tests how TTFileService reads and writes XML server files. Reading cases wrap a fragment in a
 * document, parse it and compare the payload or the error. Writing cases generate contents from a
 * record and some loose values, then read them back. The reader replaces odd ports and flags with
 * defaults, but refuses a document for its structure, version, size or missing host details. The
 * writer is held to the same limits: what it produces must read back equal, and what would not is
 * refused with the field at fault.
 */
#include "ServersTestSupport.h"
#include "settings/TTFileService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using Error = TTFileService::TTFileError::Case;

namespace {

// The attributes are appended directly after the root's name, so a value must begin with a space.
// An empty value gives a root with no version attribute at all, which is a different case from an
// empty version. The XML declaration and its line break take 39 bytes, a number that a test below
// relies on.
QByteArray hostDocument(const QByteArray &hostBody, const QByteArray &rootAttributes = R"( version="5.0")")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<teamtalk" + rootAttributes + "><host>" + hostBody
        + "</host></teamtalk>";
}

// The least a host must contain to be accepted; the cases add to it what they are about.
const QByteArray nameAndAddress = "<name>Srv</name><address>tt.example.org</address>";

// Every element name in document order, with the root's version attribute first.
QStringList elementNames(const QByteArray &document)
{
    QStringList names;
    QXmlStreamReader reader(document);
    // The loop also ends at a parse error, so a broken document gives a shortened list and fails
    // the comparison.
    while (reader.readNext() != QXmlStreamReader::EndDocument && !reader.hasError()) {
        if (!reader.isStartElement())
            continue;
        // The list is empty only at the first start element, which is the root, so the version is
        // added once and from the right element.
        if (names.isEmpty())
            names << QStringLiteral("version=") + reader.attributes().value(QStringLiteral("version")).toString();
        names << reader.name().toString();
    }
    return names;
}

// The bytes are passed in directly. The URL goes along as the document's origin, and no such file
// has to exist.
TTFileService::LoadResult parse(const QByteArray &document)
{
    return TTFileService().parse(document, QUrl::fromLocalFile(QStringLiteral("/tmp/x.tt")));
}

} // namespace

TEST(TTFileService, VersionComparison)
{
    // Parts are compared as numbers from the left, and missing or empty ones count as zero. So "5"
    // equals "5.0" and "5..0" passes, while "4.99.1" fails at its first part, whatever follows.
    // Text without any number is refused, not taken for the oldest or the newest version.
    const struct {
        const char *version;
        bool accepted;
    } cases[] = {
        {"5.0", true}, {"5", true}, {"5.0.1", true}, {"5.1", true}, {"6", true}, {"5..0", true},
        {"4.9", false}, {"", false}, {"x.y", false}, {"4.99.1", false}, {"5.0.0.0", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TTFileService::versionSameOrLater(QLatin1String(c.version), QStringLiteral("5.0")), c.accepted)
            << c.version;
}

TEST(TTFileService, ReadingRejectsWhatIsNotAServerFile)
{
    // The rows follow the document from the outside in. Text that is not complete XML, or whose
    // root differs even in letter case, has an invalid format. A version that is present but empty
    // is incompatible, although a root without the attribute is accepted elsewhere. A host needs
    // both name and address, and an address of white space counts as missing. An entity that XML
    // does not predefine makes the document invalid whether or not it is declared.
    const struct {
        const char *label;
        QByteArray document;
        Error error;
    } cases[] = {
        {"not xml", "hello", Error::invalidFormat},
        {"empty", "", Error::invalidFormat},
        {"truncated", "<teamtalk version=\"5.0\"><host>", Error::invalidFormat},
        {"root case", "<TeamTalk version=\"5.0\"><host>" + nameAndAddress + "</host></TeamTalk>",
         Error::invalidFormat},
        {"empty version", hostDocument(nameAndAddress, R"( version="")"), Error::incompatibleVersion},
        {"old version", hostDocument(nameAndAddress, R"( version="4.9")"), Error::incompatibleVersion},
        {"no host", "<teamtalk version=\"5.0\"/>", Error::missingHostInformation},
        {"no name", hostDocument("<address>tt.example.org</address>"), Error::missingHostInformation},
        {"blank address", hostDocument("<name>Srv</name><address> \n </address>"), Error::missingHostInformation},
        // Entities declared in a DTD are never expanded: neither files nor exponential growth.
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE teamtalk [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<teamtalk version=\"5.0\"><host><name>&x;</name><address>a</address></host></teamtalk>",
         Error::invalidFormat},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE teamtalk [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
         "<teamtalk version=\"5.0\"><host><name>&b;</name><address>a</address></host></teamtalk>",
         Error::invalidFormat},
        {"undeclared entity", hostDocument("<name>&x;</name><address>a</address>"), Error::invalidFormat},
    };
    for (const auto &c : cases) {
        const auto result = parse(c.document);
        // Payload and error exclude each other, so both sides are checked: a refused document must
        // not hand over a half-filled payload.
        EXPECT_FALSE(result.payload.has_value()) << c.label;
        ASSERT_TRUE(result.error.has_value()) << c.label;
        EXPECT_EQ(result.error->errorCase(), c.error) << c.label;
    }
}

TEST(TTFileService, ReadingHostValuesIsLenient)
{
    // A bad port never fails the document; it is replaced. A missing UDP port takes the TCP port,
    // here 20000. A sign and surrounding space are accepted, letters and exponents are not.
    // 4294967376 is 2^32 + 80 and would turn into port 80 if cut to 32 bits, just as -65535 would
    // turn into 1 in 16 bits. The ports are judged separately: 443 stays although the TCP port
    // beside it falls back. For encryption "Yes" and "1" count as true, and "on" does not.
    const struct {
        const char *label;
        QByteArray body;
        QByteArray rootAttributes;
        int tcp;
        int udp;
        bool encrypted;
    } cases[] = {
        {"defaults", "", "", 10333, 10333, false},
        {"udp follows tcp", "<tcpport>20000</tcpport><encrypted> Yes\n</encrypted>", "", 20000, 20000, true},
        {"letters", "<tcpport>abc</tcpport><udpport>1e3</udpport><encrypted>on</encrypted>", "", 10333, 10333, false},
        {"signed", "<tcpport>+2000</tcpport><udpport> 2001 </udpport><encrypted>1</encrypted>", "", 2000, 2001, true},
        {"out of range", "<tcpport>70000</tcpport><udpport>0</udpport>", "", 10333, 10333, false},
        {"would wrap", "<tcpport>4294967376</tcpport><udpport>-65535</udpport>", "", 10333, 10333, false},
        {"beyond 64 bits", "<tcpport>99999999999999999999</tcpport><udpport>443</udpport>", "", 10333, 443, false},
        {"later version", "<tcpport>1</tcpport>", " version=\"5.1\"", 1, 1, false},
    };
    for (const auto &c : cases) {
        const auto result = parse(hostDocument(nameAndAddress + c.body, c.rootAttributes));
        ASSERT_TRUE(result.payload.has_value()) << c.label;
        EXPECT_EQ(result.payload->tcpPort, c.tcp) << c.label;
        EXPECT_EQ(result.payload->udpPort, c.udp) << c.label;
        EXPECT_EQ(result.payload->encrypted, c.encrypted) << c.label;
    }
    // A missing attribute is reported as 5.0, but one that is present is kept exactly as written,
    // trailing space included, even though the comparison accepts it.
    EXPECT_EQ(parse(hostDocument(nameAndAddress, "")).payload->version, QStringLiteral("5.0"));
    EXPECT_EQ(parse(hostDocument(nameAndAddress, " version=\"5.1 \"")).payload->version, QStringLiteral("5.1 "));

    // The first 39 bytes are the document's own XML declaration, which may stand only at the very
    // start and so has to go before another prologue is put in front. A DOCTYPE that declares no
    // entities is no reason to refuse a file.
    const auto doctype = parse("<?xml version=\"1.0\"?><!DOCTYPE teamtalk>" + hostDocument(nameAndAddress).mid(39));
    EXPECT_TRUE(doctype.payload.has_value());
}

TEST(TTFileService, ReadingTakesFirstElementsAndAllTheirText)
{
    // The name is split over plain text, a child element and a CDATA section. The parts are joined
    // in order to " AB<C> " and trimmed afterwards. The second name and the second host must not
    // override the first ones.
    const auto result = parse(
        "<teamtalk><host><name> A<b>B</b><![CDATA[<C>]]> </name><name>ignored</name>"
        "<address>h</address><auth><username>u</username><nickname>n</nickname></auth></host>"
        "<host><name>Second</name><address>h2</address></host></teamtalk>");
    ASSERT_TRUE(result.payload.has_value());
    EXPECT_EQ(result.payload->name, QStringLiteral("AB<C>"));
    EXPECT_EQ(result.payload->host, QStringLiteral("h"));
    // The password and status message are missing from the document and come back as empty
    // strings, while a section that is missing as a whole comes back as nullopt.
    EXPECT_EQ(result.payload->auth, (TTFilePayload::Auth{QStringLiteral("u"), QString(), QStringLiteral("n"), QString()}));
    EXPECT_EQ(result.payload->join, std::nullopt);
    EXPECT_EQ(result.payload->clientSetup, std::nullopt);

    // Deep nesting inside a leaf is only text to it.
    const int depth = 20000;
    // A reader that called itself once per level would need 20000 nested calls here and could run
    // out of stack.
    const QByteArray deep = hostDocument("<address>h</address><name>" + QByteArray("<x>").repeated(depth) + "deep"
                                         + QByteArray("</x>").repeated(depth) + "</name>");
    const auto nested = parse(deep);
    ASSERT_TRUE(nested.payload.has_value());
    EXPECT_EQ(nested.payload->name, QStringLiteral("deep"));
}

TEST(TTFileService, ReadingJoinAndClientSetup)
{
    using Join = TTFilePayload::Join;
    using Setup = TTFilePayload::ClientSetup;
    // A join section counts if it names a channel or asks for the last one; a password alone is
    // dropped. Unsupported client settings are listed in a fixed order: the document has
    // videocodec first, the result has it last. Gender 4 gives male, whereas 0 and text give no
    // gender. Voice activation is true for "1" but false for "yes", unlike the encryption flag,
    // and an empty element leaves it unset. A section with nothing usable in it disappears
    // entirely.
    const struct {
        const char *label;
        QByteArray body;
        std::optional<Join> join;
        std::optional<Setup> setup;
    } cases[] = {
        {"last channel only", "<join><channel/><join-last-channel>true</join-last-channel></join>",
         Join{QString(), QString(), true}, std::nullopt},
        {"empty join", "<join><channel></channel><password>p</password></join>", std::nullopt, std::nullopt},
        {"join", "<join><channel>/a/</channel><password> p </password><join-last-channel>no</join-last-channel></join>",
         Join{QStringLiteral("/a/"), QStringLiteral("p"), false}, std::nullopt},
        {"hotkey only", "<clientsetup><mac-hotkey/></clientsetup>", std::nullopt,
         Setup{QString(), std::nullopt, std::nullopt, {QStringLiteral("mac-hotkey")}}},
        {"unsupported order", "<clientsetup><videocodec/><mac-hotkey>1</mac-hotkey><videoformat/></clientsetup>",
         std::nullopt,
         Setup{QString(), std::nullopt, std::nullopt,
               {QStringLiteral("mac-hotkey"), QStringLiteral("videoformat"), QStringLiteral("videocodec")}}},
        {"gender 4", "<clientsetup><gender>4</gender><voice-activated>0</voice-activated></clientsetup>",
         std::nullopt, Setup{QString(), TeamTalkGender::male, false, {}}},
        {"female", "<clientsetup><nickname>N</nickname><gender>2</gender><voice-activated>1</voice-activated></clientsetup>",
         std::nullopt, Setup{QStringLiteral("N"), TeamTalkGender::female, true, {}}},
        {"neutral yes", "<clientsetup><gender>3</gender><voice-activated>yes</voice-activated></clientsetup>",
         std::nullopt, Setup{QString(), TeamTalkGender::neutral, false, {}}},
        {"nothing usable", "<clientsetup><gender>0</gender><nickname> </nickname></clientsetup>", std::nullopt,
         std::nullopt},
        {"gender in letters", "<clientsetup><gender>two</gender><voice-activated></voice-activated></clientsetup>",
         std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto result = parse(hostDocument(nameAndAddress + c.body));
        ASSERT_TRUE(result.payload.has_value()) << c.label;
        EXPECT_EQ(result.payload->join, c.join) << c.label;
        EXPECT_EQ(result.payload->clientSetup, c.setup) << c.label;
    }
}

TEST(TTFileService, WritingLeavesOutEmptySections)
{
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Srv");
    record.host = QStringLiteral("h");
    const TTFileService service;
    // The arguments after the record are password, channel, channel password, status message and
    // gender. The channel password "jp" is given without a channel, so it must not bring about a
    // join section by itself.
    const QByteArray bare = *service.generateFileContents(record, QString(), QString(), QStringLiteral("jp"),
                                                          QString(), std::nullopt).contents;
    EXPECT_TRUE(bare.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bare.constData();
    EXPECT_TRUE(bare.contains("<teamtalk version=\"5.0\">"));
    for (const char *absent : {"<auth>", "<join>", "<clientsetup>"})
        EXPECT_FALSE(bare.contains(absent)) << absent;
    // No channel at all is treated like the empty one above.
    EXPECT_FALSE(service.generateFileContents(record, QString(), std::nullopt, QString(), QString(), std::nullopt)
                     .contents->contains("<join>"));

    // A status message alone is enough to need the auth section. The username is then written as
    // an empty element instead of being left out.
    const QByteArray withStatus = *service.generateFileContents(record, QString(), std::nullopt, QString(),
                                                                QStringLiteral("away"), std::nullopt).contents;
    EXPECT_TRUE(withStatus.contains("<auth>"));
    EXPECT_TRUE(withStatus.contains("<username></username>"));
}

TEST(TTFileService, WrittenFileReadsBack)
{
    servers_test::ensureApplication();
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    // This value and those below contain characters with a meaning in XML, among them the sequence
    // that ends a CDATA section. They have to be escaped on writing and restored on reading.
    record.name = QStringLiteral("Café <&> \"quoted\"");
    record.host = QStringLiteral("tt.example.org");
    record.tcpPort = 10444;
    record.udpPort = 10555;
    record.encrypted = true;
    record.nickname = QStringLiteral("Nick & co");
    record.username = QStringLiteral("user]]>");
    const TTFileService service;
    const auto generated = service.generateFileContents(record, QStringLiteral("pa<ss>"), QStringLiteral("/Room/Sub/"),
                                                        QStringLiteral("c&p"), QStringLiteral("Busy"),
                                                        TeamTalkGender::neutral);
    ASSERT_FALSE(generated.error.has_value());
    const QByteArray contents = *generated.contents;
    // One stands in the auth section and one in the client setup, which matters for the size
    // limits tested further down.
    EXPECT_EQ(contents.count("<nickname>"), 2);
    // Fixes the whole layout, order included. The flag for the last channel is written even when
    // it is false.
    EXPECT_EQ(elementNames(contents),
              (QStringList{"version=5.0", "teamtalk", "host", "name", "address", "tcpport", "udpport", "encrypted",
                           "auth", "username", "password", "nickname", "statusmsg", "join", "channel", "password",
                           "join-last-channel", "clientsetup", "nickname", "gender"}));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.tt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    // Closing flushes the buffered bytes; without it the load below could find a shorter file.
    file.close();

    // Goes through the disk, unlike the parse helper, and so also covers opening the file and
    // reporting its URL.
    const auto result = service.load(QUrl::fromLocalFile(path));
    ASSERT_TRUE(result.payload.has_value());
    const TTFilePayload &payload = *result.payload;
    EXPECT_EQ(payload.fileURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(payload.version, QStringLiteral("5.0"));
    EXPECT_EQ(payload.name, record.name);
    EXPECT_EQ(payload.host, record.host);
    EXPECT_EQ(payload.tcpPort, 10444);
    EXPECT_EQ(payload.udpPort, 10555);
    EXPECT_TRUE(payload.encrypted);
    EXPECT_EQ(payload.auth, (TTFilePayload::Auth{record.username, QStringLiteral("pa<ss>"), record.nickname,
                                                 QStringLiteral("Busy")}));
    EXPECT_EQ(payload.join, (TTFilePayload::Join{QStringLiteral("/Room/Sub/"), QStringLiteral("c&p"), false}));
    ASSERT_TRUE(payload.clientSetup.has_value());
    EXPECT_EQ(payload.clientSetup->gender, TeamTalkGender::neutral);
    EXPECT_EQ(payload.clientSetup->nickname, record.nickname);

    const auto missing = service.load(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.tt"))));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->errorCase(), Error::unreadableFile);
    // The message has to be a text for the user; getting the key back would mean that it has no
    // entry.
    EXPECT_NE(missing.error->localizedDescription(), QStringLiteral("ttFile.error.unreadable"));
}

namespace {

// Accepted by the writer just as it is, so when a case changes one value, a refusal can only come
// from that value.
SavedServerRecord roundTripRecord()
{
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Srv");
    record.host = QStringLiteral("tt.example.org");
    record.nickname = QStringLiteral("Nick");
    record.username = QStringLiteral("user");
    return record;
}

// The values a server file carries, in writer terms.
struct FileValues
{
    // Each member starts with a value that is written and read back unchanged. A case overrides
    // what it is about, and the same object then serves as the expected result.
    SavedServerRecord record = roundTripRecord();
    QString password = QStringLiteral("pw");
    QString channel = QStringLiteral("/Room/");
    QString channelPassword = QStringLiteral("cp");
    QString statusMessage = QStringLiteral("status");
};

// The one place that turns these values into the writer's argument order. The gender is fixed
// because no case varies it.
TTFileService::GenerateResult write(const FileValues &v)
{
    return TTFileService().generateFileContents(v.record, v.password, v.channel, v.channelPassword,
                                                v.statusMessage, TeamTalkGender::female);
}

} // namespace

TEST(TTFileService, WrittenValuesReadBackIdenticalOrAreRefused)
{
    servers_test::ensureApplication();
    using Field = TTFileService::TTFileError::Field;
    struct Case
    {
        const char *label;
        std::function<void(FileValues &)> change;
        // Changes fresh default values in place. A case may change several of them.
        std::optional<Field> refused; // none: must read back identical
    };
    // A QString holds UTF-16, so it can contain one half of a surrogate pair. Such a half is no
    // character and has no form in UTF-8, and therefore none in the file.
    const QString loneHigh(QChar(0xD800));
    const QString loneLow(QChar(0xDC00));
    // The first four rows must survive. XML parsers turn a raw carriage return into a line feed,
    // so "a\rb\r\nc" would come back as "a\nb\nc" unless the writer escapes it. Next come
    // characters that XML 1.0 cannot hold even when escaped. Then come values with white space at
    // an end, the no-break space included, which the reader would trim, and ports that it would
    // replace. Some literals are split in two because a hex escape would swallow a following "b"
    // as another digit.
    const Case cases[] = {
        {"carriage return inside", [](FileValues &v) { v.password = QStringLiteral("a\rb\r\nc"); }, std::nullopt},
        {"line feed and tab inside", [](FileValues &v) { v.record.name = QStringLiteral("a\nb\tc"); }, std::nullopt},
        {"astral letter", [](FileValues &v) { v.channel = QStringLiteral("/\U0001F600 room/"); }, std::nullopt},
        {"markup characters", [](FileValues &v) { v.channelPassword = QStringLiteral("]]><&'\""); }, std::nullopt},
        {"control character", [](FileValues &v) { v.password = QStringLiteral("a\x01" "b"); }, Field::password},
        {"escape character", [](FileValues &v) { v.record.username = QStringLiteral("a\x1b"
                                                                                     "b"); }, Field::username},
        {"U+FFFE", [](FileValues &v) { v.record.nickname = QStringLiteral("a\uFFFEb"); }, Field::nickname},
        {"U+FFFF", [](FileValues &v) { v.statusMessage = QStringLiteral("a\uFFFFb"); }, Field::statusMessage},
        {"lone high surrogate", [&](FileValues &v) { v.channelPassword = QStringLiteral("a") + loneHigh; },
         Field::channelPassword},
        {"lone low surrogate", [&](FileValues &v) { v.channel = loneLow + QStringLiteral("/a/"); }, Field::channel},
        {"NUL", [](FileValues &v) { v.record.host = QString(QChar(0)) + QStringLiteral("h"); }, Field::address},
        {"leading space", [](FileValues &v) { v.password = QStringLiteral(" pw"); }, Field::password},
        {"trailing line break", [](FileValues &v) { v.record.name = QStringLiteral("Srv\n"); }, Field::name},
        {"trailing no-break space", [](FileValues &v) { v.channelPassword = QStringLiteral("cp\u00A0"); },
         Field::channelPassword},
        {"port zero", [](FileValues &v) { v.record.tcpPort = 0; }, Field::tcpPort},
        {"port too high", [](FileValues &v) { v.record.udpPort = 65536; }, Field::udpPort},
        // Values the file leaves out are not checked.
        {"no join, odd channel password", [](FileValues &v) {
             // Without a channel no join section is written. The bad password set next never
             // reaches the file and must not block it.
             v.channel.clear();
             v.channelPassword = QStringLiteral(" x\x01");
         }, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case, so that one case's change does not carry over to the next.
        FileValues values;
        c.change(values);
        const auto written = write(values);
        if (c.refused) {
            EXPECT_FALSE(written.contents.has_value());
            ASSERT_TRUE(written.error.has_value());
            EXPECT_EQ(written.error->errorCase(), Error::unwritableValue);
            // The field tells the user which input to correct, so the right kind of error with the
            // wrong field is also a failure.
            EXPECT_EQ(written.error->field(), *c.refused);
            const QString text = written.error->localizedDescription();
            EXPECT_FALSE(text.isEmpty());
            // A text that still begins with the key's prefix was not looked up, and one that
            // contains "%1" was never given the field's name.
            EXPECT_FALSE(text.startsWith(QStringLiteral("ttFile."))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("%1"))) << text.toStdString();
            continue;
        }
        // From here on the row must be written. The writer's own message is printed if it is not.
        ASSERT_FALSE(written.error.has_value()) << written.error->localizedDescription().toStdString();
        const auto read = parse(*written.contents);
        ASSERT_TRUE(read.payload.has_value());
        const TTFilePayload &p = *read.payload;
        EXPECT_EQ(p.name, values.record.name);
        EXPECT_EQ(p.host, values.record.host);
        EXPECT_EQ(p.tcpPort, values.record.tcpPort);
        EXPECT_EQ(p.udpPort, values.record.udpPort);
        EXPECT_EQ(p.auth, (TTFilePayload::Auth{values.record.username, values.password, values.record.nickname,
                                               values.statusMessage}));
        // The case without a channel still has a channel password set, so the expected result
        // follows the channel alone.
        if (values.channel.isEmpty())
            EXPECT_EQ(p.join, std::nullopt);
        else
            EXPECT_EQ(p.join, (TTFilePayload::Join{values.channel, values.channelPassword, false}));
    }
}

// Every limit of the reader, met by the writer first: what it writes opens
// again, and what reading would refuse is refused with a clear error.
TEST(TTFileService, WhatReadingWouldRefuseIsNeverWritten)
{
    servers_test::ensureApplication();
    using Field = TTFileService::TTFileError::Field;
    // Taken from the service, so the sizes below move along if the limit changes.
    constexpr qint64 limit = TTFileService::maximumFileSize;
    // The password that brings the file to exactly the largest size read.
    FileValues probe;
    probe.password = QStringLiteral("x");
    // Removing the one password byte from the probe's size leaves the bytes that the rest of the
    // file takes. With a made-up limit of 1000 and a probe of 601 bytes, the rest is 600, and a
    // password of 400 one-byte characters fills the file exactly.
    const qsizetype atLimit = limit - (write(probe).contents->size() - 1);
    struct Case
    {
        const char *label;
        std::function<void(FileValues &)> change;
        // Unlike in the table above, this names the kind of error, because rows here can fail for
        // size, for a missing value or for an unwritable one.
        std::optional<Error> refused; // none: written and read back
        Field field = Field::none;
    };
    // Size is counted in bytes of the finished file, not in characters. If 400 bytes were free,
    // 201 letters of two bytes would take 402, and 101 "<" signs, each written as "&lt;", would
    // take 404; both are over, though far fewer than 400 characters. The added 1 makes up for the
    // rounding of the division. The last rows repeat the reader's other rules: name and address
    // are required, ports are not replaced and text is not trimmed.
    const Case cases[] = {
        {"a password of 262,144 characters", [](FileValues &v) { v.password = QString(262144, QLatin1Char('p')); },
         Error::contentsTooLarge, Field::password},
        {"exactly the largest file read", [&](FileValues &v) { v.password = QString(atLimit, QLatin1Char('p')); },
         std::nullopt},
        {"one byte more", [&](FileValues &v) { v.password = QString(atLimit + 1, QLatin1Char('p')); },
         Error::contentsTooLarge, Field::password},
        {"two-byte letters count twice", [&](FileValues &v) { v.password = QString(atLimit / 2 + 1, QChar(0xE9)); },
         Error::contentsTooLarge, Field::password},
        {"markup counts as escaped", [&](FileValues &v) { v.channelPassword = QString(atLimit / 4 + 1, QLatin1Char('<')); },
         Error::contentsTooLarge, Field::channelPassword},
        // The nickname is written twice, the status message once.
        {"the longest value is named", [&](FileValues &v) {
             // With 600 bytes free the status message takes 300, and the nickname takes 200 twice,
             // 700 in all. The nickname uses more of the file, but the error has to name the
             // longest single value, which is the status message.
             v.statusMessage = QString(atLimit / 2, QLatin1Char('s'));
             v.record.nickname = QString(atLimit / 3, QLatin1Char('n'));
         }, Error::contentsTooLarge, Field::statusMessage},
        {"no server name", [](FileValues &v) { v.record.name.clear(); }, Error::missingValue, Field::name},
        {"no server address", [](FileValues &v) { v.record.host.clear(); }, Error::missingValue, Field::address},
        {"a port the reader replaces", [](FileValues &v) { v.record.tcpPort = 70000; }, Error::unwritableValue,
         Field::tcpPort},
        {"a value the reader trims", [](FileValues &v) { v.record.username = QStringLiteral("user "); },
         Error::unwritableValue, Field::username},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FileValues values;
        c.change(values);
        const auto written = write(values);
        if (c.refused) {
            EXPECT_FALSE(written.contents.has_value());
            // Records the failure and goes on with the next row; an ASSERT would end the whole
            // test and hide the remaining ones.
            if (!written.error) {
                ADD_FAILURE() << "written, though reading would refuse it";
                continue;
            }
            EXPECT_EQ(written.error->errorCase(), *c.refused);
            EXPECT_EQ(written.error->field(), c.field);
            const QString text = written.error->localizedDescription();
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(QStringLiteral("ttFile."))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("%1"))) << text.toStdString();
            continue;
        }
        // Checked before contents is dereferenced below, again without giving up the other rows.
        if (!written.contents) {
            ADD_FAILURE() << written.error->localizedDescription().toStdString();
            continue;
        }
        // Holds because the one row expected to succeed fills the file exactly. A new row that is
        // written at another size would need this check made conditional.
        EXPECT_EQ(written.contents->size(), limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.tt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*written.contents);
        file.close();
        // Loading from disk applies the reader's own size check, so this shows that both sides
        // agree on the limit to the byte.
        const auto read = TTFileService().load(QUrl::fromLocalFile(path));
        EXPECT_FALSE(read.error.has_value()) << read.error->localizedDescription().toStdString();
        if (read.payload) {
            // Confirms that the long password came back whole, not cut off somewhere on the way.
            EXPECT_EQ(read.payload->auth.password, values.password);
        }
    }
}

TEST(TTFileService, OversizedInputIsRefusedUnread)
{
    servers_test::ensureApplication();
    // Many attributes on one element: the XML parser's time grows with their
    // square, so a file holding them is refused before it is parsed.
    for (const int count : {TTFileService::maximumAttributesPerElement + 1, 50000, 200000}) {
        // The names a0, a1 and so on all differ, because a repeated attribute would make the
        // document invalid for a reason of its own.
        QByteArray attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        // The attributes go on the root once and on an inner element once, so a check of the root
        // alone would not be enough.
        for (const QByteArray &document : {hostDocument(nameAndAddress, " version=\"5.0\"" + attributes),
                                           hostDocument("<name" + attributes + ">Srv</name><address>a</address>")}) {
            const auto result = parse(document);
            ASSERT_TRUE(result.error.has_value()) << count;
            // Size is judged first, also when bytes are parsed directly. For 50000 attributes the
            // run alone takes 488890 bytes, so the expected error is worked out from each
            // document's real size instead of being tied to the count.
            EXPECT_EQ(result.error->errorCase(),
                      document.size() > TTFileService::maximumFileSize ? Error::fileTooLarge : Error::invalidFormat)
                << count;
        }
    }
    // Quoted '=' and '>' are values, not attributes; a few attributes are fine.
    QByteArray few;
    // Starts at 1 because the version attribute takes one place, which brings the root to exactly
    // the permitted number. Each value holds two "=" signs, a ">" and an apostrophe. Counting
    // every "=" would find three per attribute, and taking that ">" for the end of the tag would
    // stop too early.
    for (int i = 1; i < TTFileService::maximumAttributesPerElement; ++i)
        few += " a" + QByteArray::number(i) + "=\"=>='\"";
    EXPECT_TRUE(parse(hostDocument(nameAndAddress, " version=\"5.0\"" + few)).payload.has_value());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.tt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // XML allows white space after the root element, so the padding keeps the document valid and
    // its size is the only reason to refuse it.
    const QByteArray valid = hostDocument(nameAndAddress);
    // A valid document padded with white space to one byte past the limit.
    file.write(valid + QByteArray(TTFileService::maximumFileSize + 1 - valid.size(), ' '));
    file.close();
    const auto huge = TTFileService().load(QUrl::fromLocalFile(path));
    ASSERT_TRUE(huge.error.has_value());
    EXPECT_EQ(huge.error->errorCase(), Error::fileTooLarge);
    EXPECT_FALSE(huge.error->localizedDescription().startsWith(QStringLiteral("ttFile.")));
    // Cuts off the one surplus space. The same document at exactly the limit must load, so the
    // limit itself is still allowed.
    ASSERT_TRUE(file.resize(TTFileService::maximumFileSize));
    EXPECT_TRUE(TTFileService().load(QUrl::fromLocalFile(path)).payload.has_value());
}
