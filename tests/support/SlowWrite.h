#pragma once

#include <QString>

// A disk whose writes stall, for the tests: while set, a write to a file
// under the folder waits as told. The process's own write() stands in for
// the C library's (see SlowWrite.cpp), so the SDK's library and Qt meet it
// without knowing; a test binary that links this exports its symbols.
namespace slowwrite {

// From now on the first write under the folder, and again the first one
// after each further `everyMs`, takes `stallMs` longer. everyMs 0: only once.
void stallEvery(const QString &folder, int stallMs, int everyMs);
// The next write under the folder waits until release(), as on a disk that
// stopped answering.
void holdNext(const QString &folder);
void release();
// No more stalls; a held write goes on.
void clear();
// Writes made to wait so far, and whether one waits now.
int stalls();
bool holding();

} // namespace slowwrite
