/*
 * Makes fsync fail on demand: the object sets a folder and an error under a mutex, and the
 * replaced fsync checks both before it turns to the kernel. The state is one set of globals, so
 * only one object may be alive at a time.
 */
#include "SyncFailure.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
QByteArray g_folder;
int g_error = 0;
std::atomic<int> g_failed{0};

bool isUnder(int fd, const QByteArray &folder)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    return length > 0 && QByteArray(target, length).startsWith(folder);
}

} // namespace

SyncFailure::SyncFailure(const QString &folder, int error)
{
    std::lock_guard lock(g_mutex);
    // The slash keeps siblings out: with /tmp/a set, /tmp/a/x fails but /tmp/ab/x does not.
    g_folder = QFile::encodeName(folder) + '/';
    g_error = error;
    g_failed = 0;
}

SyncFailure::~SyncFailure()
{
    std::lock_guard lock(g_mutex);
    g_folder.clear();
    g_error = 0;
}

int SyncFailure::failed() const { return g_failed; }

// Takes the place of the C library's fsync for the whole test program.
extern "C" int fsync(int fd)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_error != 0 && isUnder(fd, g_folder)) {
            ++g_failed;
            errno = g_error;
            return -1;
        }
    }
    // Asks the kernel directly, since calling fsync here would enter this function again.
    return int(::syscall(SYS_fsync, fd));
}
