#pragma once

#include <QString>
#include <QtGlobal>

// One listener who records the conference while a peer talks and, at the
// same time, downloads files and uploads one, all at full local speed against
// the in-process server. Measures what the listener's voice lost meanwhile:
// how much shorter the recording is than the time it ran, how much of the
// peer's tone is missing from it, and the longest wait between two blocks of
// the listener's playback (one is made every 10 ms tick).
namespace transfervoice {

struct Setup
{
    qint64 fileBytes = 1024 * 1024;
    int downloads = 3;
    int uploads = 1;
    // Every sync of the downloads' folder takes this long (0: the disk's own).
    int slowSyncMs = 0;
    int deadlineMs = 60000;
};

struct Figures
{
    bool ran = false;
    QString problem; // why the scenario could not run, when it did not
    int transfers = 0;
    int transfersFinished = 0;
    bool downloadsWhole = false;
    int slowSyncs = 0;
    double transferSeconds = 0;  // from the first start to the last end
    double recordedSeconds = 0;  // wall time the recording ran
    double recordingShortMs = 0; // that time less the file's length
    double toneMissingMs = 0;    // the peer's tone not in the recording
    double longestPlaybackGapMs = 0;
    qint64 playbackBlocks = 0;
    qint64 playbackBlocksDue = 0;
};

// Needs the test server's accounts and channels (TestServer) on port.
Figures run(quint16 port, const Setup &setup);

QString describe(const Figures &figures);

} // namespace transfervoice
