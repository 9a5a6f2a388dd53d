/*
 * Runs closures one after another on a thread of its own by posting them to an object that lives
 * there. They are queued events, so they run in posting order, and a waiting caller blocks on a
 * semaphore that its closure releases. Destruction takes the same path: the object is deleted
 * behind the work already posted, and only then does the thread stop.
 */
#include "platform/DispatchQueue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

DispatchQueue::DispatchQueue(const QString &name)
    : m_thread(new QThread)
    , m_context(new QObject)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

DispatchQueue::~DispatchQueue()
{
    // Drain what was posted before we were destroyed, then let the thread end.
    QSemaphore done;
    QObject *context = m_context;
    QMetaObject::invokeMethod(
        context,
        [context, &done] {
            delete context;
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void DispatchQueue::async(std::function<void()> work) const
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void DispatchQueue::sync(const std::function<void()> &work) const
{
    // Posting and then waiting on the queue's own thread would block forever, since the closure
    // could run only after the wait.
    if (isCurrent()) {
        work();
        return;
    }
    QSemaphore done;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            work();
            done.release();
        },
        Qt::QueuedConnection);
    done.acquire();
}

void DispatchQueue::asyncAfter(int delayMs, std::function<void()> work) const
{
    QObject *context = m_context;
    QMetaObject::invokeMethod(
        context,
        [context, delayMs, work = std::move(work)]() mutable {
            // Started on the queue's thread so that the timer fires there. With context as
            // receiver, the work is dropped if the queue is destroyed first.
            QTimer::singleShot(delayMs, context, std::move(work));
        },
        Qt::QueuedConnection);
}

bool DispatchQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}

QObject *DispatchQueue::context() const
{
    return m_context;
}

void DispatchQueue::mainAsync(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void DispatchQueue::mainAsync(const QObject *guard, std::function<void()> work)
{
    QPointer<const QObject> weak(guard);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, work = std::move(work)] {
            // Tested on the main thread just before the work, so a guard destroyed there while the
            // call was queued is noticed.
            if (weak)
                work();
        },
        Qt::QueuedConnection);
}
