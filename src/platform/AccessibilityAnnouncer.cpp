/*
 * Speaks texts through speech-dispatcher without making the caller wait. Each announcement is
 * posted to a private queue, which opens the connection when there is none, speaks, and drops the
 * connection if speaking fails so that a later announcement can open a new one. The connection and
 * the time of the last attempt are touched on that queue alone, so they need no lock.
 */
#include "platform/AccessibilityAnnouncer.h"

#include "platform/DispatchQueue.h"

#include <QDateTime>
#include <QDebug>

#include <cstdlib>
#include <libspeechd.h>

namespace {
// After a failed open (no speech server yet), try again at most this often so
// a burst of announcements does not spawn a burst of connection attempts.
constexpr qint64 reopenIntervalMs = 2000;
}

AccessibilityAnnouncer::AccessibilityAnnouncer(QObject *parent)
    : QObject(parent), m_queue(std::make_unique<DispatchQueue>(QStringLiteral("AccessibilityAnnouncer")))
{
}

AccessibilityAnnouncer::~AccessibilityAnnouncer()
{
    // Runs behind the announcements already queued and waits, so none of them can use this object
    // afterwards.
    m_queue->sync([this] {
        if (m_connection) {
            spd_close(static_cast<SPDConnection *>(m_connection));
            m_connection = nullptr;
        }
    });
}

void AccessibilityAnnouncer::announce(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    m_queue->async([this, text] {
        if (!ensureConnectionOnQueue())
            return;
        const QByteArray utf8 = text.toUtf8();
        if (spd_say(static_cast<SPDConnection *>(m_connection), SPD_MESSAGE, utf8.constData()) < 0) {
            // The server went away: reopen for the next announcement.
            qWarning() << "AccessibilityAnnouncer: speech-dispatcher refused an announcement";
            spd_close(static_cast<SPDConnection *>(m_connection));
            m_connection = nullptr;
        }
    });
    emit announced(text);
}

bool AccessibilityAnnouncer::ensureConnectionOnQueue()
{
    if (m_connection)
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // After a failed attempt at 10000 ms, texts up to 11999 are dropped unspoken and 12000 tries
    // again. The initial -1 lets the first attempt through.
    if (m_lastOpenAttemptMs >= 0 && now - m_lastOpenAttemptMs < reopenIntervalMs)
        return false;
    m_lastOpenAttemptMs = now;
    char *error = nullptr;
    m_connection = spd_open2("quillmere", "announcements", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
    if (!m_connection) {
        qWarning() << "AccessibilityAnnouncer: cannot reach speech-dispatcher:" << (error ? error : "unknown error");
        free(error);
        return false;
    }
    return true;
}
