#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>
#include <functional>
#include <ostream>

#include "platform/Localization.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace servers_test {

// One application object for the whole executable: the keychain and the
// delayed writes need its event loop.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "settings_servers_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    Localization::install();
}

// Runs the event loop until the condition holds or a generous deadline passes.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A keychain service of its own per test, so runs never see each other's items.
inline QString uniqueService()
{
    return QStringLiteral("org.quillmere.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace servers_test
