#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

// A serial queue: one thread with its own event loop that runs posted work in
// order. Timers created with context() as parent (or started from work on the
// queue) fire on that thread. isCurrent() is the queue marker a caller tests to
// learn whether it already runs on the queue. A QCoreApplication must exist:
// the queue's thread runs a Qt event loop.
class DispatchQueue
{
public:
    explicit DispatchQueue(const QString &name);
    // Runs the work still posted, then stops the thread.
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    void async(std::function<void()> work) const;
    // Runs work on the queue and waits for it; runs it at once when called on the queue.
    void sync(const std::function<void()> &work) const;
    // Posts work to run after delayMs milliseconds.
    void asyncAfter(int delayMs, std::function<void()> work) const;

    template<typename T>
    T syncResult(const std::function<T()> &work) const
    {
        T result{};
        sync([&] { result = work(); });
        return result;
    }

    bool isCurrent() const;

    // An object living on the queue's thread: parent for timers and receivers.
    QObject *context() const;

    // Posts work to the main (GUI) thread.
    static void mainAsync(std::function<void()> work);
    // Posts work to the main thread; it is dropped when guard is gone by then.
    static void mainAsync(const QObject *guard, std::function<void()> work);

private:
    QThread *m_thread;
    QObject *m_context;
};
