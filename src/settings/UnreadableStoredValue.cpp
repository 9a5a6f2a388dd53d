/*
 * Copies bytes that a store could not read to a key next to the original one and logs where they
 * went.
 */
#include "settings/UnreadableStoredValue.h"

#include "platform/UserDefaults.h"

#include <QtDebug>

QString UnreadableStoredValue::backupKey(const QString &key)
{
    return key + QStringLiteral(".unreadable");
}

QString UnreadableStoredValue::keep(UserDefaults &userDefaults, const QString &key,
                                    const QByteArray &data, const QString &reason)
{
    const QString first = backupKey(key);
    QString target = first;
    // Stops at the first key that is free or already holds these same bytes: with other data under
    // "k.unreadable" and "k.unreadable.2", the copy goes to "k.unreadable.3".
    for (int n = 2; userDefaults.contains(target) && userDefaults.data(target) != data; ++n)
        target = first + QLatin1Char('.') + QString::number(n);
    if (!userDefaults.contains(target))
        userDefaults.setData(target, data);
    qWarning().noquote() << QStringLiteral("Stored value \"%1\" could not be read (%2); it is kept under \"%3\".")
                                .arg(key, reason, target);
    return target;
}
