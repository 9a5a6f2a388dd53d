#pragma once

#include "model/SavedServerRecord.h"
#include "settings/ServerPasswordStore.h"
#include "settings/TeamTalkConfigFileReader.h"
#include "settings/TeamTalkImportResult.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class SavedServerStore;
class TeamTalkConfigAccessStore;

// Imports the servers saved by the official TeamTalk client, from its
// "TeamTalk5.ini" or its preferences property list, into the saved servers.
// File locations are absolute paths. Main thread only.
class TeamTalkConfigImporter
{
public:
    class ImportError
    {
    public:
        enum class Case { unsupportedFileType, unreadableConfig, noServersFound };

        explicit ImportError(Case errorCase) : m_case(errorCase) {}
        Case errorCase() const { return m_case; }
        QString localizedDescription() const;
        bool operator==(const ImportError &) const = default;

    private:
        Case m_case;
    };

    // Either a result or one of the two kinds of error.
    struct Outcome
    {
        std::optional<TeamTalkImportResult> result;
        std::optional<ImportError> importError;
        std::optional<ServerPasswordStore::PasswordStoreError> passwordError;

        QString localizedErrorDescription() const;
    };

    using ImportedServer = TeamTalkConfigFileReader::ImportedServer;

    // `homeDirectory` is where the official client's files are looked for.
    TeamTalkConfigImporter(const QString &homeDirectory, TeamTalkConfigAccessStore &accessStore);

    std::optional<QString> defaultConfigURL() const;
    QString defaultConfigDirectoryURL() const;

    Outcome importServers(const QString &filePath, SavedServerStore &store,
                          ServerPasswordStore &passwordStore) const;

    // Reading alone, without merging; an error gives none and fills `error`.
    std::optional<QList<ImportedServer>> loadServers(const QString &filePath,
                                                     std::optional<ImportError> &error) const;

    static QString vendorFolderName();
    static QString preferencesFileName();

private:
    struct CandidateSource
    {
        QString url;
        int priority = 0;
    };

    QList<CandidateSource> candidateSources() const;

    QString m_homeDirectory;
    TeamTalkConfigAccessStore &m_accessStore;
};
