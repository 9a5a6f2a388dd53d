/*
 * Reads back, as parsed entries, what was appended to the notification file after a remembered
 * byte offset. The constructor and mark() set that offset; waitFor() calls entries() repeatedly
 * until one matches or time runs out, so mark before triggering the notification.
 */
#include "NotificationLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

NotificationLog::NotificationLog()
{
    mark();
}

QString NotificationLog::path()
{
    return qEnvironmentVariable("QUILLMERE_TEST_NOTIFY_LOG");
}

bool NotificationLog::available()
{
    return !path().isEmpty() && QFileInfo::exists(path());
}

void NotificationLog::mark()
{
    // A file that doesn't exist yet has size 0, so everything later written counts.
    m_offset = QFileInfo(path()).size();
}

QList<NotificationLog::Entry> NotificationLog::entries() const
{
    QList<Entry> result;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    file.seek(m_offset);
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A half-written last line parses to an empty object and is skipped; the next call rereads
        // it from the mark.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        result.append({object.value(QStringLiteral("app")).toString(), object.value(QStringLiteral("summary")).toString(),
                       object.value(QStringLiteral("body")).toString(),
                       object.value(QStringLiteral("hints")).toObject().toVariantMap()});
    }
    return result;
}

std::optional<NotificationLog::Entry> NotificationLog::waitFor(const std::function<bool(const Entry &)> &match,
                                                               int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const Entry &entry : entries()) {
            if (match(entry))
                return entry;
        }
        // Checked after the search, so a timeout of 0 still looks once.
        if (deadline.hasExpired())
            return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}
