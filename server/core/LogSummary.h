#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>

// Keeps one address from filling the log: of the lines of one kind about one
// address, at most one a second is written; the rest are counted and told as
// "N more like this" once that second is over. Every line that a peer can
// cause again and again goes through here; lines about the server itself that
// a crowd can repeat, with no address.
class LogSummary
{
public:
    LogSummary();

    // True when a line of this kind about this address (none: about the
    // server) may be written now.
    bool admit(const QString &address, const char *kind);
    // Writes the counts of the seconds that are over; call about once a second.
    void flush();

private:
    struct Window
    {
        qint64 startMs = 0;
        int held = 0;
    };
    static void tell(const QString &key, int held);

    QElapsedTimer m_clock;
    QHash<QString, Window> m_windows;
};
