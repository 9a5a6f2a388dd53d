#include "platform/Keychain.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

// Set only by Keychain::ScopedTestHook.
Keychain::TestHook &testHook()
{
    static Keychain::TestHook hook;
    return hook;
}

std::optional<Keychain::Result> hooked(Keychain::Operation operation, const QString &service,
                                       const QString &account)
{
    const Keychain::TestHook &hook = testHook();
    return hook ? hook(operation, service, account) : std::nullopt;
}

void runToEnd(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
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

} // namespace

Keychain::ScopedTestHook::ScopedTestHook(TestHook hook)
{
    Q_ASSERT(!testHook());
    testHook() = std::move(hook);
}

Keychain::ScopedTestHook::~ScopedTestHook()
{
    testHook() = nullptr;
}

Keychain::Result Keychain::testFailure(int errorCode, const QString &errorText)
{
    Result result;
    result.status = Status::Error;
    result.errorCode = errorCode;
    result.errorText = errorText;
    return result;
}

Keychain::Result Keychain::read(const QString &service, const QString &account)
{
    if (auto answer = hooked(Operation::Read, service, account))
        return *answer;
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    runToEnd(job);
    Result result = resultOf(job);
    if (result.ok())
        result.data = job.binaryData();
    return result;
}

Keychain::Result Keychain::writeText(const QString &service, const QString &account,
                                     const QString &text)
{
    if (auto answer = hooked(Operation::Write, service, account))
        return *answer;
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(text);
    runToEnd(job);
    return resultOf(job);
}

Keychain::Result Keychain::writeData(const QString &service, const QString &account,
                                     const QByteArray &data)
{
    if (auto answer = hooked(Operation::Write, service, account))
        return *answer;
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(data);
    runToEnd(job);
    return resultOf(job);
}

Keychain::Result Keychain::remove(const QString &service, const QString &account)
{
    if (auto answer = hooked(Operation::Remove, service, account))
        return *answer;
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runToEnd(job);
    return resultOf(job);
}
