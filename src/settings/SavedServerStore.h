#pragma once

#include "model/SavedServerRecord.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <optional>

class ServerPasswordStore;
class UserDefaults;

// The saved servers in stored order and the selected one. Main thread only.
// Changes to the list are written 0.15 s after the last one, as one JSON array
// under "savedServers.records"; the selection is written at once.
class SavedServerStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int persistDelayMs = 150;

    explicit SavedServerStore(UserDefaults &userDefaults, QObject *parent = nullptr);
    // Writes a change that is still waiting, so a quick quit loses nothing.
    ~SavedServerStore() override;

    const QList<SavedServerRecord> &allRecords() const { return m_cachedRecords; }
    std::optional<QUuid> selectedServerID() const { return m_cachedSelectedID; }
    const QList<SavedServerRecord> &cachedRecords() const { return m_cachedRecords; }
    std::optional<QUuid> cachedSelectedID() const { return m_cachedSelectedID; }

    // The record with this identifier, or none.
    std::optional<SavedServerRecord> record(const QUuid &id) const;

    void add(const SavedServerRecord &record);
    // Replaces the first record with the same identifier in place; false (and
    // nothing changed) when there is none.
    bool update(const SavedServerRecord &record);
    // Removes every record with this identifier; the keychain is not touched.
    void remove(const QUuid &id);
    void replaceRecords(const QList<SavedServerRecord> &records);
    void setSelectedServer(const std::optional<QUuid> &id);

    // Stored lists of earlier versions may still carry channel passwords. Each
    // one the keychain lacks is moved there, and the list is rewritten without
    // it; returns how many were moved. After a keychain failure the value stays
    // in memory as the fallback of the readers.
    int moveStoredChannelPasswordsToKeychain(ServerPasswordStore &passwordStore);

    // Runs a waiting write now and waits until the settings file holds it
    // (the selection too); also runs when the application quits.
    void flush();

    // When the stored list could not be read at construction: why, and the
    // key its text was kept under. The list then started empty.
    struct UnreadableList
    {
        QString reason;
        QString keptUnder;
    };
    std::optional<UnreadableList> unreadableList() const { return m_unreadableList; }

private:
    void load();
    void schedulePersist();
    void persist();
    void keepUnreadableData(const QByteArray &data, const QString &reason);

    UserDefaults &m_userDefaults;
    QList<SavedServerRecord> m_cachedRecords;
    std::optional<QUuid> m_cachedSelectedID;
    QList<SavedServerRecord> m_pendingRecords;
    QTimer m_persistTimer;
    bool m_storedDataHasChannelPasswords = false;
    std::optional<UnreadableList> m_unreadableList;
};
