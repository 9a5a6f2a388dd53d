/*
 * Starts the server binary, reads its TCP port from the text it prints on standard output, and
 * ends it by signal or, at the latest, in the destructor. start() has to succeed before port()
 * holds a real value, which is 0 until then. Standard error is kept apart and gathered in
 * m_errors, so a failed start can still be explained.
 */
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>

// The real program, started as a child and stopped with a signal.
class ServerProcess
{
public:
    ServerProcess()
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~ServerProcess()
    {
        // processId() is 0 once the child has ended, and kill() with pid 0 signals the caller's
        // whole process group, hence the state check.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // True once it listens; false when it ended first (its words in errorOutput()).
    // `wrapper`: a program that runs the server as its last arguments (unshare).
    bool start(const QStringList &arguments, const QStringList &wrapper = {})
    {
#ifdef QUILLMERE_SERVER_BINARY
        if (wrapper.isEmpty())
            m_process.start(QStringLiteral(QUILLMERE_SERVER_BINARY), arguments);
        else
            m_process.start(wrapper.first(),
                            wrapper.mid(1) + QStringList{QStringLiteral(QUILLMERE_SERVER_BINARY)} + arguments);
#endif
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray banner;
        QRegularExpressionMatch match;
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired();) {
            // Output may arrive in pieces, so all of it is searched again each round. Matching
            // before the state check still finds a port printed just before the child ended.
            if ((match = QRegularExpression("TCP port (\\d+)").match(banner)).hasMatch())
                break;
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(100);
            banner += m_process.readAllStandardOutput();
        }
        if (!match.hasMatch()) {
            m_process.waitForFinished(10000);
            m_errors += m_process.readAllStandardError();
            return false;
        }
        m_port = quint16(match.captured(1).toUInt());
        return true;
    }
    quint16 port() const { return m_port; }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // SIGTERM, and the program's own clean stop.
    bool stop()
    {
        signal(SIGTERM);
        // A child that dies from the signal itself counts as CrashExit, so this gives false for
        // it.
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit;
    }
    void waitUntilGone() { m_process.waitForFinished(30000); }
    QString errorOutput()
    {
        m_errors += m_process.readAllStandardError();
        return QString::fromLocal8Bit(m_errors);
    }
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QByteArray m_errors;
    quint16 m_port = 0;
};
