// The definitions of open() here take the place of the C library's for every
// library of the process, so nothing may redirect or wrap them.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include "FileCreationLog.h"

#include <QFile>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Reached from any thread, also before static objects are made (the
// sanitizers' runtime opens files early): plain storage, no allocation.
struct Entry
{
    // Same size as the buffer in note(), which is copied here whole.
    char path[1024];
    unsigned mode;
};
constexpr int capacity = 512;
Entry entries[capacity];
std::atomic<int> entryCount{0};
// Read on each creating open without a lock; note() does nothing while it is false.
std::atomic<bool> watching{false};
char folder[1024];
std::size_t folderLength = 0;
// Held by watch, atCreation and stop against each other. The open functions do not take it and
// rely on the atomics.
std::mutex guard;
char actionPart[256];
std::atomic<std::function<void()> *> pendingAction{nullptr};
// Set while the action runs. Being per thread, it hides only the action's own files, and creations
// on other threads are still logged.
thread_local bool acting = false;

bool creates(int flags)
{
    // O_TMPFILE includes the bit of O_DIRECTORY, so the whole mask is compared; testing for any
    // common bit would take opening a directory for a creation.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

void note(int dirfd, const char *path, unsigned mode, bool unnamed)
{
    if (!watching.load() || path == nullptr || acting)
        return;
    char full[1024];
    // The folder is absolute, so the path is made absolute before comparing: "a/b" opened in
    // /tmp/w becomes /tmp/w/a/b. Parts such as ".." are kept as they are.
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        if (path[0] != '/') {
            if (::getcwd(full, sizeof full) == nullptr)
                return;
            std::strncat(full, "/", sizeof full - std::strlen(full) - 1);
            std::strncat(full, path, sizeof full - std::strlen(full) - 1);
        } else {
            std::strncpy(full, path, sizeof full - 1);
            full[sizeof full - 1] = '\0';
        }
    } else {
        char link[64];
        // For a path relative to an open directory, the kernel's link for that descriptor gives
        // the directory's name. readlink adds no terminating zero, so it is set by hand.
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        const ssize_t length = ::readlink(link, full, sizeof full - 1);
        if (length <= 0)
            return;
        full[length] = '\0';
        std::strncat(full, "/", sizeof full - std::strlen(full) - 1);
        std::strncat(full, path, sizeof full - std::strlen(full) - 1);
    }
    if (std::strncmp(full, folder, folderLength) != 0)
        return;
    // With O_TMPFILE the path names the directory that holds the file, so a marker stands in for
    // the missing name.
    if (unnamed)
        std::strncat(full, "/<unnamed>", sizeof full - std::strlen(full) - 1);
    // Each thread gets its own slot. The count keeps rising beyond the capacity, which is how
    // stop() knows that entries were dropped.
    const int at = entryCount.fetch_add(1);
    if (at >= capacity)
        return;
    std::memcpy(entries[at].path, full, sizeof full);
    entries[at].mode = mode;
}

int openAt(int dirfd, const char *path, int flags, va_list arguments)
{
    unsigned mode = 0;
    if (creates(flags)) {
        // Callers pass a mode only with flags that create, so it must not be read otherwise.
        mode = va_arg(arguments, unsigned);
        // An open that may create a file makes none where one is already.
        const bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
        if (tmpfile || (flags & O_EXCL) != 0 || ::faccessat(dirfd, path, F_OK, AT_SYMLINK_NOFOLLOW) != 0)
            note(dirfd, path, mode, tmpfile);
    }
    // Goes straight to the kernel, because calling open() or openat() would end up in the
    // definitions below again.
    const int fd = int(::syscall(SYS_openat, dirfd, path, flags, mode));
    if (fd >= 0 && creates(flags) && watching.load() && pendingAction.load() != nullptr && !acting && path != nullptr
        && std::strstr(path, actionPart) != nullptr) {
        // The exchange hands the action to a single thread, so it runs once even when two matching
        // files are made together.
        if (std::function<void()> *action = pendingAction.exchange(nullptr)) {
            const int saved = errno;
            acting = true;
            (*action)();
            acting = false;
            delete action;
            // The action and the delete may both change errno, and the caller of open() should not
            // notice either.
            errno = saved;
        }
    }
    return fd;
}

} // namespace

void FileCreationLog::watch(const QString &path)
{
    const std::lock_guard lock(guard);
    watching = false;
    const QByteArray name = QFile::encodeName(path);
    // strncpy fills the rest with zeros, so nothing of a longer earlier folder remains, and the
    // last byte is never written and stays zero.
    std::strncpy(folder, name.constData(), sizeof folder - 1);
    folderLength = std::strlen(folder);
    entryCount = 0;
    std::memset(entries, 0, sizeof entries);
    // Switched on last, once the folder and the empty log are in place.
    watching = true;
}

void FileCreationLog::atCreation(const QString &part, std::function<void()> action)
{
    const std::lock_guard lock(guard);
    const QByteArray name = QFile::encodeName(part);
    std::strncpy(actionPart, name.constData(), sizeof actionPart - 1);
    // Published after actionPart, which openAt reads once it sees a pointer. An earlier action
    // that has not run is replaced and freed.
    delete pendingAction.exchange(new std::function<void()>(std::move(action)));
}

QList<FileCreationLog::Creation> FileCreationLog::stop()
{
    const std::lock_guard lock(guard);
    watching = false;
    // Drops an action whose file was never made, so it cannot run after the log has ended.
    delete pendingAction.exchange(nullptr);
    QList<Creation> log;
    const int count = std::min(entryCount.load(), capacity);
    for (int i = 0; i < count; ++i)
        log.append({QFile::decodeName(entries[i].path), entries[i].mode});
    // One extra entry marks an overflow, so a cut log does not pass for a complete one.
    if (entryCount.load() > capacity)
        log.append({QStringLiteral("<more creations than the log holds>"), 0777});
    return log;
}

// C linkage gives the plain name that libraries look up. The optional mode is passed on unread, as
// only openAt decides whether there is one.
extern "C" int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openAt(AT_FDCWD, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// Code built for large files calls this name instead, so it needs the same treatment.
extern "C" int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openAt(AT_FDCWD, path, flags, arguments);
    va_end(arguments);
    return fd;
}

extern "C" int openat(int dirfd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openAt(dirfd, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// Here, as in openat, the caller's directory is passed on, so note() can resolve relative paths
// against it.
extern "C" int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const int fd = openAt(dirfd, path, flags, arguments);
    va_end(arguments);
    return fd;
}
