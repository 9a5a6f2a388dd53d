#pragma once

#include <QString>

// The outcome of one import of the official client's servers.
struct TeamTalkImportResult
{
    QString sourceURL; // the file that was imported
    int importedCount = 0; // servers added or replaced
    int skippedCount = 0; // servers left out because a matching one exists

    bool operator==(const TeamTalkImportResult &) const = default;
};
