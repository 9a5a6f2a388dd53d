// The listener's voice while files move: playback and the recording of the
// conference go on at every tick, however long the disk takes to sync a
// finished download.
#include "SlowSync.h"
#include "TestServer.h"
#include "VoiceDuringTransfers.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

TEST(VoiceDuringTransfersTest, PlaybackAndTheRecordingGoOnWhileDownloadsSyncToASlowDisk)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    transfervoice::Setup setup;
    setup.fileBytes = 1024 * 1024;
    setup.downloads = 3;
    setup.uploads = 1;
    setup.slowSyncMs = 2000;
    const transfervoice::Figures f = transfervoice::run(server.port(), setup);
    std::cout << "[ figures  ] " << transfervoice::describe(f).toStdString() << std::endl;
    ASSERT_TRUE(f.ran) << f.problem.toStdString();
    EXPECT_EQ(f.transfersFinished, f.transfers);
    EXPECT_TRUE(f.downloadsWhole);
    EXPECT_GE(f.slowSyncs, setup.downloads) << "the downloads were synced to the slow disk";
    // Each slow sync held up the voice for 2 s where it shared a thread with
    // the disk; what a busy machine's scheduling costs stays well below that.
    EXPECT_LT(f.longestPlaybackGapMs, 1000);
    EXPECT_LT(f.recordingShortMs, 1000);
    EXPECT_LT(f.toneMissingMs, 1000);
}

} // namespace
