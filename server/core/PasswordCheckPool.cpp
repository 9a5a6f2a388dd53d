#include "core/PasswordCheckPool.h"

PasswordCheckPool::PasswordCheckPool(int threads, QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(threads > 0 ? threads : qMax(1, QThread::idealThreadCount()));
    m_pool.setObjectName(QStringLiteral("PasswordCheckPool"));
}

PasswordCheckPool::~PasswordCheckPool()
{
    m_cancel->store(true);
    m_pool.clear();
    m_pool.waitForDone();
}

void PasswordCheckPool::check(const PasswordHash &hash, const QString &password,
                              std::function<void(bool matches)> done)
{
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    m_pool.start([this, hash, password, done = std::move(done), cancel]() mutable {
        if (cancel->load())
            return;
        const std::optional<bool> matches = hash.verify(password, *cancel);
        if (!matches || cancel->load())
            return;
        // Still alive here: the destructor waits for this worker after setting cancel,
        // and a result posted before it ends is dropped with the object.
        QMetaObject::invokeMethod(this, [done = std::move(done), ok = *matches] { done(ok); },
                                  Qt::QueuedConnection);
    });
}
