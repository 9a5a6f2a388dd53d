#include "client/DownloadFile.h"
#include "support/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
        .join(QLatin1Char(' '))
        .toStdString();
}

// Destinations whose partial file needs care: a name at the length limit
// (its partial name is shortened, never cut inside a character), and a link,
// through which the file it points to is replaced as an open would write it.
TEST(DownloadFileTest, ReplacesTheDestinationWhateverItsNameOrLink)
{
    QTemporaryDir dir;
    const QString longName = QString(120, QChar(0x00E9)) + QStringLiteral(".txt"); // 244 bytes
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("real.txt"));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(elsewhere, link));

    struct Case
    {
        const char *name;
        QString destination;
        QString written; // where the bytes must end up
    };
    const Case cases[] = {
        {"a name of 244 bytes", QDir(dir.path()).filePath(longName), QDir(dir.path()).filePath(longName)},
        {"a link", link, elsewhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DownloadFile file(c.destination);
        ASSERT_TRUE(file.open()) << listing(dir.path());
        ASSERT_TRUE(file.write("whole"));
        ASSERT_TRUE(file.commit()) << listing(dir.path());
        EXPECT_EQ(contents(c.written).toStdString(), "whole");
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 3) << listing(dir.path());

    // Shortened partial names keep whole characters and the marks of a part.
    for (const QString &name : {QString(200, QChar(0x00E9)), QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(64)}) {
        const QString partial = DownloadFile::partialName(name, QStringLiteral("Ab12Cd"));
        EXPECT_LE(partial.toUtf8().size(), 255);
        EXPECT_TRUE(partial.endsWith(QStringLiteral(".Ab12Cd.part")));
        EXPECT_TRUE(QStringView(partial).isValidUtf16());
        EXPECT_TRUE(name.startsWith(partial.chopped(12)));
    }
}

// Looks at every partial file as soon as it is created in a folder, as
// another user on the machine could, and keeps the widest mode seen.
class PartialFileWatcher
{
public:
    explicit PartialFileWatcher(const QString &folder)
        : m_folder(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), IN_CREATE);
        m_thread = std::thread([this] { run(); });
    }
    ~PartialFileWatcher()
    {
        stop();
        ::close(m_inotify);
        ::close(m_folder);
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool ready() const { return m_folder >= 0 && m_inotify >= 0; }
    int seen() const { return m_seen; }
    mode_t widest() const { return m_widest; }

private:
    void run()
    {
        alignas(inotify_event) char buffer[16384];
        while (!m_stop) {
            pollfd p{m_inotify, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                struct stat st = {};
                if (event->len > 0 && QByteArray(event->name).endsWith(".part")
                    && ::fstatat(m_folder, event->name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    ++m_seen;
                    m_widest = m_widest | (st.st_mode & 0777);
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_folder;
    int m_inotify;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_seen{0};
    std::atomic<mode_t> m_widest{0};
    std::thread m_thread;
};

// A download that replaces a private file is private from the start: another
// user never gets to open its partial file, whatever the umask.
TEST(DownloadFileTest, APartialFileIsNeverWiderThanTheFileItReplaces)
{
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const mode_t umaskBefore = ::umask(022);
    struct Case
    {
        const char *name;
        int destinationMode; // -1: no file there yet
        mode_t allowed;      // the partial file's bits
    };
    const Case cases[] = {
        {"private", 0600, 0600},
        {"readable by the group", 0640, 0640},
        {"writable by the group, wider than the umask", 0664, 0664},
        {"a new file", -1, 0644},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString destination = QDir(dir.path()).filePath(QStringLiteral("file.bin"));
        QFile::remove(destination);
        if (c.destinationMode >= 0) {
            QFile existing(destination);
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write("old");
            existing.close();
            ASSERT_EQ(::chmod(QFile::encodeName(destination).constData(), mode_t(c.destinationMode)), 0);
        }
        PartialFileWatcher watcher(dir.path());
        ASSERT_TRUE(watcher.ready());
        for (int round = 0; round < 200; ++round) {
            DownloadFile file(destination);
            ASSERT_TRUE(file.open()) << listing(dir.path());
            ASSERT_TRUE(file.write("new"));
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // long enough to be seen
            file.discard();
        }
        DownloadFile last(destination);
        ASSERT_TRUE(last.open());
        ASSERT_TRUE(last.write("new"));
        ASSERT_TRUE(last.commit());
        watcher.stop();
        EXPECT_GT(watcher.seen(), 0);
        EXPECT_EQ(watcher.widest() & ~c.allowed, 0u) << "a partial file was mode 0" << std::oct << watcher.widest();
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(destination).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.allowed) << std::oct << (st.st_mode & 0777);
        EXPECT_EQ(contents(destination).toStdString(), "new");
        EXPECT_EQ(listing(dir.path()), "file.bin");
    }
    ::umask(umaskBefore);
}

// A destination the user may not write is refused before any byte moves,
// and left as it was; root may write anything, so an ordinary user tries.
TEST(DownloadFileTest, AReadOnlyDestinationIsRefused)
{
    QTemporaryDir dir;
    const QString destination = QDir(dir.path()).filePath(QStringLiteral("kept.txt"));
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(destination).constData(), OrdinaryUser::nobody, OrdinaryUser::nobody),
                  0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(destination).constData(), 0444), 0);
    OrdinaryUser::run(dir.path(), [&] {
        DownloadFile file(destination);
        EXPECT_FALSE(file.open()) << "a read-only file would be replaced";
        EXPECT_FALSE(file.write("new"));
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(listing(dir.path()), "kept.txt");
    });
    EXPECT_EQ(contents(destination).toStdString(), "kept");
    EXPECT_EQ(listing(dir.path()), "kept.txt");
}

} // namespace
