#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QList>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace saved_servers_test {

// The waits for modal windows that have not been served yet.
inline QList<QPointer<QTimer>> &pendingModalWaits()
{
    static QList<QPointer<QTimer>> waits;
    return waits;
}

// Fails the running test for each modal window it waited for in vain, so
// that no wait outlives its test.
inline void expectNoPendingModalWaits()
{
    for (const QPointer<QTimer> &wait : std::as_const(pendingModalWaits())) {
        if (wait && wait->isActive()) {
            ADD_FAILURE() << "a modal window the test waited for never appeared";
            delete wait.data();
        }
    }
    pendingModalWaits().clear();
}

// Hands the next modal window of type T to `handler` once it is shown (the
// code under test is then blocked in its exec()). A window that does not come
// within the deadline fails the test; a modal window of another type is
// closed and fails it too, so a test never hangs on a dialog it did not expect.
template<typename T>
void onNextModal(std::function<void(T *)> handler, int timeoutMs = 10000)
{
    auto *timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, handler] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            if (T *expected = qobject_cast<T *>(modal)) {
                handler(expected);
            } else {
                ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className() << ": "
                              << modal->windowTitle().toStdString();
                modal->close();
            }
            return;
        }
        if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window of the expected type appeared";
        }
    });
    pendingModalWaits().append(timer);
    timer->start();
}

// Runs the event loop until the condition holds; false after the deadline.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop until every modal window the test waits for has been
// served and none is open any more: the list's operations ask without a nested
// event loop and go on only once answered.
inline bool serveModals(int timeoutMs = 10000)
{
    return waitFor(
        [] {
            for (const QPointer<QTimer> &wait : std::as_const(pendingModalWaits())) {
                if (wait && wait->isActive())
                    return false;
            }
            const QWidget *modal = QApplication::activeModalWidget();
            return !modal || !modal->isVisible();
        },
        timeoutMs);
}

} // namespace saved_servers_test
