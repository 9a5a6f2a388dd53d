#pragma once

#include <QString>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// File permissions bind an ordinary user, not root (CI runs as root). Runs
// `body` as an ordinary user: in this process when it is not root, else in a
// child process as "nobody" (uid and gid 65534), whose failures are printed
// there and make the parent fail. `folder` is handed to that user first.
// Returns the user id the body ran as.
namespace OrdinaryUser {

constexpr uid_t nobody = 65534;

inline uid_t run(const QString &folder, const std::function<void()> &body)
{
    if (::geteuid() != 0) {
        body();
        return ::geteuid();
    }
    EXPECT_EQ(::chown(folder.toLocal8Bit().constData(), nobody, nobody), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        body();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the part run as an ordinary user failed (exit status " << status << "); its messages are above";
    return nobody;
}

} // namespace OrdinaryUser
