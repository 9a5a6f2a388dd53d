#pragma once

#include <QString>

// The file a path names as the kernel finds it: every link followed, a
// relative one from the real folder it lives in (where ".." goes up from that
// folder, not from the text of the path). A path to what is not made yet (a
// file, its folders, the file a link leads to) names what a write, making the
// folders first, would create; so the name stays the same once it is there.
QString realFilePath(const QString &path);
