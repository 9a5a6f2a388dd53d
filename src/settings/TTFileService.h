#pragma once

#include "model/SavedServerRecord.h"
#include "settings/TTFilePayload.h"
#include "model/TeamTalkGender.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// Reads and writes .tt server files (XML, root "teamtalk", version 5.0 and later).
// Holds no state but the supported version.
class TTFileService
{
public:
    class TTFileError
    {
    public:
        enum class Case { unreadableFile, invalidFormat, incompatibleVersion, missingHostInformation };

        explicit TTFileError(Case errorCase) : m_case(errorCase) {}
        Case errorCase() const { return m_case; }
        QString localizedDescription() const;
        bool operator==(const TTFileError &) const = default;

    private:
        Case m_case;
    };

    struct LoadResult
    {
        std::optional<TTFilePayload> payload;
        std::optional<TTFileError> error;
    };

    TTFileService() = default;

    QString supportedVersion() const { return m_supportedVersion; }

    // The UTF-8 XML document for a saved server.
    QByteArray generateFileContents(const SavedServerRecord &record, const QString &password,
                                    const std::optional<QString> &defaultJoinChannelPath,
                                    const QString &defaultJoinPassword,
                                    const QString &defaultStatusMessage,
                                    const std::optional<TeamTalkGender> &defaultGender) const;

    // Reads a server file; the result has either a payload or an error.
    LoadResult load(const QUrl &fileURL) const;
    // Reads a document already in memory; `fileURL` only names it.
    LoadResult parse(const QByteArray &contents, const QUrl &fileURL) const;

    // Compares dotted versions numerically; a piece that is not a number is 0.
    static bool versionSameOrLater(const QString &version, const QString &reference);

private:
    QString m_supportedVersion = QStringLiteral("5.0");
};
