/*
 * Defines fsync for the whole process and delays it for files below one chosen folder. set()
 * stores folder and delay under a mutex; fsync reads them under that lock, sleeps after releasing
 * it and then really syncs.
 */
#include "SlowSync.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
QByteArray g_folder;
int g_delayMs = 0;
std::atomic<int> g_slowed{0};

bool isUnder(int fd, const QByteArray &folder)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    return length > 0 && QByteArray(target, length).startsWith(folder);
}

} // namespace

namespace slowsync {

void set(const QString &folder, int delayMs)
{
    std::lock_guard lock(g_mutex);
    // The slash keeps siblings out: /tmp/a/ does not match /tmp/ab/file.
    g_folder = QFile::encodeName(folder) + '/';
    g_delayMs = delayMs;
}

void clear() { set(QString(), 0); }

int slowed() { return g_slowed; }

} // namespace slowsync

// Takes the place of the C library's fsync for the whole process, the SDK's
// shared library included.
extern "C" int fsync(int fd)
{
    int delayMs = 0;
    {
        std::lock_guard lock(g_mutex);
        if (g_delayMs > 0 && g_folder.size() > 1 && isUnder(fd, g_folder))
            delayMs = g_delayMs;
    }
    if (delayMs > 0) {
        ++g_slowed;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    // A raw system call, because calling fsync here would enter this function again.
    return int(::syscall(SYS_fsync, fd));
}
