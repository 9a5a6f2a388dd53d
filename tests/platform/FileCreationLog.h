#pragma once

#include <QList>
#include <QString>
#include <functional>

// The files this process creates under one folder, each with the mode asked
// for when it was made: the test binary's own open functions see every
// creation (a library's too) before the kernel applies the umask, so a file
// made readable by others and narrowed a moment later shows as it was made.
namespace FileCreationLog {

struct Creation
{
    // The new file's path; "<folder>/<unnamed>" for an unnamed temporary file.
    QString path;
    unsigned mode = 0;
};

// Starts a new log of creations under `folder` (an absolute path).
void watch(const QString &folder);
// Ends the log and returns what it holds.
QList<Creation> stop();
// While the log runs: `action` runs once, on the thread that made it, as soon
// as a file whose path holds `part` is made (another program acting at that
// very moment); what it does itself is not logged.
void atCreation(const QString &part, std::function<void()> action);

} // namespace FileCreationLog
