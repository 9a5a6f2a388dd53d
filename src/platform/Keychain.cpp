#include "platform/Keychain.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {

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

Keychain::Result Keychain::read(const QString &service, const QString &account)
{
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
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(text);
    runToEnd(job);
    return resultOf(job);
}

Keychain::Result Keychain::writeData(const QString &service, const QString &account,
                                     const QByteArray &data)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(data);
    runToEnd(job);
    return resultOf(job);
}

Keychain::Result Keychain::remove(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    runToEnd(job);
    return resultOf(job);
}
