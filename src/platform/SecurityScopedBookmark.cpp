/*
 * Turns a path into bytes and back, checking on the way back that the bytes still give an absolute
 * path.
 */
#include "platform/SecurityScopedBookmark.h"

#include <QDir>
#include <QFileInfo>

QByteArray SecurityScopedBookmark::create(const QString &absolutePath)
{
    if (absolutePath.isEmpty())
        return {};
    // A relative path is completed from the working folder, so it passes the check in resolve().
    return QFileInfo(absolutePath).absoluteFilePath().toUtf8();
}

std::optional<QString> SecurityScopedBookmark::resolve(const QByteArray &bookmarkData)
{
    if (bookmarkData.isEmpty() || bookmarkData.contains('\0'))
        return std::nullopt;
    const QString path = QString::fromUtf8(bookmarkData);
    if (!QDir::isAbsolutePath(path))
        return std::nullopt;
    // Works on the text alone: "/a/b/../c" becomes "/a/c".
    return QDir::cleanPath(path);
}

bool SecurityScopedBookmark::beginAccess(const QString &path)
{
    return !path.isEmpty();
}

void SecurityScopedBookmark::endAccess(const QString &)
{
}
