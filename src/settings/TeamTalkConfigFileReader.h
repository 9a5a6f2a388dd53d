#pragma once

#include "model/SavedServerRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Reads the servers saved by the official TeamTalk client out of the bytes of
// its "TeamTalk5.ini" or its preferences property list. Outside input: sizes
// and nesting are bounded before any parser sees it, and an entry holding a
// NUL character is left out, since it cannot be a server entry.
class TeamTalkConfigFileReader
{
public:
    // One server as the official client saved it.
    struct ImportedServer
    {
        SavedServerRecord record;
        QString password;
        QString channelPassword;
    };

    // A configuration file is some ten kilobytes; anything past this is
    // refused (it would hold thousands of servers, and libplist walks a
    // dictionary in time that grows with the square of its size).
    static constexpr qint64 maximumFileSize = 256 * 1024;
    // Property lists: deeper nesting than this is refused.
    static constexpr int maximumNesting = 64;

    // None when the bytes cannot be read as that kind of file.
    static std::optional<QList<ImportedServer>> readINI(const QByteArray &bytes);
    static std::optional<QList<ImportedServer>> readPlist(const QByteArray &bytes);

    // A value of the INI file as the official client's writer (QSettings)
    // quoted it: double quotes around text with ',', ';', '=' or spaces at
    // its ends; backslash escapes for '"', '\\', control characters and, in
    // older versions, every character beyond ASCII; "@@" for a leading '@'.
    // A comma outside quotes stays part of the text.
    static QString unquotedIniValue(const QString &value);
};
