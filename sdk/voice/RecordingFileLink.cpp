#include "voice/RecordingFileLink.h"

#include <sys/stat.h>

namespace voice {

bool RecordingFileLink::isLinked(const QFile &file)
{
    const int handle = file.handle();
    if (handle < 0)
        return true;
    struct stat status{};
    // A file moved, or in a folder moved, keeps its link: it is still found.
    return ::fstat(handle, &status) != 0 || status.st_nlink > 0;
}

} // namespace voice
