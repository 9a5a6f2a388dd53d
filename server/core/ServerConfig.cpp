/*
 * Turns the server's settings into JSON and back, and replaces the file that holds them without
 * leaving it half written. loadFile() parses a file and passes its folder to fromJson(), which
 * starts from the constructor's defaults, lays the given values over them, and checks and
 * normalises accounts and channels. toJson() is the way back, and save() writes its text to
 * configPath. Records go through Message in both directions, so the two helpers below decide which
 * JSON types survive. Functions that can fail return none or false and fill in *error when the
 * caller gave one.
 */
#include "core/ServerConfig.h"

#include "protocol/Protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#endif

using namespace protocol;

namespace {

// Records travel through Message, so JSON and the wire share one field list.
Message messageFromJson(const QJsonObject &object)
{
    // The message name is a placeholder: records are read from the fields, and the name does not
    // reach the JSON.
    Message m("config");
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        // Keys that Message does not take as names are dropped without an error, and so are null
        // and nested object values, which match no branch below. That is how an account's or
        // channel's extra entries can sit beside the record fields.
        if (!Message::isValidName(key))
            continue;
        // JSON has one number type, a double. The cast to qint64 cuts off a fraction (2.9 becomes
        // 2), and whole numbers are exact up to 2^53.
        const QJsonValue v = it.value();
        if (v.isBool())
            m.setBoolean(key, v.toBool());
        else if (v.isDouble())
            m.setInteger(key, qint64(v.toDouble()));
        else if (v.isString())
            m.setString(key, v.toString());
        else if (v.isArray()) {
            // List fields hold integers only: an item that is not a number is read as 0 and keeps
            // its place in the list.
            QList<qint64> list;
            for (const QJsonValue &item : v.toArray())
                list.append(qint64(item.toDouble()));
            m.setIntegers(key, list);
        }
    }
    return m;
}

// The inverse of messageFromJson(). A field holds an integer, a text or a list of integers; the
// last branch takes the list for granted, so a new kind of field needs a branch of its own or
// std::get throws.
QJsonObject jsonFromMessage(const Message &m)
{
    QJsonObject object;
    for (const Field &field : m.fields()) {
        const QString key = QString::fromUtf8(field.key);
        if (const qint64 *i = std::get_if<qint64>(&field.value)) {
            object.insert(key, double(*i));
        } else if (const QString *s = std::get_if<QString>(&field.value)) {
            object.insert(key, *s);
        } else {
            QJsonArray array;
            for (qint64 n : std::get<QList<qint64>>(field.value))
                array.append(double(n));
            object.insert(key, array);
        }
    }
    return object;
}

// Makes a relative path absolute against baseDir. An empty path stays empty, because elsewhere
// empty means "not set": joined to the folder, an unset certificate would look like a configured
// one and turn TLS on.
QString resolve(const QString &path, const QString &baseDir)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || baseDir.isEmpty())
        return path;
    return QDir(baseDir).filePath(path);
}

// "/A/B/" -> ["A", "B"]; the root "/" -> [].
QStringList pathParts(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

// These values also serve as the defaults for a configuration file: fromJson() begins with such an
// object and fills the gaps of the "server" section from it.
ServerConfig::ServerConfig()
{
    properties.name = QStringLiteral("Quillmere server");
    properties.maxUsers = 1000;
    properties.userTimeout = 60;
    // Guessing is slowed and stopped, and one address cannot fill the server, unless configured otherwise.
    properties.maxLoginAttempts = 5;
    properties.loginDelayMSec = 250;
    properties.maxLoginsPerIPAddress = 16;
    properties.serverVersion = QStringLiteral("0.1.0");
    properties.protocolVersion = qint32(kProtocolVersion);
}

std::optional<ServerConfig> ServerConfig::loadFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return std::nullopt;
    }
    // The file's own folder is the base for relative paths, not the folder the process was started
    // in. configPath is set only once parsing has succeeded, and a configuration made by
    // fromJson() alone has none, so it cannot be saved.
    auto config = fromJson(doc.object(), QFileInfo(path).absolutePath(), error);
    if (config)
        config->configPath = QFileInfo(path).absoluteFilePath();
    return config;
}

std::optional<ServerConfig> ServerConfig::fromJson(const QJsonObject &json, const QString &baseDir,
                                                   QString *error)
{
    auto fail = [&](const QString &text) -> std::optional<ServerConfig> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    ServerConfig c;
    const QJsonObject tls = json.value("tls").toObject();
    // The values are kept twice: in `written` exactly as the file has them, for toJson(), and in
    // the plain members with resolved paths, for use. With the file in /etc/q, a dataDir of "data"
    // runs as /etc/q/data and is saved as "data" again.
    AsWritten written;
    written.host = json.value("host").toString(c.host);
    written.tcpPort = quint16(json.value("tcpPort").toInt(c.tcpPort));
    written.udpPort = json.value("udpPort").toInt(c.udpPort);
    written.dataDir = json.value("dataDir").toString();
    written.certificatePath = tls.value("certificate").toString();
    written.keyPath = tls.value("key").toString();
    c.asWritten = written;
    c.host = written.host;
    c.tcpPort = written.tcpPort;
    c.udpPort = written.udpPort;
    c.dataDir = resolve(written.dataDir, baseDir);
    c.certificatePath = resolve(written.certificatePath, baseDir);
    c.keyPath = resolve(written.keyPath, baseDir);
    c.passwordIterations = json.value("passwordIterations").toInt(c.passwordIterations);
    c.commandsPerSecond = json.value("commandsPerSecond").toInt(c.commandsPerSecond);
    c.commandBurst = json.value("commandBurst").toInt(c.commandBurst);
    c.passwordCheckThreads = json.value("passwordCheckThreads").toInt(c.passwordCheckThreads);
    c.loginChecksPerAddress = json.value("loginChecksPerAddress").toInt(c.loginChecksPerAddress);
    c.loginLockoutSeconds = json.value("loginLockoutSeconds").toInt(c.loginLockoutSeconds);
    c.maxConnectionsPerAddress = json.value("maxConnectionsPerAddress").toInt(c.maxConnectionsPerAddress);
    c.tlsHandshakeSeconds = json.value("tlsHandshakeSeconds").toInt(c.tlsHandshakeSeconds);
    c.loginSeconds = json.value("loginSeconds").toInt(c.loginSeconds);
    c.maxConnectionsNotLoggedIn = json.value("maxConnectionsNotLoggedIn").toInt(c.maxConnectionsNotLoggedIn);
    c.maxFileSize = qint64(json.value("maxFileSize").toDouble(double(c.maxFileSize)));
    c.channelDiskQuota = qint64(json.value("channelDiskQuota").toDouble(double(c.channelDiskQuota)));
    c.maxTransfersPerUser = json.value("maxTransfersPerUser").toInt(c.maxTransfersPerUser);
    c.maxTemporaryChannelsPerUser = json.value("maxTemporaryChannelsPerUser").toInt(c.maxTemporaryChannelsPerUser);
    c.emptyTemporaryChannelSeconds = json.value("emptyTemporaryChannelSeconds").toInt(c.emptyTemporaryChannelSeconds);

    // Without this section the constructor's properties stay untouched. With it, readFrom() builds
    // a whole new record, so each default the file does not mention must be copied into the
    // message first, or the setting would be lost.
    if (json.contains("server")) {
        Message m = messageFromJson(json.value("server").toObject());
        // Defaults for what the file leaves out.
        Message defaults = c.properties.toMessage("defaults");
        for (const Field &f : defaults.fields())
            if (!m.has(f.key))
                m.set(f.key, f.value);
        c.properties = ServerPropertiesRecord::readFrom(m);
        // The protocol version belongs to the program, not to the file, so a value in the file is
        // overruled.
        c.properties.protocolVersion = qint32(kProtocolVersion);
    }

    for (const QJsonValue &v : json.value("accounts").toArray()) {
        const QJsonObject o = v.toObject();
        ServerAccount a;
        a.account = UserAccountRecord::readFrom(messageFromJson(o));
        // The test is on the JSON and not on the value read, so that a type or rights written as 0
        // are kept and the defaults apply only where the key is absent.
        if (!o.contains("userType"))
            a.account.userType = UserType::Default;
        if (!o.contains("userRights"))
            a.account.userRights = UserRight::DefaultRights;
        // A plain password stays out of the stored record; below it is taken from the JSON object
        // and goes straight into the hash.
        a.account.password.clear();
        // A stored hash takes precedence over a plain "password" beside it. Its own iteration
        // count comes with it, so changing passwordIterations affects newly made hashes and leaves
        // existing ones verifiable.
        if (o.contains("passwordHash")) {
            a.password.hash = QByteArray::fromBase64(o.value("passwordHash").toString().toLatin1());
            a.password.salt = QByteArray::fromBase64(o.value("salt").toString().toLatin1());
            a.password.iterations = o.value("iterations").toInt();
            if (a.password.isNull() || a.password.iterations < 1)
                return fail(QStringLiteral("Account \"%1\" has an invalid password hash").arg(a.account.username));
        } else {
            a.password = PasswordHash::make(o.value("password").toString(), c.passwordIterations);
        }
        // Usernames must be unique, compared exactly, case included. One duplicate rejects the
        // whole configuration.
        for (const ServerAccount &other : c.accounts)
            if (other.account.username == a.account.username)
                return fail(QStringLiteral("Account \"%1\" is listed twice").arg(a.account.username));
        c.accounts.append(a);
    }

    QList<ServerChannelConfig> channels;
    for (const QJsonValue &v : json.value("channels").toArray()) {
        const QJsonObject o = v.toObject();
        ServerChannelConfig ch;
        const Message m = messageFromJson(o);
        ch.channel = ChannelRecord::readFrom(m);
        if (!m.has("channelType"))
            ch.channel.channelType = ChannelType::Permanent;
        // The file calls the id "id", as toJson() writes it, so readFrom() does not supply it. A
        // missing id becomes 0, which ServerCore::start() replaces with a free one.
        ch.channel.channelId = o.value("id").toInt();
        QString path = ch.channel.path.trimmed();
        if (!path.startsWith(QLatin1Char('/')))
            return fail(QStringLiteral("Channel path \"%1\" does not start with /").arg(path));
        // Splitting and joining gives each path one spelling, with a slash at both ends: "/A//B"
        // becomes "/A/B/". Finding parents and duplicates in ServerCore::start() compares these
        // strings and relies on it. The name is derived from the last part, so the two cannot
        // disagree.
        const QStringList parts = pathParts(path);
        ch.channel.path = parts.isEmpty() ? QStringLiteral("/")
                                          : QLatin1Char('/') + parts.join(QLatin1Char('/')) + QLatin1Char('/');
        ch.channel.name = parts.isEmpty() ? QString() : parts.last();
        for (const QJsonValue &fv : o.value("files").toArray()) {
            const QJsonObject fo = fv.toObject();
            RemoteFileRecord f;
            f.fileId = fo.value("id").toInt();
            f.fileName = fo.value("name").toString();
            f.fileSize = qint64(fo.value("size").toDouble());
            f.username = fo.value("username").toString();
            ch.files.append(f);
        }
        channels.append(ch);
    }
    // Parents first.
    std::stable_sort(channels.begin(), channels.end(), [](const auto &a, const auto &b) {
        // The depth is the number of parts: "/" has 0, "/A/" 1 and "/A/B/" 2. The sort is stable,
        // so channels of equal depth keep the order of the file.
        return pathParts(a.channel.path).size() < pathParts(b.channel.path).size();
    });
    c.channels = channels;

    for (const QJsonValue &v : json.value("bans").toArray())
        c.bans.append(BanRecord::readFrom(messageFromJson(v.toObject())));
    return c;
}

QJsonObject ServerConfig::toJson() const
{
    // A loaded configuration writes back its original host, ports and paths even if the members
    // were changed since; one made in code has no such copy and writes the members.
    const AsWritten written = asWritten.value_or(
        AsWritten{host, tcpPort, udpPort, dataDir, certificatePath, keyPath});
    QJsonObject json;
    json.insert("host", written.host);
    json.insert("tcpPort", written.tcpPort);
    json.insert("udpPort", written.udpPort);
    json.insert("dataDir", written.dataDir);
    if (!written.certificatePath.isEmpty() || !written.keyPath.isEmpty())
        json.insert("tls", QJsonObject{{"certificate", written.certificatePath}, {"key", written.keyPath}});
    json.insert("passwordIterations", passwordIterations);
    json.insert("commandsPerSecond", commandsPerSecond);
    json.insert("commandBurst", commandBurst);
    json.insert("passwordCheckThreads", passwordCheckThreads);
    json.insert("loginChecksPerAddress", loginChecksPerAddress);
    json.insert("loginLockoutSeconds", loginLockoutSeconds);
    json.insert("maxConnectionsPerAddress", maxConnectionsPerAddress);
    json.insert("tlsHandshakeSeconds", tlsHandshakeSeconds);
    json.insert("loginSeconds", loginSeconds);
    json.insert("maxConnectionsNotLoggedIn", maxConnectionsNotLoggedIn);
    json.insert("maxFileSize", double(maxFileSize));
    json.insert("channelDiskQuota", double(channelDiskQuota));
    json.insert("maxTransfersPerUser", maxTransfersPerUser);
    json.insert("maxTemporaryChannelsPerUser", maxTemporaryChannelsPerUser);
    json.insert("emptyTemporaryChannelSeconds", emptyTemporaryChannelSeconds);

    QJsonObject server = jsonFromMessage(properties.toMessage("p"));
    // These are left out because they are set at run time or have their place elsewhere: the
    // ports, for one, are written at the top level.
    for (const char *derived : {"motd", "tcpPort", "udpPort", "serverVersion", "protocolVersion"})
        server.remove(QLatin1String(derived));
    json.insert("server", server);

    QJsonArray accountArray;
    for (const ServerAccount &a : accounts) {
        UserAccountRecord record = a.account;
        // The record is a copy, so clearing its password leaves the account alone. The hash, salt
        // and iterations written next are what fromJson() needs to rebuild it without the
        // password.
        record.password.clear();
        QJsonObject o = jsonFromMessage(record.toMessage("a"));
        o.insert("passwordHash", QString::fromLatin1(a.password.hash.toBase64()));
        o.insert("salt", QString::fromLatin1(a.password.salt.toBase64()));
        o.insert("iterations", a.password.iterations);
        accountArray.append(o);
    }
    json.insert("accounts", accountArray);

    QJsonArray channelArray;
    for (const ServerChannelConfig &ch : channels) {
        ChannelRecord record = ch.channel;
        QJsonObject o = jsonFromMessage(record.toMessage("c"));
        // What fromJson() or ServerCore::start() works out again from the path, the password or
        // the tree is not stored; the operators last only as long as the server runs. The id goes
        // back in under its file name, "id".
        for (const char *derived : {"channelId", "parentId", "name", "passwordProtected", "operators"})
            o.remove(QLatin1String(derived));
        o.insert("id", record.channelId);
        QJsonArray files;
        for (const RemoteFileRecord &f : ch.files)
            files.append(QJsonObject{{"id", f.fileId}, {"name", f.fileName},
                                     {"size", double(f.fileSize)}, {"username", f.username}});
        o.insert("files", files);
        channelArray.append(o);
    }
    json.insert("channels", channelArray);

    QJsonArray banArray;
    for (const BanRecord &b : bans)
        banArray.append(jsonFromMessage(b.toMessage("b")));
    json.insert("bans", banArray);
    return json;
}

bool ServerConfig::save(QString *error) const
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (configPath.isEmpty())
        return fail(QStringLiteral("No configuration file"));
    const QByteArray text = QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
    // Qt renames its temporary file over the old one even when a write or the
    // flush before the rename failed, cut off as it is (a full disk, a file
    // size limit). So every write goes straight to the file and is checked, and
    // nothing is committed unless all of it is there.
    QSaveFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot write %1: %2").arg(configPath, file.errorString()));
    // It holds channel and operator passwords: for the owner's eyes only,
    // whatever the file allowed before.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return fail(QStringLiteral("Cannot restrict the permissions of %1").arg(configPath));
    }
    const qint64 written = file.write(text);
    QString reason;
    // Three separate signs of trouble: a short or failed write, a failed flush, and a file whose
    // size differs from the text. The error text may be empty of a cause, so the byte count then
    // stands in; write() returns -1 on failure, which is shown as 0.
    if (written != text.size() || !file.flush() || file.size() != text.size()) {
        reason = file.error() != QFileDevice::NoError
                     ? file.errorString()
                     : QStringLiteral("%1 of %2 bytes written (is the disk full?)")
                           .arg(qMax<qint64>(0, written))
                           .arg(text.size());
    }
#ifdef Q_OS_UNIX
    // Some file systems tell of a full disk only here.
    else if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
#endif
    // An empty reason is the sign of success. Otherwise the temporary file is discarded and the
    // old configuration remains.
    if (!reason.isEmpty()) {
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write %1: %2; the file is left as it was").arg(configPath, reason));
    }
    if (!file.commit())
        return fail(QStringLiteral("Cannot replace %1: %2").arg(configPath, file.errorString()));
    return true;
}
