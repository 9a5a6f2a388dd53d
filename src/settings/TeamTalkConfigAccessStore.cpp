/*
 * Keeps the chosen import path as bookmark data in the user defaults. Saving stores only a
 * bookmark that resolves, and resolving deletes stored data that no longer does, so the next call
 * simply finds nothing.
 */
#include "settings/TeamTalkConfigAccessStore.h"

#include "platform/SecurityScopedBookmark.h"
#include "platform/UserDefaults.h"

namespace {
const QString bookmarkKey = QStringLiteral("teamTalkImport.bookmarkData");
}

TeamTalkConfigAccessStore::TeamTalkConfigAccessStore(UserDefaults &userDefaults)
    : m_userDefaults(userDefaults)
{
}

bool TeamTalkConfigAccessStore::saveBookmark(const QString &filePath)
{
    const QByteArray bookmark = SecurityScopedBookmark::create(filePath);
    // Resolving before storing means a failed save leaves the previously remembered file in place.
    if (bookmark.isEmpty() || !SecurityScopedBookmark::resolve(bookmark))
        return false;
    m_userDefaults.setData(bookmarkKey, bookmark);
    return true;
}

std::optional<QString> TeamTalkConfigAccessStore::resolveURL()
{
    const auto data = m_userDefaults.data(bookmarkKey);
    if (!data)
        return std::nullopt;
    const auto path = SecurityScopedBookmark::resolve(*data);
    if (!path) {
        m_userDefaults.remove(bookmarkKey);
        return std::nullopt;
    }
    // Bookmarks here are plain paths and never go stale.
    return path;
}
