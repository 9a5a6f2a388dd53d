#pragma once

#include <QString>

// A disk whose sync fails, for the tests: while one is alive, every fsync of
// a file under the folder fails with the given error, as a disk that reports
// a lost write only then. The test binary's own fsync stands in for the C
// library's (see SyncFailure.cpp).
class SyncFailure
{
public:
    SyncFailure(const QString &folder, int error);
    ~SyncFailure();
    SyncFailure(const SyncFailure &) = delete;
    SyncFailure &operator=(const SyncFailure &) = delete;

    // Syncs failed so far.
    int failed() const;
};
