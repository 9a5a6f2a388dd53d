/*
 * Joins a row's values with commas, titling each but the one at index 0; if that one is empty, the
 * next still carries its title.
 */
#include "ui/windows/AccessibleRowText.h"

#include <QStringList>

QString AccessibleRowText::join(const QList<std::pair<QString, QString>> &columns)
{
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString &value = columns.at(i).second;
        if (value.isEmpty())
            continue;
        parts.append(i == 0 ? value : qtTrId("windows.row.titledValue").arg(columns.at(i).first, value));
    }
    return parts.join(QStringLiteral(", "));
}
