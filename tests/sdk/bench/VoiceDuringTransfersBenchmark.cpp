// Voice while files move at full local speed: three downloads and one upload
// of 300 MB (or the size given in MB as the first argument) while a peer
// talks and the listener records the conference, once on the disk as it is
// and once with every sync of the downloads taking 2 s. Prints what the
// recording and the playback lost. Run by hand, not by CTest.
#include "sdk/SlowSync.h"
#include "sdk/TestServer.h"
#include "sdk/VoiceDuringTransfers.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    TestServer server;
    QString error;
    if (megabytes <= 0 || !server.start(&error)) {
        std::fprintf(stderr, "usage: %s [megabytes]; %s\n", argv[0], qPrintable(error));
        return 2;
    }
    for (const int slowSyncMs : {0, 2000}) {
        transfervoice::Setup setup;
        setup.fileBytes = megabytes * 1024 * 1024;
        setup.downloads = 3;
        setup.uploads = 1;
        setup.slowSyncMs = slowSyncMs;
        setup.deadlineMs = 600000;
        const transfervoice::Figures f = transfervoice::run(server.port(), setup);
        std::printf("%lld MB, sync %s: %s\n", static_cast<long long>(megabytes),
                    slowSyncMs ? "2 s" : "the disk's own", qPrintable(transfervoice::describe(f)));
        std::fflush(stdout);
    }
    return 0;
}
