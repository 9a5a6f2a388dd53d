/*
 * Runs each script in a process of its own, started from a job on the runner's queue, and hands
 * the outcome to the main thread. run() posts the job, and runOnQueue() feeds the script to the
 * process and polls until it ends, runs out of time or is cancelled. The cancel flag is shared by
 * the runner and its jobs, and the destructor must set it before it lets the queue go.
 */
#include "platform/ScriptRunner.h"

#include "platform/DispatchQueue.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

ScriptRunner::ScriptRunner(QObject *parent) : ScriptRunner(defaultProgram(), parent) { }

ScriptRunner::ScriptRunner(const QString &program, QObject *parent)
    : QObject(parent)
    , m_program(program)
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
    , m_queue(std::make_unique<DispatchQueue>(QStringLiteral("ScriptRunner")))
{
}

ScriptRunner::~ScriptRunner()
{
    m_cancelled->store(true);
    // The queue finishes what is posted; cancelled work returns at once.
    m_queue.reset();
}

QString ScriptRunner::defaultProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("osascript"));
}

void ScriptRunner::run(const QString &source, std::function<void(const Result &)> completion)
{
    if (!isAvailable()) {
        // A default Result, with started false and exitCode -1, tells the caller that nothing ran.
        if (completion)
            DispatchQueue::mainAsync(this, [completion] { completion(Result{}); });
        return;
    }
    QPointer<ScriptRunner> guard(this);
    m_queue->async([this, guard, source, completion = std::move(completion), cancelled = m_cancelled] {
        if (cancelled->load())
            return;
        const Result result = runOnQueue(source);
        // Tested again, since the runner may have begun to go while the script was running.
        if (completion && !cancelled->load())
            DispatchQueue::mainAsync(guard, [completion, result] { completion(result); });
    });
}

ScriptRunner::Result ScriptRunner::runOnQueue(const QString &source) const
{
    Result result;
    QProcess process;
    process.start(m_program, {QStringLiteral("-")});
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.write(source.toUtf8());
    // Ends the script's input; an interpreter reading to the end of its input would otherwise keep
    // waiting.
    process.closeWriteChannel();
    QElapsedTimer timer;
    timer.start();
    // Short waits, so a runner being destroyed stops a hanging script soon.
    while (!process.waitForFinished(100)) {
        // waitForFinished() also returns false for a process that has already ended; without this
        // check the loop would run on to the timeout.
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_cancelled->load() || timer.hasExpired(timeoutMs)) {
            // A script stopped by cancellation is not reported as timed out.
            result.timedOut = !m_cancelled->load();
            process.kill();
            process.waitForFinished(1000);
            return result;
        }
    }
    // A crash has no exit code of its own and is given as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return result;
}
