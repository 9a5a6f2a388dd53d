#pragma once

#include <QDateTime>
#include <QString>

// The time shown on a chat, history or private-message row: relative to the
// present ("2 min ago", "yesterday") or the short clock time of the locale.
class TimestampText
{
public:
    static QString format(const QDateTime &date, bool relative,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());
};
