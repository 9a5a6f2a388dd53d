#include "platform/Keychain.h"

#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <QtDebug>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Set only by Keychain::ScopedTestHook; read by calls from any thread.
struct TestHookSlot
{
    QMutex mutex;
    Keychain::TestHook hook;
};

TestHookSlot &testHook()
{
    static TestHookSlot slot;
    return slot;
}

std::optional<Keychain::Result> hooked(Keychain::Operation operation, const QString &service,
                                       const QString &account)
{
    Keychain::TestHook hook;
    {
        QMutexLocker lock(&testHook().mutex);
        hook = testHook().hook;
    }
    return hook ? hook(operation, service, account) : std::nullopt;
}

Keychain::Result noAnswer()
{
    Keychain::Result result;
    result.status = Keychain::Status::Error;
    result.errorCode = int(QKeychain::OtherError);
    result.errorText = Keychain::noAnswerText();
    return result;
}

Keychain::Result resultOf(const QKeychain::Job &job)
{
    Keychain::Result result;
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = Keychain::Status::Ok;
        break;
    case QKeychain::EntryNotFound:
        result.status = Keychain::Status::NotFound;
        break;
    default:
        result.status = Keychain::Status::Error;
        result.errorCode = int(job.error());
        result.errorText = job.errorString();
        break;
    }
    return result;
}

// One call's answer, given on the keychain's thread.
struct Call
{
    bool answered = false;
    // The caller stopped waiting before the answer came.
    bool abandoned = false;
    Keychain::Result result;
};

// The keychain's thread and what its callers share, all under `mutex`. Never
// destroyed: the application's end stops the thread, and calls from other
// threads may still come after that.
struct Backend
{
    QMutex mutex;
    QWaitCondition answered;
    std::unique_ptr<DispatchQueue> queue;
    // Once the application has gone the thread is not started again:
    // QtKeychain queues its jobs on the thread that ran the first one.
    bool closed = false;
    // Requests whose callers gave up and which the backend still works on.
    // QtKeychain runs one job at a time, so any call now would wait behind them.
    int unansweredRequests = 0;
    std::chrono::milliseconds timeout = Keychain::answerTimeout;
};

Backend &backend()
{
    static Backend *const state = new Backend;
    return *state;
}

void shutDown()
{
    Backend &state = backend();
    std::unique_ptr<DispatchQueue> queue;
    {
        QMutexLocker lock(&state.mutex);
        state.closed = true;
        queue = std::move(state.queue);
        state.answered.wakeAll();
    }
    // Ends the thread. A request the keyring has not answered stays behind,
    // never to be answered: its job is not freed, as the backend still points at it.
    queue.reset();
}

// Starts the job that `makeJob` makes on the keychain's thread (QtKeychain
// answers through that thread's event loop, the Secret Service through its
// GLib main context) and blocks until it has finished or the wait ran out.
Keychain::Result run(std::function<QKeychain::Job *()> makeJob)
{
    Backend &state = backend();
    QMutexLocker lock(&state.mutex);
    if (state.closed || state.unansweredRequests > 0)
        return noAnswer();
    if (!state.queue) {
        if (!QCoreApplication::instance()) {
            qWarning("The keychain needs a QCoreApplication");
            return noAnswer();
        }
        state.queue = std::make_unique<DispatchQueue>(QStringLiteral("com.tolvark.quillmere.keychain"));
        qAddPostRoutine(shutDown);
    }
    if (state.queue->isCurrent())
        return noAnswer();

    auto call = std::make_shared<Call>();
    state.queue->async([call, makeJob = std::move(makeJob)] {
        QKeychain::Job *job = makeJob();
        job->setInsecureFallback(false);
        // Deleted on this thread once it has finished.
        job->setAutoDelete(true);
        QObject::connect(job, &QKeychain::Job::finished, job, [call](QKeychain::Job *finished) {
            Keychain::Result result = resultOf(*finished);
            if (const auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished); read && result.ok())
                result.data = read->binaryData();
            Backend &state = backend();
            QMutexLocker lock(&state.mutex);
            call->result = std::move(result);
            call->answered = true;
            if (call->abandoned)
                --state.unansweredRequests;
            state.answered.wakeAll();
        });
        job->start();
    });

    const QDeadlineTimer deadline(state.timeout);
    while (!call->answered && !state.closed) {
        if (!state.answered.wait(&state.mutex, deadline))
            break;
    }
    if (call->answered)
        return call->result;
    if (!state.closed) {
        call->abandoned = true;
        ++state.unansweredRequests;
        qWarning("The keychain did not answer within %lld ms", static_cast<long long>(state.timeout.count()));
    }
    return noAnswer();
}

} // namespace

Keychain::ScopedTestHook::ScopedTestHook(TestHook hook)
{
    QMutexLocker lock(&testHook().mutex);
    Q_ASSERT(!testHook().hook);
    testHook().hook = std::move(hook);
}

Keychain::ScopedTestHook::~ScopedTestHook()
{
    QMutexLocker lock(&testHook().mutex);
    testHook().hook = nullptr;
}

Keychain::ScopedAnswerTimeout::ScopedAnswerTimeout(std::chrono::milliseconds timeout)
{
    QMutexLocker lock(&backend().mutex);
    backend().timeout = timeout;
}

Keychain::ScopedAnswerTimeout::~ScopedAnswerTimeout()
{
    QMutexLocker lock(&backend().mutex);
    backend().timeout = answerTimeout;
}

Keychain::Result Keychain::testFailure(int errorCode, const QString &errorText)
{
    Result result;
    result.status = Status::Error;
    result.errorCode = errorCode;
    result.errorText = errorText;
    return result;
}

QString Keychain::noAnswerText()
{
    return qtTrId("keychain.error.noAnswer");
}

Keychain::Result Keychain::read(const QString &service, const QString &account)
{
    if (auto answer = hooked(Operation::Read, service, account))
        return *answer;
    return run([service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        return job;
    });
}

Keychain::Result Keychain::writeText(const QString &service, const QString &account,
                                     const QString &text)
{
    if (auto answer = hooked(Operation::Write, service, account))
        return *answer;
    return run([service, account, text]() -> QKeychain::Job * {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(text);
        return job;
    });
}

Keychain::Result Keychain::writeData(const QString &service, const QString &account,
                                     const QByteArray &data)
{
    if (auto answer = hooked(Operation::Write, service, account))
        return *answer;
    return run([service, account, data]() -> QKeychain::Job * {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
}

Keychain::Result Keychain::remove(const QString &service, const QString &account)
{
    if (auto answer = hooked(Operation::Remove, service, account))
        return *answer;
    return run([service, account]() -> QKeychain::Job * {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        return job;
    });
}
