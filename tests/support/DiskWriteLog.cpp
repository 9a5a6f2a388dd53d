/*
 * Counts the fsync and fdatasync calls made on the process's main thread, then hands every call to
 * the kernel by a raw system call.
 */
#include "support/DiskWriteLog.h"

#include <atomic>
#include <sys/syscall.h>

namespace {

std::atomic<int> mainThreadSyncCount{0};

void note()
{
    if (::gettid() == ::getpid())
        ++mainThreadSyncCount;
}

} // namespace

int DiskWriteLog::mainThreadSyncs()
{
    return mainThreadSyncCount.load();
}

extern "C" int fsync(int fd)
{
    note();
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    note();
    return int(::syscall(SYS_fdatasync, fd));
}
