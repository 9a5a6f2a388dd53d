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
        enum class Case {
            unreadableFile,
            invalidFormat,
            incompatibleVersion,
            missingHostInformation,
            // Reading: more bytes than any server file has.
            fileTooLarge,
            // Writing: a value the file could not give back unchanged.
            unwritableValue,
            // Writing: a value that a server file must hold is empty.
            missingValue,
            // Writing: the file would be larger than reading accepts; the
            // field is the longest value written.
            contentsTooLarge,
        };
        // Which value could not be written.
        enum class Field {
            none,
            name,
            address,
            tcpPort,
            udpPort,
            username,
            password,
            nickname,
            statusMessage,
            channel,
            channelPassword,
        };

        explicit TTFileError(Case errorCase, Field field = Field::none)
            : m_case(errorCase)
            , m_field(field)
        {
        }
        Case errorCase() const { return m_case; }
        Field field() const { return m_field; }
        QString localizedDescription() const;
        bool operator==(const TTFileError &) const = default;

    private:
        Case m_case;
        Field m_field;
    };

    struct LoadResult
    {
        std::optional<TTFilePayload> payload;
        std::optional<TTFileError> error;
    };

    struct GenerateResult
    {
        std::optional<QByteArray> contents;
        std::optional<TTFileError> error;
    };

    // Server files are a few hundred bytes; anything past this is refused
    // unread, and so is an element with more attributes than this.
    static constexpr qint64 maximumFileSize = 256 * 1024;
    static constexpr int maximumAttributesPerElement = 64;

    TTFileService() = default;

    QString supportedVersion() const { return m_supportedVersion; }

    // The UTF-8 XML document for a saved server, or an error when reading
    // would refuse the file or change a value, so that no export fails to
    // open again: `missingValue` for an empty name or address;
    // `unwritableValue` naming the first value that would not read back
    // unchanged: one with white space at either end (the reader trims), with
    // a character XML cannot carry (controls, U+FFFE, U+FFFF, a lone
    // surrogate), or a port outside 1...65535; `contentsTooLarge` past
    // `maximumFileSize`.
    GenerateResult generateFileContents(const SavedServerRecord &record, const QString &password,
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
