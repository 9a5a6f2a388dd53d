#pragma once

#include <QString>
#include <optional>

class UserDefaults;

// Remembers the official client's configuration file the user chose for import,
// as a bookmark under "teamTalkImport.bookmarkData".
class TeamTalkConfigAccessStore
{
public:
    explicit TeamTalkConfigAccessStore(UserDefaults &userDefaults);

    // Stores a bookmark of the file; false (and nothing stored) when no
    // bookmark can be made of the path.
    bool saveBookmark(const QString &filePath);
    // The remembered file, or none. A bookmark that no longer resolves is removed.
    std::optional<QString> resolveURL();

private:
    UserDefaults &m_userDefaults;
};
