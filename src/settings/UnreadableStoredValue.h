#pragma once

#include <QByteArray>
#include <QString>

class UserDefaults;

// Keeps stored bytes that could not be read, before a store replaces them,
// so that nothing the user had is lost without a trace.
class UnreadableStoredValue
{
public:
    // Copies data to "<key>.unreadable" (or "<key>.unreadable.2", ... when an
    // earlier, different copy is already kept there), logs a warning with the
    // reason, and returns the key used. Data kept earlier under the same key
    // is not copied twice.
    static QString keep(UserDefaults &userDefaults, const QString &key, const QByteArray &data,
                        const QString &reason);

    // "<key>.unreadable", the first place a copy goes.
    static QString backupKey(const QString &key);
};
