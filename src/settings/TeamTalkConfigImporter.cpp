/*
 * Brings the servers of a configuration file into the saved list and suggests where such a file
 * may be. An import loads the entries through the reader that fits the file extension, then lets
 * each one replace a matching record, be skipped as already known, or be appended to a working
 * copy. Passwords are written during that loop, but the records reach the store only after the
 * last entry, so a password error ends the run with the saved list unchanged.
 */
#include "settings/TeamTalkConfigImporter.h"

#include "settings/SavedServerStore.h"
#include "settings/TeamTalkConfigAccessStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The file's bytes, or none when it cannot be read or is larger than any
// configuration file.
std::optional<QByteArray> readBounded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte past the limit, so an oversized file shows itself at 262145 bytes without
    // being read whole.
    const QByteArray bytes = file.read(TeamTalkConfigFileReader::maximumFileSize + 1);
    // A failed read and an empty file can both give empty bytes; only the file's error state tells
    // them apart.
    if (file.error() != QFileDevice::NoError || bytes.size() > TeamTalkConfigFileReader::maximumFileSize)
        return std::nullopt;
    return bytes;
}

// Compares with case but treats composed and decomposed forms as equal, so "é" as one character
// matches "e" followed by a combining accent. The plain comparison first avoids normalizing in the
// common case.
bool sameText(const QString &a, const QString &b)
{
    return a == b
        || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Host names are compared without case, as DNS does.
bool sameHost(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The passwords are left out on purpose of the comparison: an entry that differs only in them
// still matches and so can update the stored ones.
bool matchesForReplace(const SavedServerRecord &saved, const SavedServerRecord &imported)
{
    return sameText(saved.name, imported.name) && sameHost(saved.host, imported.host)
        && saved.tcpPort == imported.tcpPort && saved.udpPort == imported.udpPort
        && saved.encrypted == imported.encrypted && sameText(saved.nickname, imported.nickname)
        && sameText(saved.username, imported.username)
        && sameText(saved.initialChannelPath, imported.initialChannelPath);
}

// A looser test that ignores the name, nickname and channel. Whatever passes matchesForReplace
// passes this too, so the replace test has to run first or nothing would ever be replaced.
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

// At most one of the two errors is set by an import, since passwords are touched only after
// loading has succeeded.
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

// A remembered file that still resolves wins over the standard places. Otherwise the existing
// candidate with the lowest priority number is taken, and directories do not count.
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
        // Comparing paths on equal priority keeps the choice the same from run to run.
        return a.priority != b.priority ? a.priority < b.priority : a.url < b.url;
    });
    if (existing.isEmpty())
        return std::nullopt;
    return existing.first().url;
}

// Gives the folder of the default file, or the .config folder when there is none, without checking
// that this folder exists.
QString TeamTalkConfigImporter::defaultConfigDirectoryURL() const
{
    if (const auto file = defaultConfigURL())
        return QFileInfo(*file).absolutePath();
    return QDir(m_homeDirectory).filePath(QStringLiteral(".config/") + vendorFolderName());
}

// Sets the error only on failure. A readable file without servers gives an empty list and no
// error, which the caller has to handle itself.
std::optional<QList<TeamTalkConfigImporter::ImportedServer>>
TeamTalkConfigImporter::loadServers(const QString &filePath, std::optional<ImportError> &error) const
{
    // The type is judged by the text after the last dot alone, so "TeamTalk5.INI" is read as INI.
    const QString extension = QFileInfo(filePath).suffix().toLower();
    if (extension != QLatin1String("ini") && extension != QLatin1String("plist")) {
        error = ImportError(ImportError::Case::unsupportedFileType);
        return std::nullopt;
    }
    std::optional<QList<ImportedServer>> servers;
    if (const auto bytes = readBounded(filePath))
        servers = extension == QLatin1String("ini") ? TeamTalkConfigFileReader::readINI(*bytes)
                                                    : TeamTalkConfigFileReader::readPlist(*bytes);
    // Covers both a file that could not be read and bytes the reader refused.
    if (!servers)
        error = ImportError(ImportError::Case::unreadableConfig);
    return servers;
}

// The result is set only when the whole run succeeds; otherwise the outcome carries one error and
// no result.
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

    // Entries are matched against the working copy, which includes those added earlier in this
    // run. Two identical new entries thus leave one record, yet importedCount rises by 2 because
    // it counts entries.
    for (const ImportedServer &server : *servers) {
        const auto replaced = std::find_if(working.begin(), working.end(), [&](const SavedServerRecord &saved) {
            return matchesForReplace(saved, server.record);
        });
        if (replaced != working.end()) {
            SavedServerRecord record = server.record;
            // Passwords are filed under the record's id, so the saved id is kept; with the
            // imported one, passwords stored earlier would no longer be found.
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
        // For example, an entry with the same host, ports, encryption and username but another
        // nickname ends here, and its passwords are not written.
        if (skipped) {
            ++result.skippedCount;
            continue;
        }
        working.append(server.record);
        if ((outcome.passwordError = writePasswords(server, server.record.id)))
            return outcome;
        ++result.importedCount;
    }
    // Reached only after every password write has succeeded.
    store.replaceRecords(working);
    outcome.result = result;
    return outcome;
}
