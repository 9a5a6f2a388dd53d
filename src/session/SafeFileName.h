#pragma once

#include <QString>

// Turns a file name that came from the server into one that can only name a
// file directly inside a chosen folder.
class SafeFileName
{
public:
    // The last component after any "/" or "\", without control characters and
    // without characters that other systems treat as separators or devices; a
    // name that is then empty, "." or ".." becomes "file".
    static QString baseName(const QString &remoteName);
    // folder joined with the safe base name.
    static QString pathInFolder(const QString &folder, const QString &remoteName);
};
