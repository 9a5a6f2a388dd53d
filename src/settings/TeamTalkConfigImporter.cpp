#include "settings/TeamTalkConfigImporter.h"
#include "settings/StrictNumberText.h"

#include "settings/SavedServerStore.h"
#include "settings/TeamTalkConfigAccessStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

using FlatKeys = QHash<QString, QString>;

bool parseBool(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString text = value->trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

QList<TeamTalkConfigImporter::ImportedServer> importedServers(const FlatKeys &pairs)
{
    std::map<qint64, FlatKeys> entries;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        const qsizetype underscore = it.key().indexOf(QLatin1Char('_'));
        if (underscore <= 0)
            continue;
        const auto number = StrictNumberText::integer(it.key().left(underscore));
        if (!number)
            continue;
        entries[*number].insert(it.key().mid(underscore + 1), it.value());
    }

    QList<TeamTalkConfigImporter::ImportedServer> servers;
    for (const auto &[number, fields] : entries) {
        const auto field = [&](const char *name) { return fields.value(QLatin1String(name)); };
        const QString host = field("hostaddr");
        if (host.isEmpty())
            continue;
        TeamTalkConfigImporter::ImportedServer server;
        SavedServerRecord &record = server.record;
        record.id = QUuid::createUuid();
        record.host = host;
        record.name = field("name").isEmpty() ? host : field("name");
        record.tcpPort = StrictNumberText::port(field("tcpport")).value_or(10333);
        record.udpPort = StrictNumberText::port(field("udpport")).value_or(record.tcpPort);
        record.encrypted = parseBool(fields.contains(QStringLiteral("encrypted"))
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

FlatKeys extractPrefixedKeys(const QString &prefix, const FlatKeys &all)
{
    FlatKeys result;
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key().startsWith(prefix))
            result.insert(it.key().mid(prefix.size()), it.value());
    }
    return result;
}

std::optional<QList<TeamTalkConfigImporter::ImportedServer>> parseINI(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || file.error() != QFileDevice::NoError)
        return std::nullopt;

    static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x0B\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QHash<QString, FlatKeys> sections;
    QString section;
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
        sections[section].insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    auto servers = importedServers(sections.value(QStringLiteral("serverentries")));
    if (servers.isEmpty())
        servers = importedServers(sections.value(QStringLiteral("latesthosts")));
    return servers;
}

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};

std::optional<QList<TeamTalkConfigImporter::ImportedServer>> parsePlist(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty() || bytes.size() > 0x7fffffff)
        return std::nullopt;
    plist_t rootNode = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &rootNode);
    const std::unique_ptr<void, PlistDeleter> root(rootNode);
    if (!rootNode || plist_get_node_type(rootNode) != PLIST_DICT)
        return std::nullopt;

    FlatKeys flat;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(rootNode, &iter);
    if (!iter)
        return std::nullopt;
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
        switch (plist_get_node_type(value)) {
        case PLIST_STRING: {
            char *text = nullptr;
            plist_get_string_val(value, &text);
            if (text) {
                flat.insert(name, QString::fromUtf8(text));
                std::free(text);
            }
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
            flat.insert(name, QString::number(number, 'g', 17));
            break;
        }
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            flat.insert(name, flag ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        }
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

bool sameText(const QString &a, const QString &b)
{
    return a == b
        || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameHost(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool matchesForReplace(const SavedServerRecord &saved, const SavedServerRecord &imported)
{
    return sameText(saved.name, imported.name) && sameHost(saved.host, imported.host)
        && saved.tcpPort == imported.tcpPort && saved.udpPort == imported.udpPort
        && saved.encrypted == imported.encrypted && sameText(saved.nickname, imported.nickname)
        && sameText(saved.username, imported.username)
        && sameText(saved.initialChannelPath, imported.initialChannelPath);
}

bool matchesForSkip(const SavedServerRecord &saved, const SavedServerRecord &imported)
{
    return sameHost(saved.host, imported.host) && saved.tcpPort == imported.tcpPort
        && saved.udpPort == imported.udpPort && saved.encrypted == imported.encrypted
        && sameText(saved.username, imported.username);
}

} // namespace

QString TeamTalkConfigImporter::ImportError::localizedDescription() const
{
    switch (m_case) {
    case Case::unsupportedFileType:
        return qtTrId("teamTalkImport.error.unsupportedFileType");
    case Case::unreadableConfig:
        return qtTrId("teamTalkImport.error.unreadableConfig");
    case Case::noServersFound:
        return qtTrId("teamTalkImport.error.noServersFound");
    }
    return QString();
}

QString TeamTalkConfigImporter::Outcome::localizedErrorDescription() const
{
    if (importError)
        return importError->localizedDescription();
    if (passwordError)
        return passwordError->localizedDescription();
    return QString();
}

TeamTalkConfigImporter::TeamTalkConfigImporter(const QString &homeDirectory,
                                               TeamTalkConfigAccessStore &accessStore)
    : m_homeDirectory(homeDirectory)
    , m_accessStore(accessStore)
{
}

QString TeamTalkConfigImporter::vendorFolderName()
{
    return QStringLiteral("BearWare.dk");
}

QString TeamTalkConfigImporter::preferencesFileName()
{
    return QStringLiteral("dk.bearware.TeamTalk5.plist");
}

QList<TeamTalkConfigImporter::CandidateSource> TeamTalkConfigImporter::candidateSources() const
{
    const QDir home(m_homeDirectory);
    const QString ini = QStringLiteral("TeamTalk5.ini");
    return {
        {home.filePath(QStringLiteral(".config/") + vendorFolderName() + QLatin1Char('/') + ini), 0},
        {home.filePath(QStringLiteral("Library/Preferences/") + vendorFolderName() + QLatin1Char('/') + ini), 1},
        {home.filePath(QStringLiteral("Library/Preferences/") + preferencesFileName()), 2},
    };
}

std::optional<QString> TeamTalkConfigImporter::defaultConfigURL() const
{
    if (const auto remembered = m_accessStore.resolveURL())
        return remembered;
    QList<CandidateSource> existing;
    for (const CandidateSource &candidate : candidateSources()) {
        if (QFileInfo(candidate.url).isFile())
            existing.append(candidate);
    }
    std::sort(existing.begin(), existing.end(), [](const CandidateSource &a, const CandidateSource &b) {
        return a.priority != b.priority ? a.priority < b.priority : a.url < b.url;
    });
    if (existing.isEmpty())
        return std::nullopt;
    return existing.first().url;
}

QString TeamTalkConfigImporter::defaultConfigDirectoryURL() const
{
    if (const auto file = defaultConfigURL())
        return QFileInfo(*file).absolutePath();
    return QDir(m_homeDirectory).filePath(QStringLiteral(".config/") + vendorFolderName());
}

std::optional<QList<TeamTalkConfigImporter::ImportedServer>>
TeamTalkConfigImporter::loadServers(const QString &filePath, std::optional<ImportError> &error) const
{
    const QString extension = QFileInfo(filePath).suffix().toLower();
    std::optional<QList<ImportedServer>> servers;
    if (extension == QLatin1String("ini"))
        servers = parseINI(filePath);
    else if (extension == QLatin1String("plist"))
        servers = parsePlist(filePath);
    else {
        error = ImportError(ImportError::Case::unsupportedFileType);
        return std::nullopt;
    }
    if (!servers)
        error = ImportError(ImportError::Case::unreadableConfig);
    return servers;
}

TeamTalkConfigImporter::Outcome TeamTalkConfigImporter::importServers(const QString &filePath,
                                                                      SavedServerStore &store,
                                                                      ServerPasswordStore &passwordStore) const
{
    Outcome outcome;
    const auto servers = loadServers(filePath, outcome.importError);
    if (!servers)
        return outcome;
    if (servers->isEmpty()) {
        outcome.importError = ImportError(ImportError::Case::noServersFound);
        return outcome;
    }

    QList<SavedServerRecord> working = store.allRecords();
    TeamTalkImportResult result;
    result.sourceURL = filePath;
    // An entry without a password never removes one the user has stored.
    const auto writePasswords = [&](const ImportedServer &server, const QUuid &id) {
        if (!server.password.isEmpty()) {
            if (auto error = passwordStore.setStoredPassword(server.password, id, ServerPasswordStore::Kind::server))
                return error;
        }
        if (!server.channelPassword.isEmpty())
            return passwordStore.setStoredPassword(server.channelPassword, id, ServerPasswordStore::Kind::channel);
        return std::optional<ServerPasswordStore::PasswordStoreError>();
    };

    for (const ImportedServer &server : *servers) {
        const auto replaced = std::find_if(working.begin(), working.end(), [&](const SavedServerRecord &saved) {
            return matchesForReplace(saved, server.record);
        });
        if (replaced != working.end()) {
            SavedServerRecord record = server.record;
            record.id = replaced->id;
            *replaced = record;
            if ((outcome.passwordError = writePasswords(server, record.id)))
                return outcome;
            ++result.importedCount;
            continue;
        }
        const bool skipped = std::any_of(working.cbegin(), working.cend(), [&](const SavedServerRecord &saved) {
            return matchesForSkip(saved, server.record);
        });
        if (skipped) {
            ++result.skippedCount;
            continue;
        }
        working.append(server.record);
        if ((outcome.passwordError = writePasswords(server, server.record.id)))
            return outcome;
        ++result.importedCount;
    }
    store.replaceRecords(working);
    outcome.result = result;
    return outcome;
}
