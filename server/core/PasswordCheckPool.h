#pragma once

#include "core/PasswordHash.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

// Checks passwords on worker threads, so that the server's event thread never
// waits behind a hash. Results come back on the thread this object lives on.
// Destroying it abandons what is queued and stops running checks within a
// millisecond or so.
class PasswordCheckPool : public QObject
{
    Q_OBJECT
public:
    // threads <= 0: one per core.
    explicit PasswordCheckPool(int threads = 0, QObject *parent = nullptr);
    ~PasswordCheckPool() override;

    void check(const PasswordHash &hash, const QString &password, std::function<void(bool matches)> done);
    int threadCount() const { return m_pool.maxThreadCount(); }

private:
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_cancel = std::make_shared<std::atomic_bool>(false);
};
