#pragma once

#include <QTcpServer>

class LogSummary;

// Takes the server's connections and counts the descriptors they hold.
//
// Every connection is handed over as soon as it is accepted, so that the
// server counts it against its address before spending anything on it; on an
// encrypted port as a QSslSocket whose handshake has not started. (Qt's
// QSslServer hands a connection over only after its handshake and takes at
// most 30 into handshakes at a time: one address that never finishes them
// keeps everyone else out.)
//
// Accepting pauses while the sockets it made fill the descriptor budget, and
// resumes when one of them is gone. Qt's QTcpServer takes "too many open
// files" from accept for a passing error after its first client and tries
// again at once, about every millisecond, for as long as connections wait: it
// must never get there.
class Listener : public QTcpServer
{
    Q_OBJECT
public:
    explicit Listener(bool encrypted, QObject *parent = nullptr);

    // Raises this process's soft limit of open descriptors to its hard limit;
    // returns the limit now in force.
    static int raiseDescriptorLimit();
    // Descriptors this process has open now.
    static int openDescriptors();

    // Sockets this listener may have open at a time (0: no limit of its own).
    void setDescriptorBudget(int budget);
    // Its sockets still open, handed over or not.
    int openSockets() const { return m_open; }
    bool isAtLimit() const { return m_atLimit; }
    // Starts accepting again after an accept error, unless at the limit.
    void resumeIfRoom();
    // Where the line about reaching the limit is kept in bounds: a crowd can
    // bring the listener to it as often as a descriptor frees.
    void setLogSummary(LogSummary *summary) { m_logSummary = summary; }

    QTcpSocket *nextPendingConnection() override;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void socketGone();

    bool m_encrypted;
    int m_budget = 0;
    int m_open = 0;
    bool m_atLimit = false;
    LogSummary *m_logSummary = nullptr;
    int m_maxPending = 30;
};
