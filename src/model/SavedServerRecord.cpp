#include "model/SavedServerRecord.h"

#include <QJsonValue>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// An explicit null counts as a missing key. A missing optional key succeeds with an empty out,
// while a value of another type fails even when the key is optional.
bool readString(const QJsonObject &object, const QString &key, bool required, QString &out,
                QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (!required) {
            out.clear();
            return true;
        }
        if (error)
            *error = QStringLiteral("missing key \"%1\"").arg(key);
        return false;
    }
    if (!value.isString()) {
        if (error)
            *error = QStringLiteral("key \"%1\" is not a string").arg(key);
        return false;
    }
    out = value.toString();
    return true;
}

bool readInteger(const QJsonObject &object, const QString &key, int &out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        if (error)
            *error = QStringLiteral("missing key \"%1\"").arg(key);
        return false;
    }
    const double number = value.toDouble();
    // A fraction or a number outside int is the wrong type, never a wrapped port.
    if (!value.isDouble() || std::trunc(number) != number
        || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max())) {
        if (error)
            *error = QStringLiteral("key \"%1\" is not an integer").arg(key);
        return false;
    }
    out = int(number);
    return true;
}

bool readBool(const QJsonObject &object, const QString &key, bool &out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        if (error)
            *error = (value.isUndefined() || value.isNull())
                ? QStringLiteral("missing key \"%1\"").arg(key)
                : QStringLiteral("key \"%1\" is not a boolean").arg(key);
        return false;
    }
    out = value.toBool();
    return true;
}

// ASCII only by design of the ranges: bytes of a multi-byte UTF-8 character are 0x80 or above and
// so always get encoded.
bool isUnreserved(uchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

// Percent-encodes every byte outside the unreserved set, and '/' too unless
// keepSlash (a channel path keeps its slashes; a host must not).
QString percentEncode(const QString &text, bool keepSlash)
{
    static const char hex[] = "0123456789ABCDEF";
    QString encoded;
    const QByteArray utf8 = text.toUtf8();
    // The worst case is three characters for each byte.
    encoded.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative and index
        // outside the hex table. As uchar it splits into 0xC and 0x3 and gives "%C3".
        const auto c = static_cast<uchar>(ch);
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            encoded.append(QLatin1Char(char(c)));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[c >> 4]));
            encoded.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return encoded;
}

// Whether the text is an IPv6 address (no zone), as a link reader parses it.
// Text such as "192.0.2.1:80" is not: in a link it would read back as an IPv4
// address with a port.
bool isIPv6Address(const QString &text)
{
    // A plain IPv4 address would pass the character test below, so the colon is what separates the
    // two kinds.
    if (!text.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : text) {
        const bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            || c == QLatin1Char(':') || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    // The characters alone prove little (":::::" has only allowed ones), so QUrl's strict parser
    // has the last word.
    QUrl url;
    url.setHost(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

bool isBracketed(const QString &host)
{
    return host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
}

} // namespace

// initialChannelPassword is not written, so a record that goes through toJson and fromJson comes
// back with it empty.
QJsonObject SavedServerRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("host"), host);
    object.insert(QStringLiteral("tcpPort"), tcpPort);
    object.insert(QStringLiteral("udpPort"), udpPort);
    object.insert(QStringLiteral("encrypted"), encrypted);
    object.insert(QStringLiteral("nickname"), nickname);
    object.insert(QStringLiteral("username"), username);
    object.insert(QStringLiteral("initialChannelPath"), initialChannelPath);
    return object;
}

std::optional<SavedServerRecord> SavedServerRecord::fromJson(const QJsonObject &object,
                                                             QString *error)
{
    SavedServerRecord record;
    QString idText;
    if (!readString(object, QStringLiteral("id"), true, idText, error))
        return std::nullopt;
    const auto id = idFromText(idText);
    if (!id) {
        if (error)
            *error = QStringLiteral("key \"id\" is not a UUID");
        return std::nullopt;
    }
    record.id = *id;
    // The || chain stops at the first key that fails, so error names that one and the half-filled
    // record is dropped. Only the initial channel's path and password may be absent.
    if (!readString(object, QStringLiteral("name"), true, record.name, error)
        || !readString(object, QStringLiteral("host"), true, record.host, error)
        || !readInteger(object, QStringLiteral("tcpPort"), record.tcpPort, error)
        || !readInteger(object, QStringLiteral("udpPort"), record.udpPort, error)
        || !readBool(object, QStringLiteral("encrypted"), record.encrypted, error)
        || !readString(object, QStringLiteral("nickname"), true, record.nickname, error)
        || !readString(object, QStringLiteral("username"), true, record.username, error)
        || !readString(object, QStringLiteral("initialChannelPath"), false,
                       record.initialChannelPath, error)
        || !readString(object, QStringLiteral("initialChannelPassword"), false,
                       record.initialChannelPassword, error))
        return std::nullopt;
    return record;
}

// Password, channel path and channel password come from the arguments alone; the record's own
// initialChannelPath and initialChannelPassword are not consulted.
QString SavedServerRecord::generateLink(const std::optional<QString> &password,
                                        const std::optional<QString> &channelPath,
                                        const std::optional<QString> &channelPassword) const
{
    // "::1" becomes "[::1]". A host stored as "[::1]" is valid too, but isIPv6Address refuses its
    // brackets, so it takes the last branch and is not bracketed twice. "a/b" is not valid and
    // becomes "a%2Fb".
    QString link = QStringLiteral("tt://");
    // An IPv6 address goes in brackets, else its colons would read as a port.
    // Any other host that is not valid is encoded whole, '/' included, so the
    // link reads as having no valid host rather than as another server.
    if (!isValidHost(host))
        link += percentEncode(host, false);
    else if (isIPv6Address(host))
        link += QLatin1Char('[') + host + QLatin1Char(']');
    else
        link += host;
    link += QStringLiteral("?tcpport=") + QString::number(tcpPort);
    link += QStringLiteral("&udpport=") + QString::number(udpPort);
    link += QStringLiteral("&encrypted=") + (encrypted ? QStringLiteral("true") : QStringLiteral("false"));
    // Empty or absent values leave out their parameter. Encoding keeps a value from ending early:
    // "a&b" is written as "a%26b", so the rest is not read as another parameter.
    if (!username.isEmpty())
        link += QStringLiteral("&username=") + percentEncode(username, true);
    if (password && !password->isEmpty())
        link += QStringLiteral("&password=") + percentEncode(*password, true);
    if (channelPath && !channelPath->isEmpty())
        link += QStringLiteral("&channel=") + percentEncode(*channelPath, true);
    if (channelPassword && !channelPassword->isEmpty())
        link += QStringLiteral("&chanpasswd=") + percentEncode(*channelPassword, true);
    return link;
}

std::optional<QUuid> SavedServerRecord::idFromText(const QString &text)
{
    // 32 hex digits and 4 hyphens make 36 characters. This strict form is checked first because
    // QUuid::fromString also takes text in braces.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hexDigit = (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        // Both ways are checked: a hyphen must stand at the four places and nowhere else. For
        // index 8 only '-' passes, for index 9 only a hex digit.
        if (hyphenPlace ? c != QLatin1Char('-') : !hexDigit)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

bool SavedServerRecord::isValidHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Brackets must be handled before the colon test, since isIPv6Address accepts no '[' and would
    // refuse the bracketed form. "[]" leaves an empty text and fails.
    if (isBracketed(host))
        return isIPv6Address(host.mid(1, host.size() - 2));
    if (host.contains(QLatin1Char(':')))
        return isIPv6Address(host);
    if (host.startsWith(QLatin1Char('.')) || host.startsWith(QLatin1Char('-')))
        return false;
    // Letters beyond ASCII pass, leaving international names to QUrl below. Characters that would
    // change how a link is split, such as '/', '?', '@' or '%', are refused here.
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')
              || c == QLatin1Char('.')))
            return false;
    }
    // What a link reader accepts as a host (labels, their lengths, IDN).
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // setHost lets some empty or odd labels through ("ve..", "ve.-") that a
    // reader of the whole link refuses: the host must survive that reading.
    const QUrl link(QStringLiteral("tt://") + host);
    // The comparison is with url.host(), not with the text given, because QUrl normalises hosts:
    // "ABC" reads back as "abc" on both sides and still matches.
    return link.isValid() && link.host() == url.host();
}
