/*
 * Keeps the saved servers and the selected one in memory and stores them in the user defaults.
 * Construction loads both; changes to the list edit the cache and call schedulePersist(), which
 * takes a snapshot and restarts a single-shot timer, so quick changes end in one write by
 * persist(). flush() writes a waiting change at once and runs at application quit and on
 * destruction. The selection skips the timer and is stored as it is set.
 */
#include "settings/SavedServerStore.h"

#include "settings/ServerPasswordStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtDebug>

namespace {
const QString recordsKey = QStringLiteral("savedServers.records");
const QString selectedIDKey = QStringLiteral("savedServers.selectedID");
const QString unreadableKey = QStringLiteral("savedServers.records.unreadable");

// Decodes the whole list or nothing. One bad element gives none, because a shortened list would
// replace the full one at the next write.
std::optional<QList<SavedServerRecord>> decodeRecords(const QByteArray &data, QString &reason,
                                                      bool &hasChannelPasswords)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        reason = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        reason = QStringLiteral("not a JSON array");
        return std::nullopt;
    }
    QList<SavedServerRecord> records;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            reason = QStringLiteral("element %1 is not an object").arg(i);
            return std::nullopt;
        }
        QString elementError;
        const auto record = SavedServerRecord::fromJson(array.at(i).toObject(), &elementError);
        if (!record) {
            reason = QStringLiteral("element %1: %2").arg(i).arg(elementError);
            return std::nullopt;
        }
        if (!record->initialChannelPassword.isEmpty())
            hasChannelPasswords = true;
        records.append(*record);
    }
    return records;
}
} // namespace

SavedServerStore::SavedServerStore(UserDefaults &userDefaults, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
{
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(persistDelayMs);
    connect(&m_persistTimer, &QTimer::timeout, this, &SavedServerStore::persist);
    // Without an application object, the destructor is left to do the flush.
    if (auto *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &SavedServerStore::flush);
    load();
}

SavedServerStore::~SavedServerStore()
{
    flush();
}

void SavedServerStore::load()
{
    // Empty data counts as no list rather than an unreadable one, so no backup is made.
    if (const auto data = m_userDefaults.data(recordsKey); data && !data->isEmpty()) {
        QString reason;
        if (auto records = decodeRecords(*data, reason, m_storedDataHasChannelPasswords))
            m_cachedRecords = *records;
        else
            keepUnreadableData(*data, reason);
    }
    // The identifier is not checked against the records and may match none of them.
    if (const auto idText = m_userDefaults.string(selectedIDKey))
        m_cachedSelectedID = SavedServerRecord::idFromText(*idText);
}

void SavedServerStore::keepUnreadableData(const QByteArray &data, const QString &reason)
{
    // The next write replaces the stored list, so the unreadable text is set
    // aside first; an older copy under the backup key is never replaced.
    QString key = unreadableKey;
    // If the plain key holds other data, the search tries the suffixes ".2", ".3" and so on. It
    // ends at a free key or at one with the same bytes, so loading the same broken list at every
    // start adds no further copies.
    for (int n = 2; m_userDefaults.contains(key) && m_userDefaults.data(key) != data; ++n)
        key = unreadableKey + QLatin1Char('.') + QString::number(n);
    m_userDefaults.setData(key, data);
    m_userDefaults.sync();
    m_unreadableList = UnreadableList{reason, key};
    qWarning("Saved servers could not be read (%s); the stored list was kept under \"%s\" and "
             "the list starts empty",
             qPrintable(reason), qPrintable(key));
}

void SavedServerStore::add(const SavedServerRecord &record)
{
    m_cachedRecords.append(record);
    schedulePersist();
}

std::optional<SavedServerRecord> SavedServerStore::record(const QUuid &id) const
{
    for (const SavedServerRecord &existing : m_cachedRecords) {
        if (existing.id == id)
            return existing;
    }
    return std::nullopt;
}

bool SavedServerStore::update(const SavedServerRecord &record)
{
    for (SavedServerRecord &existing : m_cachedRecords) {
        if (existing.id == record.id) {
            // Replaced in place, so the record keeps its position in the list.
            existing = record;
            schedulePersist();
            return true;
        }
    }
    return false;
}

void SavedServerStore::remove(const QUuid &id)
{
    m_cachedRecords.removeIf([&](const SavedServerRecord &record) { return record.id == id; });
    schedulePersist();
    // Without this the selection would go on naming a record that is gone.
    if (m_cachedSelectedID == id)
        setSelectedServer(std::nullopt);
}

void SavedServerStore::replaceRecords(const QList<SavedServerRecord> &records)
{
    m_cachedRecords = records;
    schedulePersist();
}

void SavedServerStore::setSelectedServer(const std::optional<QUuid> &id)
{
    m_cachedSelectedID = id;
    if (id)
        m_userDefaults.setString(selectedIDKey, id->toString(QUuid::WithoutBraces).toUpper());
    else
        m_userDefaults.remove(selectedIDKey);
}

// Copies channel passwords from the loaded records into the password store and returns how many
// were newly written. The flag is cleared only when no record failed, so after a failure the next
// call tries again and skips those already stored. With three passwords, one present before, one
// written and one failing, the result is 1 and the flag stays set.
int SavedServerStore::moveStoredChannelPasswordsToKeychain(ServerPasswordStore &passwordStore)
{
    if (!m_storedDataHasChannelPasswords)
        return 0;
    int moved = 0;
    bool allMoved = true;
    for (const SavedServerRecord &record : std::as_const(m_cachedRecords)) {
        if (record.initialChannelPassword.isEmpty())
            continue;
        const auto stored = passwordStore.storedPassword(record.id, ServerPasswordStore::Kind::channel);
        if (stored.error) {
            allMoved = false;
            continue;
        }
        // A password already in the store wins over the one in the list.
        if (stored.password)
            continue;
        // A result that tests true is an error here, not a success.
        if (passwordStore.setStoredPassword(record.initialChannelPassword, record.id,
                                            ServerPasswordStore::Kind::channel)) {
            allMoved = false;
            continue;
        }
        ++moved;
    }
    if (allMoved) {
        m_storedDataHasChannelPasswords = false;
        schedulePersist();
    }
    return moved;
}

void SavedServerStore::schedulePersist()
{
    // Starting a running timer begins the delay anew, so a steady run of changes puts the write
    // off until a pause or flush().
    m_pendingRecords = m_cachedRecords;
    m_persistTimer.start();
}

void SavedServerStore::flush()
{
    // An active timer marks a change not yet written. Without one the list is not rewritten, so an
    // unreadable list stays in place until the first change.
    if (m_persistTimer.isActive()) {
        m_persistTimer.stop();
        persist();
    }
    // The selection, stored at once, is written with the rest here too.
    m_userDefaults.sync();
}

void SavedServerStore::persist()
{
    QJsonArray array;
    for (const SavedServerRecord &record : std::as_const(m_pendingRecords))
        array.append(record.toJson());
    // An empty list is stored as "[]", which load() reads back as a valid list without records.
    m_userDefaults.setData(recordsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
