// 100 setting changes as a user makes them, on a settings file of everyday
// size (74 saved servers, about 25 KB): the time each change takes on the
// caller's (the window's) thread, and what reaches the disk. Run by hand:
//   user_defaults_changes [folder]   (the folder holds the file; a temporary one by default)
#include "platform/UserDefaults.h"
#include "support/DiskWriteLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Counted by the fsync() and fdatasync() defined at the end, which a writer's thread may call
// while the main thread does; hence atomic.
std::atomic<int> syncs{0};
std::atomic<int> mainThreadSyncs{0};

// On Linux the first thread's ID equals the process ID, so equality marks a sync on the main
// thread, where run() makes its changes.
void noteSync()
{
    ++syncs;
    if (::gettid() == ::getpid())
        ++mainThreadSyncs;
}

// count must be at least 1: the closing bracket is added with the last record, so 0 would give a
// bare "[".
QByteArray savedServersJson(int count)
{
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        json += QStringLiteral(R"({"id":"0C6B1E9A-3F7D-4C2B-9E51-%1","name":"Server %2","host":"host-%2.example.org",)"
                               R"("tcpPort":10333,"udpPort":10333,"encrypted":false,"nickname":"Annie of the north office",)"
                               R"("username":"annie","initialChannelPath":"/Lobby/Room %2/The corner table by the window, upstairs/"})")
                    .arg(i, 12, 10, QLatin1Char('0'))
                    .arg(i)
                    .toUtf8();
        json += i + 1 < count ? "," : "]";
    }
    return json;
}

// Bytes the process passed to write() ("wchar") or got from read() ("rchar").
qint64 ioBytes(const char *field)
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toLongLong();
    }
    // -1 stands for no figure, as where /proc is not mounted; two such readings in run() differ by
    // 0.
    return -1;
}

// CPU time of the whole process (the writer's thread too), in microseconds.
qint64 cpuMicroseconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Widened to 64 bits before the multiplication; user 1 s 200000 us and system 0 s 50000 us
    // give 1250000.
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

void turnEventsFor(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // Sleeping between rounds keeps the waiting from burning CPU time, which would swamp the
        // figure run() reports.
        QThread::msleep(1);
    }
}

void touch(const QString &path)
{
    // A second ahead of the clock, so the time differs from that of a save made in this same
    // second; the content stays as it is.
    const struct timespec later[2] = {{::time(nullptr) + 1, 0}, {::time(nullptr) + 1, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0);
}

struct Scenario
{
    const char *name;
    int paceMs;
    // Another program touches the file after every this many changes; 0: never.
    int touchEvery;
};

void run(const QString &folder, const Scenario &scenario)
{
    const QString path = folder + QStringLiteral("/defaults.ini");
    // Each scenario starts without a file; a defaults.ini already in a folder given by hand is
    // deleted here.
    QFile::remove(path);
    {
        // This object is gone before the size and the counters are read, which keeps the seeding
        // out of the figures.
        UserDefaults first(path);
        first.setData(QStringLiteral("savedServers.records"), savedServersJson(74));
    }
    const qint64 fileSize = QFile(path).size();
    FileReplacements replaced(folder, QStringLiteral("defaults.ini"));
    const int syncsBefore = syncs;
    const int mainSyncsBefore = mainThreadSyncs;
    const qint64 writtenBefore = ioBytes("wchar");
    const qint64 readBefore = ioBytes("rchar");
    const qint64 cpuBefore = cpuMicroseconds();
    QList<qint64> changeNs;
    QElapsedTimer whole;
    whole.start();
    {
        // The closing figures are taken after this block, so they include what the destructor
        // does.
        UserDefaults defaults(path);
        for (int i = 0; i < 100; ++i) {
            // With touchEvery 25 the file is touched before changes 25, 50 and 75.
            if (scenario.touchEvery > 0 && i > 0 && i % scenario.touchEvery == 0)
                touch(path);
            QElapsedTimer change;
            change.start();
            defaults.setString(QStringLiteral("savedServers.selectedID"), QString::number(i));
            changeNs.append(change.nsecsElapsed());
            if (scenario.paceMs > 0)
                turnEventsFor(scenario.paceMs);
        }
    }
    const qint64 wholeMs = whole.elapsed();
    const qint64 cpuUs = cpuMicroseconds() - cpuBefore;
    const qint64 written = ioBytes("wchar") - writtenBefore;
    const qint64 read = ioBytes("rchar") - readBefore;
    // Sorted, the last entry is the maximum, and entry 50 of 100, the upper of the two middle
    // ones, serves as the median.
    std::sort(changeNs.begin(), changeNs.end());
    qint64 sum = 0;
    for (const qint64 ns : std::as_const(changeNs))
        sum += ns;
    // A new object has to find the last value, 99, and the unchanged list in the file.
    const UserDefaults next(path);
    const bool found = next.string(QStringLiteral("savedServers.selectedID")) == QStringLiteral("99")
        && next.data(QStringLiteral("savedServers.records")) == savedServersJson(74);
    std::printf("%-22s file %6lld B | change on caller's thread: mean %5.1f us, median %5.1f us, max %6.1f us | "
                "replaced %2d times, %6lld B written, %6lld B read, %2d fsyncs (%d on the caller's thread) | "
                "CPU %5.1f ms in %5lld ms | all changes found at next start: %s\n",
                scenario.name, static_cast<long long>(fileSize), double(sum) / changeNs.size() / 1000.0,
                double(changeNs[changeNs.size() / 2]) / 1000.0, double(changeNs.last()) / 1000.0,
                replaced.count(), static_cast<long long>(written), static_cast<long long>(read), syncs - syncsBefore,
                mainThreadSyncs - mainSyncsBefore, double(cpuUs) / 1000.0, static_cast<long long>(wholeMs),
                found ? "yes" : "NO");
}

} // namespace

// Defined in the executable, this takes the place of the C library's fsync() for dynamically
// linked callers too. It goes to the kernel by syscall(), as calling fsync() here would recurse;
// result and errno come back as usual.
extern "C" int fsync(int fd)
{
    noteSync();
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd)
{
    noteSync();
    return int(::syscall(SYS_fdatasync, fd));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const Scenario scenarios[] = {
        {"held key, 20 ms apart", 20, 0},
        {"burst", 0, 0},
        {"touched every 25", 20, 25},
    };
    for (const Scenario &scenario : scenarios)
        run(folder, scenario);
    return 0;
}
