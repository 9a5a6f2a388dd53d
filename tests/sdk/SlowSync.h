#pragma once

#include <QString>

// A disk whose sync is slow, for the tests: while set, every fsync of a file
// under the folder waits the given time before it syncs. The process's own
// fsync stands in for the C library's (see SlowSync.cpp), so the SDK's
// library meets it without knowing.
namespace slowsync {

void set(const QString &folder, int delayMs);
void clear();
// Syncs made slow so far.
int slowed();

} // namespace slowsync
