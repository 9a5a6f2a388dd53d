#pragma once

#include <QString>

// Where a file named by the server may be written.
class SafeFileName
{
public:
    // The last path component of a server-given name, without separators, control
    // characters or dot-only names; "download" when nothing usable is left.
    static QString baseName(const QString &serverName);
    // The local path for a download: the caller's path itself, or inside it when it
    // is an existing folder (then under the server name's safe base name).
    static QString downloadPath(const QString &callerPath, const QString &serverName);
    // The same, with whether the caller's path is a folder already known.
    static QString downloadPath(const QString &callerPath, bool callerPathIsFolder, const QString &serverName);
};
