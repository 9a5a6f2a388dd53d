#pragma once

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

// What waits for the disk on the process's main thread (the GUI thread):
// calls of fsync and fdatasync, counted by the test binary's own versions of
// them, which every library of the process reaches first.
namespace DiskWriteLog {
int mainThreadSyncs();
}

// Counts the times a file is replaced by a rename onto its name, from the
// moment this is made; a file written in place does not count.
class FileReplacements
{
public:
    FileReplacements(const QString &folder, const QString &fileName)
        : m_fileName(fileName.toLocal8Bit())
        , m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, folder.toLocal8Bit().constData(), IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    bool active() const { return m_fd >= 0; }

    int count()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && QByteArray(event->name) == m_fileName)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return m_count;
    }

private:
    QByteArray m_fileName;
    int m_fd = -1;
    int m_count = 0;
};
