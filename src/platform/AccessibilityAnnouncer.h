#pragma once

#include <QObject>
#include <QString>
#include <memory>

class DispatchQueue;

// The program's one road to the screen reader's voice. Qt has no announcement
// request and the Linux accessibility bridge ignores alerts, so an announcement
// is spoken through speech-dispatcher, the speech server the screen reader
// itself speaks through: at message priority (a burst is queued, not dropped,
// and never cancels what other clients say) on a connection of its own.
// announce() returns at once: opening the connection and speaking run on the
// announcer's own queue, never on the GUI thread.
class AccessibilityAnnouncer : public QObject
{
    Q_OBJECT
public:
    explicit AccessibilityAnnouncer(QObject *parent = nullptr);
    ~AccessibilityAnnouncer() override;

    // Speaks the text; empty or blank text is ignored.
    void announce(const QString &text);

signals:
    // Emitted on the main thread for every text handed to the speech server,
    // so that views and tests can follow what was said.
    void announced(const QString &text);

private:
    bool ensureConnectionOnQueue();

    std::unique_ptr<DispatchQueue> m_queue;
    // The speech-dispatcher connection (an SPDConnection), used on the queue only.
    void *m_connection = nullptr;
    qint64 m_lastOpenAttemptMs = -1;
};
