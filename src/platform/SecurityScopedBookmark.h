#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Remembered access to a file or folder the user chose. There is no sandbox on
// this platform, so the bookmark data is the UTF-8 absolute path and beginning
// or ending access does nothing; the type keeps callers portable.
class SecurityScopedBookmark
{
public:
    // Bookmark data for a path; empty data for an empty path.
    static QByteArray create(const QString &absolutePath);
    // The path the data names, or none when the data is empty or not a path.
    static std::optional<QString> resolve(const QByteArray &bookmarkData);

    static bool beginAccess(const QString &path);
    static void endAccess(const QString &path);
};
