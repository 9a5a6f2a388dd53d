#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class DispatchQueue;

// Runs AppleScript source through the system's script interpreter
// ("osascript"), one script at a time on a queue of its own, never on the GUI
// thread. Where there is no interpreter (every system but macOS) the runner is
// unavailable and run() reports that at once.
class ScriptRunner : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1;
        // What the interpreter wrote to its error output.
        QString errorOutput;
    };

    // A runner of the interpreter found on the search path, if any.
    explicit ScriptRunner(QObject *parent = nullptr);
    // A runner of the given program (it reads the script from its standard input).
    explicit ScriptRunner(const QString &program, QObject *parent = nullptr);
    // Scripts not started yet are dropped; a running one is stopped.
    ~ScriptRunner() override;

    static QString defaultProgram();

    bool isAvailable() const { return !m_program.isEmpty(); }
    QString program() const { return m_program; }

    // A script that has not finished after this long is stopped.
    static constexpr int timeoutMs = 10000;

    // Queues the script; the completion, when given, runs on the main thread
    // afterwards (not once the runner is gone).
    void run(const QString &source, std::function<void(const Result &)> completion = {});

private:
    Result runOnQueue(const QString &source) const;

    QString m_program;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::unique_ptr<DispatchQueue> m_queue;
};
