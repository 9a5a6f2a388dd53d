/*
 * Turns the raw bytes of an INI file or a property list into server records. Each reader reduces
 * its format to flat text pairs, such as "0_hostaddr" with a host name, and importedServers alone
 * decides what makes a usable entry. Both readers try the serverentries group first and turn to
 * latesthosts only when that yields no server. An absent result means the bytes were refused,
 * while an empty list means they were readable but held no usable server.
 */
#include "settings/TeamTalkConfigFileReader.h"

#include "settings/BinaryPropertyListShape.h"
#include "settings/StrictNumberText.h"
#include "settings/XmlInputShape.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

using FlatKeys = QHash<QString, QString>;
using ImportedServer = TeamTalkConfigFileReader::ImportedServer;

// Stands for a value that cannot be read faithfully; an entry holding it is
// left out.
const QString unreadableValue(QChar(0));

// Absent, empty and unrecognised text all count as false; "1", "true" and "yes" are accepted in
// any case and with surrounding white space.
bool parseBool(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString text = value->trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

// Groups pairs by the number before the first underscore, then builds one server per group:
// "3_tcpport" becomes field "tcpport" of entry 3. Later underscores stay in the field name. An
// entry without a host is dropped, and so is one with a NUL in any field listed in fieldsRead.
QList<ImportedServer> importedServers(const FlatKeys &pairs)
{
    // A node map per entry: a hash per entry costs kilobytes, which adds up
    // over the tens of thousands of entries an outside file may hold.
    using Fields = std::map<QString, QString>;
    // The hash is walked in no fixed order; this ordered map returns the servers by number, with 2
    // before 10.
    std::map<qint64, Fields> entries;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        const qsizetype underscore = it.key().indexOf(QLatin1Char('_'));
        // Skips keys with no underscore and keys that begin with one, as neither has a number in
        // front.
        if (underscore <= 0)
            continue;
        const auto number = StrictNumberText::integer(it.key().left(underscore));
        if (!number)
            continue;
        entries[*number].insert_or_assign(it.key().mid(underscore + 1), it.value());
    }

    static const char *const fieldsRead[] = {"hostaddr", "name", "tcpport", "udpport", "encrypted",
                                             "nickname", "username", "password", "channel", "chanpassword"};
    QList<ImportedServer> servers;
    servers.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries) {
        const Fields &fields = entry.second;
        // A missing field reads as empty text, so the checks below need not tell missing from
        // empty.
        const auto field = [&](const char *name) {
            const auto found = fields.find(QLatin1String(name));
            return found == fields.end() ? QString() : found->second;
        };
        const QString host = field("hostaddr");
        if (host.isEmpty())
            continue;
        // A NUL cannot be part of a host, a name or a password.
        if (std::any_of(std::begin(fieldsRead), std::end(fieldsRead),
                        [&](const char *name) { return field(name).contains(QChar(0)); }))
            continue;
        ImportedServer server;
        SavedServerRecord &record = server.record;
        record.id = QUuid::createUuid();
        record.host = host;
        record.name = field("name").isEmpty() ? host : field("name");
        // A TCP port that is missing or rejected becomes 10333, and such a UDP port follows the
        // TCP port. With tcpport 10500 and no udpport, both are 10500, so the TCP port must be set
        // first.
        record.tcpPort = StrictNumberText::port(field("tcpport")).value_or(10333);
        record.udpPort = StrictNumberText::port(field("udpport")).value_or(record.tcpPort);
        record.encrypted = parseBool(fields.count(QStringLiteral("encrypted"))
                                         ? std::optional<QString>(field("encrypted"))
                                         : std::nullopt);
        record.nickname = field("nickname");
        record.username = field("username");
        record.initialChannelPath = field("channel");
        record.initialChannelPassword = field("chanpassword");
        server.password = field("password");
        server.channelPassword = record.initialChannelPassword;
        servers.append(server);
    }
    return servers;
}

// Keeps the keys that start with the prefix and cuts it off, so "serverentries/0_name" becomes
// "0_name", the same form the INI sections give.
FlatKeys extractPrefixedKeys(const QString &prefix, const FlatKeys &all)
{
    FlatKeys result;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            result.insert(it.key().mid(prefix.size()), it.value());
    }
    return result;
}

// The value of a hexadecimal digit, or -1.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    // Setting bit 0x20 turns an upper-case letter into lower case: 'F' (0x46) becomes 'f' (0x66),
    // which gives 15.
    if ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
        return (u | 0x20) - 'a' + 10;
    return -1;
}

// Whether the XML text has a NUL byte inside a <key> element. libplist hands
// keys over as C strings, so such a key would arrive cut short.
bool hasNulInKey(const QByteArray &xml)
{
    for (qsizetype at = xml.indexOf('\0'); at >= 0; at = xml.indexOf('\0', at + 1)) {
        const QByteArrayView before = QByteArrayView(xml).first(at);
        // The NUL is inside a key when the last opening tag before it comes after the last closing
        // tag. With neither tag present both searches give -1, and the NUL is not counted.
        if (before.lastIndexOf("<key>") > before.lastIndexOf("</key>"))
            return true;
    }
    return false;
}

// Frees the whole property list tree through its root, so values taken from the tree must not be
// freed separately.
struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

} // namespace

// Works in two passes: the loop removes quotes and escapes, then the finished text is checked for
// the '@' forms. A backslash at the very end has nothing to escape and is dropped. Numeric escapes
// can produce a NUL, which later makes importedServers drop the entry if it lands in a field that
// is read.
QString TeamTalkConfigFileReader::unquotedIniValue(const QString &value)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString result;
    result.reserve(value.size());
    bool inQuotes = false;
    qsizetype i = 0;
    const qsizetype size = value.size();
    while (i < size) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            // Quotes only switch the state and are never copied; a literal quote has to arrive as
            // an escape.
            inQuotes = !inQuotes;
            ++i;
            // Spaces between a closing quote and what follows are padding.
            if (!inQuotes) {
                while (i < size && (value[i] == QLatin1Char(' ') || value[i] == QLatin1Char('\t')))
                    ++i;
            }
            continue;
        }
        if (c != QLatin1Char('\\')) {
            result.append(c);
            ++i;
            continue;
        }
        if (++i == size)
            break;
        const QChar escaped = value[i++];
        bool simple = false;
        for (const auto &pair : escapes) {
            if (escaped == QLatin1Char(pair[0])) {
                result.append(QLatin1Char(pair[1]));
                simple = true;
                break;
            }
        }
        if (simple)
            continue;
        if (escaped == QLatin1Char('x')) {
            // As many hex digits as follow, into one UTF-16 unit.
            char16_t unit = 0;
            bool any = false;
            while (i < size && hexDigit(value[i]) >= 0) {
                // Only the low 16 bits survive: "\x41" gives 0x41, while "\x12345" ends as 0x2345.
                // Without any digit after the x, nothing is appended.
                unit = char16_t((unit << 4) + hexDigit(value[i]));
                any = true;
                ++i;
            }
            if (any)
                result.append(QChar(unit));
        } else if (escaped >= QLatin1Char('0') && escaped <= QLatin1Char('7')) {
            char16_t unit = char16_t(escaped.unicode() - '0');
            // Takes octal digits for as long as they follow: "\101" goes 1, 8, 65, which is 'A'.
            while (i < size && value[i] >= QLatin1Char('0') && value[i] <= QLatin1Char('7'))
                unit = char16_t((unit << 3) + (value[i++].unicode() - '0'));
            result.append(QChar(unit));
        }
        // Any other escaped character is dropped, as the writer's reader does.
    }
    // "@@" stands for one leading '@'; "@ByteArray(...)" holds bytes;
    // "@Invalid()" is no value. Other "@Type(...)" forms stay as they are.
    if (result.startsWith(QLatin1String("@@")))
        return result.mid(1);
    if (result == QLatin1String("@Invalid()"))
        return QString();
    // The prefix has 11 characters and the closing bracket is one more, hence 11 and size minus
    // 12. Each character stands for one byte, so Latin-1 restores the bytes before they are
    // decoded as UTF-8: units C3 and A9 become a single "é".
    if (result.startsWith(QLatin1String("@ByteArray(")) && result.endsWith(QLatin1Char(')')))
        return QString::fromUtf8(result.mid(11, result.size() - 12).toLatin1());
    return result;
}

// Splits the text into sections of key and value pairs, then hands one section to importedServers.
// Section names and keys are matched with their case.
std::optional<QList<ImportedServer>> TeamTalkConfigFileReader::readINI(const QByteArray &bytes)
{
    if (bytes.size() > maximumFileSize)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes count as an error instead of
    // being held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs when the result is converted to QString, so the conversion has to come before
    // hasError is asked.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;

    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x0B\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QHash<QString, FlatKeys> sections;
    QString section;
    // A CR LF pair splits twice; the empty line between is skipped below.
    for (const QString &rawLine : text.split(lineBreaks)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() >= 2) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // The first '=' ends the key, so a value may contain more of them. Trimming comes before
        // unquoting, which keeps spaces inside quotes. A repeated key keeps its last value.
        sections[section].insert(line.left(equals).trimmed(), unquotedIniValue(line.mid(equals + 1).trimmed()));
    }
    auto servers = importedServers(sections.value(QStringLiteral("serverentries")));
    if (servers.isEmpty())
        servers = importedServers(sections.value(QStringLiteral("latesthosts")));
    return servers;
}

// Checks the shape of the bytes, lets libplist parse them, flattens the top-level dictionary to
// text and passes on the keys under one prefix. The size check also keeps the casts to uint32_t
// below from losing anything.
std::optional<QList<ImportedServer>> TeamTalkConfigFileReader::readPlist(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumFileSize)
        return std::nullopt;
    QSet<QString> keysHoldingNul;
    if (plist_is_binary(bytes.constData(), uint32_t(bytes.size()))) {
        BinaryPropertyListShape::Limits limits;
        limits.depth = maximumNesting;
        const auto shape = BinaryPropertyListShape::measure(bytes, limits);
        if (!shape.acceptable || shape.topKeyHoldsNul)
            return std::nullopt;
        keysHoldingNul = shape.keysOfValuesHoldingNul;
    } else {
        const XmlInputShape shape = XmlInputShape::measure(bytes);
        // The document's own <plist> element is one level more.
        if (shape.depth > maximumNesting + 1 || shape.attributesPerElement > maximumNesting || hasNulInKey(bytes))
            return std::nullopt;
    }

    plist_t rootNode = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &rootNode);
    // Takes ownership before the checks, so that every return below frees the tree. A null root is
    // left alone by unique_ptr.
    const std::unique_ptr<void, PlistDeleter> root(rootNode);
    if (!rootNode || plist_get_node_type(rootNode) != PLIST_DICT)
        return std::nullopt;

    FlatKeys flat;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(rootNode, &iter);
    if (!iter)
        return std::nullopt;
    // The loop ends when no key comes back. Each key is a copy that must be freed here, while the
    // value still belongs to the tree. Nothing returns from inside the loop, so the iterator is
    // always freed after it.
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(rootNode, iter, &key, &value);
        if (!key)
            break;
        const QString name = QString::fromUtf8(key);
        std::free(key);
        if (!value)
            continue;
        // Comes before the switch so that the value itself is never fetched; the marker then makes
        // importedServers drop the entry if the field is one it reads.
        if (keysHoldingNul.contains(name)) {
            flat.insert(name, unreadableValue);
            continue;
        }
        // Numbers and booleans become text, so a port stored as an integer or as a string goes
        // through the same port check later.
        switch (plist_get_node_type(value)) {
        case PLIST_STRING: {
            // The length-aware call: text holding a NUL would make the
            // C-string call abort inside libplist.
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(value, &length);
            if (text)
                flat.insert(name, QString::fromUtf8(text, qsizetype(length)));
            break;
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(value, &number);
            // Negative integers arrive in two's complement.
            flat.insert(name, QString::number(qint64(number)));
            break;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(value, &number);
            // Seventeen significant digits are enough to restore any double, and a whole number
            // such as 10333.0 still prints as "10333".
            flat.insert(name, QString::number(number, 'g', 17));
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            flat.insert(name, flag ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        }
        // Other node types add no pair, so their field counts as missing.
        default:
            break;
        }
    }
    std::free(iter);

    auto servers = importedServers(extractPrefixedKeys(QStringLiteral("serverentries/"), flat));
    if (servers.isEmpty())
        servers = importedServers(extractPrefixedKeys(QStringLiteral("latesthosts/"), flat));
    return servers;
}
