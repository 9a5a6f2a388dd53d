/*
 * Puts its own write() before the kernel's for the whole process and makes chosen writes wait. The
 * control functions set one shared rule under g_mutex; write() asks takeStall whether the rule
 * hits this descriptor, then sleeps or waits on g_released before it issues the system call.
 */
#include "support/SlowWrite.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mutex;
std::condition_variable g_released;
std::atomic<bool> g_active{false};
QByteArray g_folder;
int g_stallMs = 0; // below 0: until released
int g_everyMs = 0;
Clock::time_point g_nextDue;
bool g_due = false;
bool g_held = false;
std::atomic<int> g_stalls{0};

bool isUnder(int fd, const QByteArray &folder)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    return length > 0 && QByteArray(target, length).startsWith(folder);
}

void set(const QString &folder, int stallMs, int everyMs)
{
    std::lock_guard lock(g_mutex);
    // The trailing slash keeps /tmp/a from also matching files under /tmp/ab.
    g_folder = QFile::encodeName(folder) + '/';
    g_stallMs = stallMs;
    g_everyMs = everyMs;
    g_due = true;
    g_active = !folder.isEmpty();
}

// Whether this write is the one to stall, and for how long (below 0: until
// released).
bool takeStall(int fd, int &stallMs)
{
    std::lock_guard lock(g_mutex);
    if (!g_active || !g_due || !isUnder(fd, g_folder))
        return false;
    const Clock::time_point now = Clock::now();
    // With everyMs 1000, a stall taken at 5000 ms puts the next at 6000 or later; writes in
    // between pass untouched. A one-time stall ignores g_nextDue and clears g_due instead.
    if (g_nextDue > now && g_everyMs > 0)
        return false;
    stallMs = g_stallMs;
    if (g_everyMs > 0)
        g_nextDue = now + std::chrono::milliseconds(g_everyMs);
    else
        g_due = false;
    return true;
}

} // namespace

namespace slowwrite {

void stallEvery(const QString &folder, int stallMs, int everyMs)
{
    set(folder, stallMs, everyMs);
    std::lock_guard lock(g_mutex);
    g_nextDue = Clock::now();
}

void holdNext(const QString &folder) { set(folder, -1, 0); }

void release()
{
    std::lock_guard lock(g_mutex);
    if (g_stallMs < 0)
        g_due = false; // a hold not yet met is called off too
    g_held = false;
    g_released.notify_all();
}

void clear()
{
    set(QString(), 0, 0);
    release();
}

int stalls() { return g_stalls; }

bool holding()
{
    std::lock_guard lock(g_mutex);
    return g_held;
}

} // namespace slowwrite

// Takes the place of the C library's write for the whole process.
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    int stallMs = 0;
    // The atomic check lets writes skip the mutex and the link lookup while no folder is set.
    if (g_active && takeStall(fd, stallMs)) {
        ++g_stalls;
        if (stallMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        } else {
            std::unique_lock lock(g_mutex);
            g_held = true;
            // Waiting gives up the mutex, so release() and holding() can take it meanwhile.
            g_released.wait(lock, [] { return !g_held; });
        }
    }
    // Calling write() here would come back to this function.
    return ssize_t(::syscall(SYS_write, fd, buffer, count));
}
