// Run by KeychainTest.cpp on a session bus whose Secret Service never answers
// (the bus gives up starting it after a few seconds). Ends with 0 when every
// check held, else prints what failed and ends with 1.
#include "platform/Keychain.h"
#include "platform/Localization.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

// Threads of this process whose name starts like the keychain's thread
// ("com.tolvark.quillmere.keychain", cut to the system's 15 characters).
int keychainThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("com.tolvark.qui"))
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    int failures = 0;
    const auto check = [&](bool held, const char *what, const Keychain::Result &result) {
        if (held)
            return;
        std::fprintf(stderr, "FAILED: %s (status %d, error %d: %s)\n", what, int(result.status), result.errorCode,
                     qPrintable(result.errorText));
        ++failures;
    };
    const QString service = QStringLiteral("org.quillmere.test.no-answer");
    const QString account = QStringLiteral("acct");
    {
        QCoreApplication application(argc, argv);
        Localization::install();
        const QString noAnswer = Keychain::noAnswerText();
        {
            const Keychain::ScopedAnswerTimeout shortWait(300ms);
            const Keychain::Result read = Keychain::read(service, account);
            check(read.status == Keychain::Status::Error && read.errorText == noAnswer,
                  "an unanswered read fails with the keychain's no-answer error", read);
        }
        // The backend still works on that read and would take this one up only
        // after it, so this fails at once; had it waited, it would have got
        // the bus's own error once the bus gave up.
        const Keychain::Result written = Keychain::writeText(service, account, QStringLiteral("secret"));
        check(written.status == Keychain::Status::Error && written.errorText == noAnswer,
              "a call while an unanswered request is pending fails at once", written);

        // Once the bus has given up on the service, the backend answers again.
        Keychain::Result later;
        const QDeadlineTimer deadline(60s);
        do {
            later = Keychain::read(service, account);
            if (later.errorText != noAnswer)
                break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        check(later.status == Keychain::Status::Error && !later.errorText.isEmpty() && later.errorText != noAnswer,
              "the backend is asked again once the unanswered request has ended", later);

        // The application goes with one request left unanswered.
        const Keychain::ScopedAnswerTimeout shortWait(300ms);
        const Keychain::Result removed = Keychain::remove(service, account);
        check(removed.status == Keychain::Status::Error && removed.errorText == noAnswer,
              "an unanswered removal fails with the keychain's no-answer error", removed);
        check(keychainThreads() == 1, "the keychain runs one thread of its own", removed);
    }
    // The thread has finished its work; the system lets its entry go a moment later.
    const QDeadlineTimer threadGone(30s);
    while (keychainThreads() > 0 && !threadGone.hasExpired())
        QThread::msleep(10);
    check(keychainThreads() == 0, "the keychain's thread ends with the application", {});
    // Failed by the keychain itself, not by a backend the call still reached.
    const Keychain::Result afterEnd = Keychain::read(service, account);
    check(afterEnd.status == Keychain::Status::Error && afterEnd.errorText == Keychain::noAnswerText(),
          "a call after the application has gone fails at once", afterEnd);
    return failures == 0 ? 0 : 1;
}
