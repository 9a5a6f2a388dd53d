// Starts as the program's entry does, on the socket and lock named on its
// command line, and says on standard output what became of the start:
//   single_instance_probe SOCKET LOCK [--patience MS] [--lock-then-listen MS] [--busy-until FILE]
//                         [--quit-slowly-until FILE] [ITEM...]
// "handedOver", "notAnswering" or "unreachable" (exit code 1 for both), or
// "running: <its own items joined by |>"; a running probe then prints
// "received: <items joined by |>" for every hand-over until it is ended (by
// SIGTERM as the program is). With --lock-then-listen it takes the lock,
// prints "locked", and listens only after MS milliseconds, as a program that
// is still starting. With --busy-until, once running, its main thread prints
// "busy" and does nothing else until FILE exists (a window that does not come
// back to its event loop), then prints "free". With --quit-slowly-until, once
// its event loop ended it prints "quitting" and ends only once FILE exists,
// as the program that ends its session and writes its settings at quit.
#include "app/SingleInstanceChannel.h"
#include "app/TerminationRequests.h"
#include "platform/ProcessLock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return 2;
    const QString socket = arguments.takeFirst();
    const QString lock = arguments.takeFirst();
    int patienceMs = SingleInstanceChannel::startPatienceMs;
    int listenAfterMs = -1;
    QString busyUntil;
    QString quitSlowlyUntil;
    while (!arguments.isEmpty() && arguments.first().startsWith(QStringLiteral("--"))) {
        const QString option = arguments.takeFirst();
        const QString value = arguments.isEmpty() ? QString() : arguments.takeFirst();
        if (option == QStringLiteral("--patience"))
            patienceMs = value.toInt();
        else if (option == QStringLiteral("--lock-then-listen"))
            listenAfterMs = value.toInt();
        else if (option == QStringLiteral("--busy-until"))
            busyUntil = value;
        else if (option == QStringLiteral("--quit-slowly-until"))
            quitSlowlyUntil = value;
    }
    TerminationRequests termination;

    ProcessLock heldWhileStarting(lock);
    SingleInstanceChannel channel(socket, listenAfterMs >= 0 ? QString() : lock);
    if (listenAfterMs >= 0) {
        if (heldWhileStarting.tryLock() != ProcessLock::Result::acquired)
            return 3;
        say(QStringLiteral("locked"));
        QThread::msleep(listenAfterMs);
        if (!channel.listen())
            return 4;
    } else {
        switch (channel.start(arguments, patienceMs)) {
        case SingleInstanceChannel::Start::handedOver:
            say(QStringLiteral("handedOver"));
            return 0;
        case SingleInstanceChannel::Start::notAnswering:
            say(QStringLiteral("notAnswering"));
            return 1;
        case SingleInstanceChannel::Start::unreachable:
            say(QStringLiteral("unreachable"));
            return 1;
        case SingleInstanceChannel::Start::running:
            break;
        }
    }
    say(QStringLiteral("running: ") + arguments.join(QLatin1Char('|')));
    QObject::connect(&channel, &SingleInstanceChannel::itemsReceived,
                     [](const QStringList &items) { say(QStringLiteral("received: ") + items.join(QLatin1Char('|'))); });
    if (!busyUntil.isEmpty()) {
        QTimer::singleShot(0, [busyUntil] {
            say(QStringLiteral("busy"));
            QElapsedTimer busy;
            busy.start();
            while (!QFile::exists(busyUntil) && !busy.hasExpired(120000))
                QThread::msleep(20);
            say(QStringLiteral("free"));
        });
    }
    // The program's order at quit: its loop ends, its teardown runs, and the
    // channel goes last.
    const int result = application.exec();
    if (!quitSlowlyUntil.isEmpty()) {
        say(QStringLiteral("quitting"));
        QElapsedTimer teardown;
        teardown.start();
        while (!QFile::exists(quitSlowlyUntil) && !teardown.hasExpired(120000))
            QThread::msleep(20);
        say(QStringLiteral("ended"));
    }
    return result;
}
