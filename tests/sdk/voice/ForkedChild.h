#pragma once

// Runs a piece of a test in a child process, for what must not touch the
// test process itself: being killed half-way, or a file size limit.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>

namespace forked {

class Child
{
public:
    // work runs in the child and writes its report to the descriptor it is
    // given; the child ends when work returns, without running the parent's
    // exit handlers.
    explicit Child(const std::function<void(int reportFd)> &work)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            work(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        m_reportFd = fds[0];
        if (m_pid < 0) {
            close(m_reportFd);
            m_reportFd = -1;
        }
    }
    ~Child()
    {
        if (m_pid > 0)
            finish(SIGKILL);
        if (m_reportFd >= 0)
            close(m_reportFd);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool isRunning() const { return m_pid > 0; }

    // Exactly size bytes of the report, waiting at most timeoutMs for each
    // part; false when the child ended or took longer.
    bool read(void *into, std::size_t size, int timeoutMs = 60000)
    {
        auto *at = static_cast<char *>(into);
        while (size > 0) {
            pollfd fd{m_reportFd, POLLIN, 0};
            if (poll(&fd, 1, timeoutMs) <= 0)
                return false;
            const ssize_t got = ::read(m_reportFd, at, size);
            if (got <= 0)
                return false;
            at += got;
            size -= std::size_t(got);
        }
        return true;
    }

    // Sends signal (none: only waits) and waits for the child to end; its
    // wait status.
    int finish(int signal = 0)
    {
        if (m_pid <= 0)
            return -1;
        if (signal != 0)
            kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_reportFd = -1;
};

// Writes a whole value to a report descriptor.
template <typename T>
void report(int fd, const T &value)
{
    const char *at = reinterpret_cast<const char *>(&value);
    std::size_t left = sizeof value;
    while (left > 0) {
        const ssize_t put = write(fd, at, left);
        if (put <= 0)
            return;
        at += put;
        left -= std::size_t(put);
    }
}

} // namespace forked
