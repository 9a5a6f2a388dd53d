/*
 * Cuts a remote name down to its last component, drops unwanted characters and joins the result to
 * a folder.
 */
#include "session/SafeFileName.h"

#include <QDir>

QString SafeFileName::baseName(const QString &remoteName)
{
    QString name = remoteName;
    // The later separator wins, so "a/b\c" gives "c"; with neither present both searches give -1
    // and the name stays whole.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char(':'))
            continue;
        cleaned.append(c);
    }
    // Trimming comes before the test, so " .. " also becomes "file".
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        return QStringLiteral("file");
    return cleaned;
}

QString SafeFileName::pathInFolder(const QString &folder, const QString &remoteName)
{
    return QDir(folder).filePath(baseName(remoteName));
}
