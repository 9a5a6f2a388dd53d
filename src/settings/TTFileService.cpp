/*
 * Reads and writes server files as XML. Reading goes from load() through the size and attribute
 * limits into a small node tree, from which the payload is filled section by section. Writing
 * first checks that each value would survive being read back, then produces the XML and checks its
 * size. The two directions depend on each other: element names, trimming, port range and size
 * limit must stay in step, or a generated file may be refused or come back changed.
 */
#include "settings/TTFileService.h"
#include "settings/StrictNumberText.h"
#include "settings/XmlInputShape.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace {

// Elements below this depth are not kept as nodes; their text still counts
// towards the leaf that holds them. The format never goes deeper than
// teamtalk/host/section/leaf.
constexpr int keptDepth = 4;

// Children are indexes into the tree's node list, because pointers would dangle when the list
// grows during parsing.
struct XmlNode
{
    QString name;
    QString text; // all text inside the element
    std::vector<int> children;
};

// A small tree of the document's first levels. DTDs that declare entities are
// refused, and references to undeclared (external) entities are never
// resolved, so the file cannot pull in other files or blow up in memory.
struct XmlTree
{
    std::vector<XmlNode> nodes; // nodes[0] is the root element
    bool hasVersion = false;
    QString version;

    bool parse(const QByteArray &contents)
    {
        QXmlStreamReader reader(contents);
        reader.setNamespaceProcessing(false);
        reader.setEntityExpansionLimit(0);
        // Holds the indexes from the root down to the innermost kept element, while depth also
        // counts the elements that are not kept.
        std::vector<int> open; // kept nodes on the current path
        int depth = 0;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                // A document type without entity declarations passes; one that declares entities
                // ends the parse at once.
                if (!reader.entityDeclarations().isEmpty()
                    || reader.text().contains(QLatin1String("<!ENTITY")))
                    return false;
                break;
            case QXmlStreamReader::StartElement:
                ++depth;
                if (depth <= keptDepth) {
                    const int index = int(nodes.size());
                    nodes.push_back(XmlNode{reader.name().toString(), {}, {}});
                    // The path is empty only at the root element, so the version is taken from
                    // there and nowhere else.
                    if (open.empty()) {
                        const QXmlStreamAttributes attributes = reader.attributes();
                        hasVersion = attributes.hasAttribute(QStringLiteral("version"));
                        version = attributes.value(QStringLiteral("version")).toString();
                    } else {
                        nodes[open.back()].children.push_back(index);
                    }
                    open.push_back(index);
                }
                break;
            case QXmlStreamReader::EndElement:
                // Must mirror the condition of the push and be tested before depth is lowered.
                // Closing an element at depth 5 pops nothing; closing one at depth 4 pops its own
                // index.
                if (depth <= keptDepth)
                    open.pop_back();
                --depth;
                break;
            case QXmlStreamReader::Characters:
                // Text is added to each open node, not just the innermost. A name element holding
                // "a" and a nested element with "b" therefore has the text "ab".
                for (const int index : open)
                    nodes[index].text += reader.text();
                break;
            default:
                break;
            }
        }
        // A syntax error late in the document refuses the whole tree, even though earlier nodes
        // were read.
        return !reader.hasError() && !nodes.empty();
    }

    // With duplicate elements the first one wins. The pointer refers into the node list, so it
    // holds only while the tree is left unchanged.
    const XmlNode *firstChild(const XmlNode &parent, const QString &name) const
    {
        for (const int index : parent.children) {
            if (nodes[index].name == name)
                return &nodes[index];
        }
        return nullptr;
    }

    // A missing element and an empty one both give empty text; callers that must tell them apart
    // use firstChild().
    QString value(const XmlNode &parent, const QString &name) const
    {
        const XmlNode *child = firstChild(parent, name);
        return child ? child->text.trimmed() : QString();
    }
};

// Any other text, including empty text, "on" and "2", counts as false.
bool parseFlag(const QString &text)
{
    const QString lower = text.toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
}

TTFilePayload::Auth parseAuth(const XmlTree &tree, const XmlNode *auth)
{
    TTFilePayload::Auth result;
    if (!auth)
        return result;
    result.username = tree.value(*auth, QStringLiteral("username"));
    result.password = tree.value(*auth, QStringLiteral("password"));
    result.nickname = tree.value(*auth, QStringLiteral("nickname"));
    result.statusMessage = tree.value(*auth, QStringLiteral("statusmsg"));
    return result;
}

std::optional<TTFilePayload::Join> parseJoin(const XmlTree &tree, const XmlNode *join)
{
    if (!join)
        return std::nullopt;
    TTFilePayload::Join result;
    result.channelPath = tree.value(*join, QStringLiteral("channel"));
    result.password = tree.value(*join, QStringLiteral("password"));
    result.joinLastChannel = parseFlag(tree.value(*join, QStringLiteral("join-last-channel")));
    // A section with only a password names no place to join, so it counts as absent.
    if (result.channelPath.isEmpty() && !result.joinLastChannel)
        return std::nullopt;
    return result;
}

std::optional<TTFilePayload::ClientSetup> parseClientSetup(const XmlTree &tree, const XmlNode *setup)
{
    if (!setup)
        return std::nullopt;
    TTFilePayload::ClientSetup result;
    // The order comes from this list, not from the file, and an element counts as present even
    // when it is empty.
    for (const char *name : {"mac-hotkey", "videoformat", "videocodec"}) {
        if (tree.firstChild(*setup, QLatin1String(name)))
            result.unsupportedFields.append(QLatin1String(name));
    }
    result.nickname = tree.value(*setup, QStringLiteral("nickname"));
    // 2 gives female, 3 neutral, and 1 or anything from 4 up male. Zero, negative numbers and text
    // that is no number leave the gender unset.
    if (const auto gender = StrictNumberText::integer(tree.value(*setup, QStringLiteral("gender"))); gender && *gender > 0)
        result.gender = *gender == 2 ? TeamTalkGender::female
            : *gender == 3           ? TeamTalkGender::neutral
                                     : TeamTalkGender::male;
    const QString voice = tree.value(*setup, QStringLiteral("voice-activated"));
    // Missing or empty text leaves the setting open. Otherwise only a number above zero gives
    // true, so "0" and "abc" both give false.
    if (!voice.isEmpty()) {
        const auto number = StrictNumberText::integer(voice);
        result.voiceActivated = number && *number > 0;
    }
    // A section that yielded nothing is reported as absent, so callers need not check for an empty
    // one.
    if (result.nickname.isEmpty() && !result.gender && !result.voiceActivated
        && result.unsupportedFields.isEmpty())
        return std::nullopt;
    return result;
}

QStringList versionPieces(const QString &version)
{
    // Empty pieces are dropped, so "5..3" compares like "5.3".
    return version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

// Expects a whole code point. The gap between 0xD7FF and 0xE000 holds the surrogates, so a pair
// has to be combined before it is tested here.
bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether the reader gives the text back unchanged: it trims both ends, and
// XML cannot carry most control characters, U+FFFE, U+FFFF or a lone
// surrogate at all.
bool readsBackUnchanged(const QString &text)
{
    if (text.trimmed() != text)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        if (c.isHighSurrogate()) {
            // The end of the text is tested before the next unit is read. U+1F600, stored as D83D
            // DE00, is combined into one code point and its second half is then skipped.
            if (i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                return false;
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
        if (!isXmlCharacter(code))
            return false;
    }
    return true;
}

// A literal carriage return reads back as a line feed (XML normalises line
// ends); a character reference keeps it.
void writeLeaf(QXmlStreamWriter &writer, const QString &name, const QString &text)
{
    writer.writeStartElement(name);
    // Each gap between two pieces stands for one carriage return. Text without any gives a single
    // piece, and empty text gives one empty piece.
    const QStringList pieces = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            writer.writeEntityReference(QStringLiteral("#13"));
        writer.writeCharacters(pieces[i]);
    }
    writer.writeEndElement();
}

// Gives the words that fill %1 in the error texts. With none the result is empty, which would
// leave a hole in the sentence.
QString fieldLabel(TTFileService::TTFileError::Field field)
{
    using Field = TTFileService::TTFileError::Field;
    switch (field) {
    case Field::none:
        break;
    case Field::name:
        return qtTrId("ttFile.field.name");
    case Field::address:
        return qtTrId("ttFile.field.address");
    case Field::tcpPort:
        return qtTrId("ttFile.field.tcpPort");
    case Field::udpPort:
        return qtTrId("ttFile.field.udpPort");
    case Field::username:
        return qtTrId("ttFile.field.username");
    case Field::password:
        return qtTrId("ttFile.field.password");
    case Field::nickname:
        return qtTrId("ttFile.field.nickname");
    case Field::statusMessage:
        return qtTrId("ttFile.field.statusMessage");
    case Field::channel:
        return qtTrId("ttFile.field.channel");
    case Field::channelPassword:
        return qtTrId("ttFile.field.channelPassword");
    }
    return QString();
}

} // namespace

QString TTFileService::TTFileError::localizedDescription() const
{
    switch (m_case) {
    case Case::unreadableFile:
        return qtTrId("ttFile.error.unreadable");
    case Case::invalidFormat:
        return qtTrId("ttFile.error.invalid");
    case Case::incompatibleVersion:
        return qtTrId("ttFile.error.incompatible");
    case Case::missingHostInformation:
        return qtTrId("ttFile.error.missingHost");
    case Case::fileTooLarge:
        return qtTrId("ttFile.error.tooLarge");
    case Case::unwritableValue:
        // No field means that the XML writer itself reported an error, so there is no value to
        // name.
        if (m_field == Field::none)
            return qtTrId("ttFile.error.writeFailed");
        //: %1 is the value, e.g. "The password".
        if (m_field == Field::tcpPort || m_field == Field::udpPort)
            return qtTrId("ttFile.error.unwritablePort").arg(fieldLabel(m_field));
        //: %1 is the value, e.g. "The password".
        return qtTrId("ttFile.error.unwritableText").arg(fieldLabel(m_field));
    case Case::missingValue:
        //: %1 is the value, e.g. "The server name".
        return qtTrId("ttFile.error.missingValue").arg(fieldLabel(m_field));
    case Case::contentsTooLarge:
        if (m_field == Field::none)
            return qtTrId("ttFile.error.contentsTooLarge");
        //: %1 is the longest value, e.g. "The password".
        return qtTrId("ttFile.error.contentsTooLargeField").arg(fieldLabel(m_field));
    }
    return QString();
}

// Decides which sections to write, checks their values, writes the XML and measures it last. Each
// failure returns without contents, so a caller never gets a partial file, and the first offending
// value in table order is the one named.
TTFileService::GenerateResult
TTFileService::generateFileContents(const SavedServerRecord &record, const QString &password,
                                    const std::optional<QString> &defaultJoinChannelPath,
                                    const QString &defaultJoinPassword, const QString &defaultStatusMessage,
                                    const std::optional<TeamTalkGender> &defaultGender) const
{
    using Field = TTFileError::Field;
    const auto refuse = [](Field field) { return GenerateResult{std::nullopt, TTFileError(TTFileError::Case::unwritableValue, field)}; };
    // One filled value is enough for the section, and then all four leaves are written, empty ones
    // included.
    const bool withAuth = !record.username.isEmpty() || !password.isEmpty() || !record.nickname.isEmpty()
        || !defaultStatusMessage.isEmpty();
    // Without a channel path the section is left out, and a given channel password is ignored.
    const bool withJoin = defaultJoinChannelPath && !defaultJoinChannelPath->isEmpty();
    const bool withClientSetup = !record.nickname.isEmpty() || defaultGender;

    // Lists the texts that will be written, with a null pointer for those whose section is left
    // out, so that these are neither checked nor blamed for the size. The pointers refer to the
    // arguments and stay valid for this call. The nickname counts if either of its two sections is
    // written.
    const std::pair<Field, const QString *> texts[] = {
        {Field::name, &record.name},
        {Field::address, &record.host},
        {Field::username, withAuth ? &record.username : nullptr},
        {Field::password, withAuth ? &password : nullptr},
        {Field::nickname, withAuth || withClientSetup ? &record.nickname : nullptr},
        {Field::statusMessage, withAuth ? &defaultStatusMessage : nullptr},
        {Field::channel, withJoin ? &*defaultJoinChannelPath : nullptr},
        {Field::channelPassword, withJoin ? &defaultJoinPassword : nullptr},
    };
    // The reader refuses a file without both.
    if (record.name.isEmpty())
        return {std::nullopt, TTFileError(TTFileError::Case::missingValue, Field::name)};
    if (record.host.isEmpty())
        return {std::nullopt, TTFileError(TTFileError::Case::missingValue, Field::address)};
    for (const auto &[field, text] : texts) {
        if (text && !readsBackUnchanged(*text))
            return refuse(field);
    }
    // The reader replaces a port outside this range.
    if (!StrictNumberText::port(QString::number(record.tcpPort)))
        return refuse(Field::tcpPort);
    // Reading would replace an invalid UDP port by the TCP port: 0 beside a TCP port of 5000 would
    // come back as 5000.
    if (!StrictNumberText::port(QString::number(record.udpPort)))
        return refuse(Field::udpPort);

    QByteArray contents;
    QXmlStreamWriter writer(&contents);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("teamtalk"));
    // The same value is the minimum that parse() demands, so a generated file passes the version
    // check.
    writer.writeAttribute(QStringLiteral("version"), m_supportedVersion);
    writer.writeStartElement(QStringLiteral("host"));
    writeLeaf(writer, QStringLiteral("name"), record.name);
    writeLeaf(writer, QStringLiteral("address"), record.host);
    writeLeaf(writer, QStringLiteral("tcpport"), QString::number(record.tcpPort));
    writeLeaf(writer, QStringLiteral("udpport"), QString::number(record.udpPort));
    // "true" is one of the words parseFlag() accepts.
    writeLeaf(writer, QStringLiteral("encrypted"), record.encrypted ? QStringLiteral("true") : QStringLiteral("false"));
    if (withAuth) {
        writer.writeStartElement(QStringLiteral("auth"));
        writeLeaf(writer, QStringLiteral("username"), record.username);
        writeLeaf(writer, QStringLiteral("password"), password);
        writeLeaf(writer, QStringLiteral("nickname"), record.nickname);
        writeLeaf(writer, QStringLiteral("statusmsg"), defaultStatusMessage);
        writer.writeEndElement();
    }
    if (withJoin) {
        writer.writeStartElement(QStringLiteral("join"));
        writeLeaf(writer, QStringLiteral("channel"), *defaultJoinChannelPath);
        writeLeaf(writer, QStringLiteral("password"), defaultJoinPassword);
        // The section is still accepted on reading with this false, because its channel path is
        // not empty.
        writeLeaf(writer, QStringLiteral("join-last-channel"), QStringLiteral("false"));
        writer.writeEndElement();
    }
    if (withClientSetup) {
        writer.writeStartElement(QStringLiteral("clientsetup"));
        // Written even when empty, as happens when only the gender called for this section; it
        // then reads back as no nickname.
        writeLeaf(writer, QStringLiteral("nickname"), record.nickname);
        if (defaultGender)
            writeLeaf(writer, QStringLiteral("gender"), QString::number(rawValue(*defaultGender)));
        writer.writeEndElement();
    }
    writer.writeEndElement(); // host
    writer.writeEndElement(); // teamtalk
    writer.writeEndDocument();
    if (writer.hasError())
        return refuse(Field::none);
    // The reader refuses anything larger unread: name the value to shorten.
    if (contents.size() > maximumFileSize) {
        Field longest = Field::none;
        // Starting below zero lets even an empty text be chosen. On equal lengths the earlier
        // entry stays, so a name and an address of 40 units each give the name. Length is counted
        // in UTF-16 units, not in bytes of the file.
        qsizetype longestSize = -1;
        for (const auto &[field, text] : texts) {
            if (text && text->size() > longestSize) {
                longest = field;
                longestSize = text->size();
            }
        }
        return {std::nullopt, TTFileError(TTFileError::Case::contentsTooLarge, longest)};
    }
    return {contents, std::nullopt};
}

TTFileService::LoadResult TTFileService::load(const QUrl &fileURL) const
{
    QFile file(fileURL.toLocalFile());
    // An address that is not a local file is refused before any attempt to open it.
    if (!fileURL.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return {std::nullopt, TTFileError(TTFileError::Case::unreadableFile)};
    // One byte more than allowed tells a file that is too large, without
    // reading all of a huge one (or an endless device).
    const QByteArray contents = file.read(maximumFileSize + 1);
    // A failed read can still return some bytes, so the error state is checked before they are
    // parsed.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, TTFileError(TTFileError::Case::unreadableFile)};
    return parse(contents, fileURL);
}

TTFileService::LoadResult TTFileService::parse(const QByteArray &contents, const QUrl &fileURL) const
{
    // Also catches the one extra byte that load() reads: a file over the limit arrives here with
    // exactly maximumFileSize + 1 bytes.
    if (contents.size() > maximumFileSize)
        return {std::nullopt, TTFileError(TTFileError::Case::fileTooLarge)};
    // Measured on the raw bytes, so a document with too many attributes on one element is refused
    // before the XML reader sees it.
    if (XmlInputShape::measure(contents).attributesPerElement > maximumAttributesPerElement)
        return {std::nullopt, TTFileError(TTFileError::Case::invalidFormat)};
    XmlTree tree;
    // The order matters: nodes[0] exists only when the parse has succeeded.
    if (!tree.parse(contents) || tree.nodes[0].name != QLatin1String("teamtalk"))
        return {std::nullopt, TTFileError(TTFileError::Case::invalidFormat)};

    TTFilePayload payload;
    payload.fileURL = fileURL;
    // Only a missing attribute is taken as the supported version; one that is present but empty is
    // compared as it stands.
    payload.version = tree.hasVersion ? tree.version : m_supportedVersion;
    if (!versionSameOrLater(payload.version, m_supportedVersion))
        return {std::nullopt, TTFileError(TTFileError::Case::incompatibleVersion)};

    const XmlNode *host = tree.firstChild(tree.nodes[0], QStringLiteral("host"));
    if (!host)
        return {std::nullopt, TTFileError(TTFileError::Case::missingHostInformation)};
    payload.name = tree.value(*host, QStringLiteral("name"));
    payload.host = tree.value(*host, QStringLiteral("address"));
    // The TCP port has to be settled first, because the UDP port falls back to it. "5000" with
    // "70000" gives 5000 for both, and two missing ports give 10333 for both.
    payload.tcpPort = StrictNumberText::port(tree.value(*host, QStringLiteral("tcpport"))).value_or(10333);
    payload.udpPort = StrictNumberText::port(tree.value(*host, QStringLiteral("udpport"))).value_or(payload.tcpPort);
    // The values are trimmed already, so a name or address of spaces alone is refused as well.
    if (payload.name.isEmpty() || payload.host.isEmpty())
        return {std::nullopt, TTFileError(TTFileError::Case::missingHostInformation)};
    payload.encrypted = parseFlag(tree.value(*host, QStringLiteral("encrypted")));
    payload.auth = parseAuth(tree, tree.firstChild(*host, QStringLiteral("auth")));
    payload.join = parseJoin(tree, tree.firstChild(*host, QStringLiteral("join")));
    payload.clientSetup = parseClientSetup(tree, tree.firstChild(*host, QStringLiteral("clientsetup")));
    return {payload, std::nullopt};
}

// Compares piece by piece as numbers, not as text, so "5.10" is later than "5.9".
bool TTFileService::versionSameOrLater(const QString &version, const QString &reference)
{
    const QStringList left = versionPieces(version);
    const QStringList right = versionPieces(reference);
    // A missing piece counts as 0, which makes "5" equal to "5.0". So does a piece that is no
    // number: "5.3b" compares like "5.0" and is earlier than "5.3".
    const auto number = [](const QStringList &pieces, qsizetype i) -> qint64 {
        if (i >= pieces.size())
            return 0;
        return StrictNumberText::integer(pieces[i]).value_or(0);
    };
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 a = number(left, i);
        const qint64 b = number(right, i);
        // The first differing piece decides, and later ones no longer matter: "6.0" is later than
        // "5.9".
        if (a != b)
            return a > b;
    }
    return true;
}
