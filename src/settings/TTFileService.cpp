#include "settings/TTFileService.h"
#include "settings/StrictNumberText.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <vector>

namespace {

// Elements below this depth are not kept as nodes; their text still counts
// towards the leaf that holds them. The format never goes deeper than
// teamtalk/host/section/leaf.
constexpr int keptDepth = 4;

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
        std::vector<int> open; // kept nodes on the current path
        int depth = 0;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::DTD:
                if (!reader.entityDeclarations().isEmpty()
                    || reader.text().contains(QLatin1String("<!ENTITY")))
                    return false;
                break;
            case QXmlStreamReader::StartElement:
                ++depth;
                if (depth <= keptDepth) {
                    const int index = int(nodes.size());
                    nodes.push_back(XmlNode{reader.name().toString(), {}, {}});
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
                if (depth <= keptDepth)
                    open.pop_back();
                --depth;
                break;
            case QXmlStreamReader::Characters:
                for (const int index : open)
                    nodes[index].text += reader.text();
                break;
            default:
                break;
            }
        }
        return !reader.hasError() && !nodes.empty();
    }

    const XmlNode *firstChild(const XmlNode &parent, const QString &name) const
    {
        for (const int index : parent.children) {
            if (nodes[index].name == name)
                return &nodes[index];
        }
        return nullptr;
    }

    QString value(const XmlNode &parent, const QString &name) const
    {
        const XmlNode *child = firstChild(parent, name);
        return child ? child->text.trimmed() : QString();
    }
};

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
    if (result.channelPath.isEmpty() && !result.joinLastChannel)
        return std::nullopt;
    return result;
}

std::optional<TTFilePayload::ClientSetup> parseClientSetup(const XmlTree &tree, const XmlNode *setup)
{
    if (!setup)
        return std::nullopt;
    TTFilePayload::ClientSetup result;
    for (const char *name : {"mac-hotkey", "videoformat", "videocodec"}) {
        if (tree.firstChild(*setup, QLatin1String(name)))
            result.unsupportedFields.append(QLatin1String(name));
    }
    result.nickname = tree.value(*setup, QStringLiteral("nickname"));
    if (const auto gender = StrictNumberText::integer(tree.value(*setup, QStringLiteral("gender"))); gender && *gender > 0)
        result.gender = *gender == 2 ? TeamTalkGender::female
            : *gender == 3           ? TeamTalkGender::neutral
                                     : TeamTalkGender::male;
    const QString voice = tree.value(*setup, QStringLiteral("voice-activated"));
    if (!voice.isEmpty()) {
        const auto number = StrictNumberText::integer(voice);
        result.voiceActivated = number && *number > 0;
    }
    if (result.nickname.isEmpty() && !result.gender && !result.voiceActivated
        && result.unsupportedFields.isEmpty())
        return std::nullopt;
    return result;
}

QStringList versionPieces(const QString &version)
{
    return version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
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
    }
    return QString();
}

QByteArray TTFileService::generateFileContents(const SavedServerRecord &record, const QString &password,
                                               const std::optional<QString> &defaultJoinChannelPath,
                                               const QString &defaultJoinPassword,
                                               const QString &defaultStatusMessage,
                                               const std::optional<TeamTalkGender> &defaultGender) const
{
    QByteArray contents;
    QXmlStreamWriter writer(&contents);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("teamtalk"));
    writer.writeAttribute(QStringLiteral("version"), m_supportedVersion);
    writer.writeStartElement(QStringLiteral("host"));
    writer.writeTextElement(QStringLiteral("name"), record.name);
    writer.writeTextElement(QStringLiteral("address"), record.host);
    writer.writeTextElement(QStringLiteral("tcpport"), QString::number(record.tcpPort));
    writer.writeTextElement(QStringLiteral("udpport"), QString::number(record.udpPort));
    writer.writeTextElement(QStringLiteral("encrypted"),
                            record.encrypted ? QStringLiteral("true") : QStringLiteral("false"));
    if (!record.username.isEmpty() || !password.isEmpty() || !record.nickname.isEmpty()
        || !defaultStatusMessage.isEmpty()) {
        writer.writeStartElement(QStringLiteral("auth"));
        writer.writeTextElement(QStringLiteral("username"), record.username);
        writer.writeTextElement(QStringLiteral("password"), password);
        writer.writeTextElement(QStringLiteral("nickname"), record.nickname);
        writer.writeTextElement(QStringLiteral("statusmsg"), defaultStatusMessage);
        writer.writeEndElement();
    }
    if (defaultJoinChannelPath && !defaultJoinChannelPath->isEmpty()) {
        writer.writeStartElement(QStringLiteral("join"));
        writer.writeTextElement(QStringLiteral("channel"), *defaultJoinChannelPath);
        writer.writeTextElement(QStringLiteral("password"), defaultJoinPassword);
        writer.writeTextElement(QStringLiteral("join-last-channel"), QStringLiteral("false"));
        writer.writeEndElement();
    }
    if (!record.nickname.isEmpty() || defaultGender) {
        writer.writeStartElement(QStringLiteral("clientsetup"));
        writer.writeTextElement(QStringLiteral("nickname"), record.nickname);
        if (defaultGender)
            writer.writeTextElement(QStringLiteral("gender"), QString::number(rawValue(*defaultGender)));
        writer.writeEndElement();
    }
    writer.writeEndElement(); // host
    writer.writeEndElement(); // teamtalk
    writer.writeEndDocument();
    return contents;
}

TTFileService::LoadResult TTFileService::load(const QUrl &fileURL) const
{
    QFile file(fileURL.toLocalFile());
    if (!fileURL.isLocalFile() || !file.open(QIODevice::ReadOnly))
        return {std::nullopt, TTFileError(TTFileError::Case::unreadableFile)};
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, TTFileError(TTFileError::Case::unreadableFile)};
    return parse(contents, fileURL);
}

TTFileService::LoadResult TTFileService::parse(const QByteArray &contents, const QUrl &fileURL) const
{
    XmlTree tree;
    if (!tree.parse(contents) || tree.nodes[0].name != QLatin1String("teamtalk"))
        return {std::nullopt, TTFileError(TTFileError::Case::invalidFormat)};

    TTFilePayload payload;
    payload.fileURL = fileURL;
    payload.version = tree.hasVersion ? tree.version : m_supportedVersion;
    if (!versionSameOrLater(payload.version, m_supportedVersion))
        return {std::nullopt, TTFileError(TTFileError::Case::incompatibleVersion)};

    const XmlNode *host = tree.firstChild(tree.nodes[0], QStringLiteral("host"));
    if (!host)
        return {std::nullopt, TTFileError(TTFileError::Case::missingHostInformation)};
    payload.name = tree.value(*host, QStringLiteral("name"));
    payload.host = tree.value(*host, QStringLiteral("address"));
    payload.tcpPort = StrictNumberText::port(tree.value(*host, QStringLiteral("tcpport"))).value_or(10333);
    payload.udpPort = StrictNumberText::port(tree.value(*host, QStringLiteral("udpport"))).value_or(payload.tcpPort);
    if (payload.name.isEmpty() || payload.host.isEmpty())
        return {std::nullopt, TTFileError(TTFileError::Case::missingHostInformation)};
    payload.encrypted = parseFlag(tree.value(*host, QStringLiteral("encrypted")));
    payload.auth = parseAuth(tree, tree.firstChild(*host, QStringLiteral("auth")));
    payload.join = parseJoin(tree, tree.firstChild(*host, QStringLiteral("join")));
    payload.clientSetup = parseClientSetup(tree, tree.firstChild(*host, QStringLiteral("clientsetup")));
    return {payload, std::nullopt};
}

bool TTFileService::versionSameOrLater(const QString &version, const QString &reference)
{
    const QStringList left = versionPieces(version);
    const QStringList right = versionPieces(reference);
    const auto number = [](const QStringList &pieces, qsizetype i) -> qint64 {
        if (i >= pieces.size())
            return 0;
        return StrictNumberText::integer(pieces[i]).value_or(0);
    };
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 a = number(left, i);
        const qint64 b = number(right, i);
        if (a != b)
            return a > b;
    }
    return true;
}
