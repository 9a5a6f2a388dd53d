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
    {
        QMutexLocker lock(&m_mutex);
        for (const Ticket &ticket : m_live)
            ticket->store(true);
    }
    m_pool.waitForDone();
}

PasswordCheckPool::Ticket PasswordCheckPool::check(const PasswordHash &hash, const QString &password,
                                                   std::function<void(bool matches)> done, int priority)
{
    const Ticket ticket = std::make_shared<std::atomic_bool>(false);
    {
        QMutexLocker lock(&m_mutex);
        m_live.insert(ticket);
    }
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    m_pool.start([this, hash, password, done = std::move(done), cancel, ticket]() mutable {
        if (cancel->load())
            return;
        // A check called off while it waited costs nothing more.
        const std::optional<bool> matches = ticket->load() ? std::nullopt : hash.verify(password, *ticket);
        forget(ticket);
        if (!matches || cancel->load())
            return;
        // Still alive here: the destructor waits for this worker after setting cancel,
        // and a result posted before it ends is dropped with the object.
        QMetaObject::invokeMethod(this, [done = std::move(done), ok = *matches, ticket] {
            if (!ticket->load())
                done(ok);
        }, Qt::QueuedConnection);
    }, priority);
    return ticket;
}

void PasswordCheckPool::forget(const Ticket &ticket)
{
    QMutexLocker lock(&m_mutex);
    m_live.erase(ticket);
}
