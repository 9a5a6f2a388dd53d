#pragma once

#include <QFile>

namespace voice {

// Whether an open recording file can still be found in a folder. A file
// deleted while open, or whose folder was deleted, takes everything written
// to it into nothing: the writers check this as they go, as cheap as a
// stat, and fail as on a full disk.
class RecordingFileLink
{
public:
    // False when the open file has no name left in any folder. True when it
    // has, or when it is not open (nothing to tell).
    static bool isLinked(const QFile &file);
};

} // namespace voice
