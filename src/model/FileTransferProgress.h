#pragma once

#include <QString>

// An upload or download under way.
struct FileTransferProgress
{
    qint32 transferID = 0;
    QString fileName;
    qint64 transferred = 0;
    qint64 total = 0;
    bool isDownload = false;

    bool operator==(const FileTransferProgress &) const = default;
};
