#pragma once

#include "core/PasswordHash.h"

#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

// Checks passwords on worker threads, so that the server's event thread never
// waits behind a hash. Results come back on the thread this object lives on.
// Destroying it abandons what is queued and stops running checks within a
// millisecond or so.
class PasswordCheckPool : public QObject
{
    Q_OBJECT
public:
    // Set to true (on this object's thread) to call a check off: it leaves the
    // queue or stops soon after, and its result never comes.
    using Ticket = std::shared_ptr<std::atomic_bool>;

    // threads <= 0: one per core.
    explicit PasswordCheckPool(int threads = 0, QObject *parent = nullptr);
    ~PasswordCheckPool() override;

    // Checks of a higher priority start before those of a lower one that wait.
    Ticket check(const PasswordHash &hash, const QString &password, std::function<void(bool matches)> done,
                 int priority = 0);
    int threadCount() const { return m_pool.maxThreadCount(); }

private:
    void forget(const Ticket &ticket);

    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
    // Checks queued or running, so that the destructor can stop them all.
    QMutex m_mutex;
    std::set<Ticket> m_live;
};
