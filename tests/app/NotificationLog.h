#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

// What the test environment's notification server was asked to show: one
// entry per Notify call, read from the file named by QUILLMERE_TEST_NOTIFY_LOG.
// A log remembers where the file ended when it was made (or at mark()).
class NotificationLog
{
public:
    struct Entry
    {
        QString application;
        QString summary;
        QString body;
        QVariantMap hints;
    };

    NotificationLog();

    // False outside the test environment: tests skip then.
    static bool available();

    void mark();
    QList<Entry> entries() const;
    // The first entry since the mark that matches, waiting up to timeoutMs.
    std::optional<Entry> waitFor(const std::function<bool(const Entry &)> &match, int timeoutMs = 10000) const;

private:
    static QString path();
    qint64 m_offset = 0;
};
