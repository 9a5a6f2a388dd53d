#include "core/ServerCore.h"
#include "ServerFixture.h"
#include "ServerProcess.h"
#include "SyncFailure.h"

#include "protocol/Protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include "support/FileSizeLimit.h"

#include <cerrno>
#include <optional>
#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace protocol;

class FileTransferTest : public ServerFixture
{
protected:
    // An upload of 1,000 bytes of which 10 are sent, its partial file on the
    // server's disk; the transfer connection stays open. None: it did not start.
    std::unique_ptr<TestClient> startCutUpload(TestClient &session, qint32 channel)
    {
        const auto reply = session.call(Message(Command::Upload).setInteger("channelId", channel)
                                            .setString("fileName", "cut.bin").setInteger("fileSize", 1000));
        EXPECT_TRUE(reply.ok());
        if (!reply.ok() || reply.only(Event::TransferReady).size() != 1)
            return nullptr;
        auto transfer = connect();
        transfer->send(
            Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
        if (!transfer->waitFor(Event::TransferStart))
            return nullptr;
        transfer->sendRaw(QByteArray(10, 'x'));
        for (QDeadlineTimer deadline(TestClient::kWaitMs); partFiles().isEmpty() && !deadline.hasExpired();)
            QThread::msleep(10);
        if (partFiles().isEmpty())
            return nullptr;
        return transfer;
    }
    QStringList partFiles() const
    {
        return QDir(QDir(m_dir.filePath("data")).filePath("incoming")).entryList(QDir::Files);
    }

    // Uploads through a transfer connection; returns the final control lines.
    std::optional<Message> upload(TestClient &session, qint32 channel, const QString &name, const QByteArray &data)
    {
        const auto reply = session.call(Message(Command::Upload).setInteger("channelId", channel)
                                            .setString("fileName", name).setInteger("fileSize", data.size()));
        EXPECT_TRUE(reply.ok()) << reply.answer.serialize().constData();
        if (!reply.ok() || reply.only(Event::TransferReady).size() != 1)
            return std::nullopt;
        const Message ready = reply.only(Event::TransferReady).first();
        auto transfer = connect();
        transfer->send(Message(Command::Transfer).setString("token", ready.string("token")));
        const auto start = transfer->waitFor(Event::TransferStart);
        EXPECT_TRUE(start);
        EXPECT_EQ(start ? start->integer("fileSize") : -1, data.size());
        // In pieces, as a client reporting progress would send it.
        for (qsizetype at = 0; at < data.size(); at += 4096)
            transfer->sendRaw(data.mid(at, 4096));
        EXPECT_TRUE(transfer->waitFor(Event::TransferDone));
        EXPECT_TRUE(transfer->waitForClosed());
        return session.waitFor(Event::Transfer);
    }

    struct UploadOutcome
    {
        bool done = false; // the transfer connection said the file is stored
        std::optional<Message> transfer; // the uploader's last word of it
    };
    // Sends the whole file, or only its first `cutAfter` bytes before the
    // connection goes as a killed client's does.
    UploadOutcome tryUpload(TestClient &session, qint32 channel, const QString &name, const QByteArray &data,
                            qsizetype cutAfter = -1)
    {
        UploadOutcome outcome;
        const auto reply = session.call(Message(Command::Upload).setInteger("channelId", channel)
                                            .setString("fileName", name).setInteger("fileSize", data.size()));
        EXPECT_TRUE(reply.ok()) << reply.answer.serialize().constData();
        if (!reply.ok())
            return outcome;
        auto transfer = connect();
        transfer->send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
        EXPECT_TRUE(transfer->waitFor(Event::TransferStart));
        const QByteArray sent = cutAfter < 0 ? data : data.left(cutAfter);
        for (qsizetype at = 0; at < sent.size(); at += 4096)
            transfer->sendRaw(sent.mid(at, 4096));
        if (cutAfter >= 0) {
            transfer->socket().waitForBytesWritten(TestClient::kWaitMs);
            transfer->socket().abort();
        } else {
            outcome.done = transfer->waitFor(Event::TransferDone).has_value();
            EXPECT_TRUE(transfer->waitForClosed());
        }
        outcome.transfer = session.waitFor(Event::Transfer);
        return outcome;
    }

    // Every file under the server's data folder.
    QStringList dataFiles(const QString &folder) const
    {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(folder).relativeFilePath(it.next()));
        return files;
    }

    // The files the server lists in a channel.
    QStringList listed(const QString &path) const
    {
        QStringList names;
        for (const ServerChannelConfig &c : m_server->currentConfig().channels)
            if (c.channel.path == path)
                for (const RemoteFileRecord &f : c.files)
                    names.append(f.fileName);
        return names;
    }

    QByteArray download(TestClient &session, qint32 channel, qint32 fileId)
    {
        const auto reply = session.call(Message(Command::Download).setInteger("channelId", channel).setInteger("fileId", fileId));
        EXPECT_TRUE(reply.ok());
        if (!reply.ok())
            return {};
        auto transfer = connect();
        transfer->send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
        const auto start = transfer->waitFor(Event::TransferStart);
        EXPECT_TRUE(start);
        const QByteArray data = transfer->readRaw(start ? start->integer("fileSize") : 0);
        const auto finished = session.waitFor(Event::Transfer);
        EXPECT_TRUE(finished);
        EXPECT_EQ(finished ? finished->integer("status") : 0, TransferStatus::Finished);
        return data;
    }
};

TEST_F(FileTransferTest, UploadThenDownloadGivesTheSameBytes)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    ASSERT_TRUE(bob->call(Message(Command::Join).setInteger("channelId", lobby)).ok());

    QByteArray data(300 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) % 251);
    const auto done = upload(*ann, lobby, "notes.bin", data);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->integer("status"), TransferStatus::Finished);
    EXPECT_EQ(done->integer("transferred"), data.size());
    const auto added = bob->waitFor(Event::FileAdded);
    ASSERT_TRUE(added);
    const RemoteFileRecord file = RemoteFileRecord::readFrom(*added);
    EXPECT_EQ(file.fileName, "notes.bin");
    EXPECT_EQ(file.fileSize, data.size());
    EXPECT_EQ(file.username, "ann");

    EXPECT_EQ(download(*bob, lobby, file.fileId), data);
    // The same name again is refused.
    EXPECT_EQ(ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", "notes.bin")
                            .setInteger("fileSize", 1)).error(), Error::FileExists);

    // Only the uploader (or an operator or admin) may delete it.
    Message remove(Command::DeleteFile);
    remove.setInteger("channelId", lobby).setInteger("fileId", file.fileId);
    EXPECT_EQ(bob->call(remove).error(), Error::NotAuthorized);
    ASSERT_TRUE(ann->call(remove).ok());
    EXPECT_TRUE(bob->waitFor(Event::FileRemoved));
    EXPECT_EQ(bob->call(remove).error(), Error::FileNotFound);
}

TEST_F(FileTransferTest, FileNamesNeverLeaveTheChannelFolder)
{
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    for (const char *name : {"../../etc/passwd", "..\\..\\win.ini"}) {
        const auto done = upload(*ann, lobby, name, "evil");
        ASSERT_TRUE(done);
        EXPECT_EQ(done->integer("status"), TransferStatus::Finished);
    }
    const QString folder = QDir(m_dir.filePath("data")).filePath(QStringLiteral("files/%1").arg(lobby));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("passwd")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("win.ini")));
    // Nothing was written anywhere else in the temporary folder (the server's
    // lock beside its configuration file aside).
    QDirIterator it(m_dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != m_dir.filePath("server.json.lock")) {
            EXPECT_TRUE(path.startsWith(folder)) << path.toStdString();
        }
    }
    for (const char *bad : {"..", ".", "a/", ""})
        EXPECT_EQ(ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", bad)
                                .setInteger("fileSize", 1)).error(), Error::InvalidParameter) << bad;
}

TEST_F(FileTransferTest, RefusalsAndBrokenTransfers)
{
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    // Not in the channel.
    EXPECT_EQ(ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", "a")
                            .setInteger("fileSize", 1)).error(), Error::NotAuthorized);
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());

    // A wrong token closes the transfer connection.
    auto stranger = connect();
    stranger->send(Message(Command::Transfer).setString("token", "00112233445566778899aabbccddeeff"));
    const auto refused = stranger->waitFor(Event::Error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->integer("number"), Error::TransferNotFound);
    EXPECT_TRUE(stranger->waitForClosed());

    // An upload cut short is reported as failed and leaves no file.
    const auto reply = ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", "cut.bin")
                                     .setInteger("fileSize", 1000));
    ASSERT_TRUE(reply.ok());
    {
        auto transfer = connect();
        transfer->send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
        ASSERT_TRUE(transfer->waitFor(Event::TransferStart));
        transfer->sendRaw(QByteArray(10, 'x'));
        // The token works only once.
        auto again = connect();
        again->send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
        EXPECT_TRUE(again->waitFor(Event::Error));
    }
    const auto failed = ann->waitFor(Event::Transfer);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->integer("status"), TransferStatus::Failed);
    const auto list = ann->call(Message(Command::Ping));
    for (const Message &m : list.events)
        EXPECT_NE(m.name(), Event::FileAdded);
}

TEST(SafeFileNameTest, KeepsOnlyAUsableLastComponent)
{
    const struct
    {
        const char *given;
        const char *expected;
    } cases[] = {
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\notes.md", "notes.md"},
        {"/abs/path/a b.ogg", "a b.ogg"},
        {"dir/", ""},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"bad\nname", ""},
        {"tab\tname", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerCore::safeFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;
    EXPECT_EQ(ServerCore::safeFileName(QString(256, QChar('x'))), QString());
}

TEST_F(FileTransferTest, UploadsAreBoundBySizeQuotaAndTransfersPerUser)
{
    ServerConfig config = baseConfig();
    config.maxFileSize = 1000;
    config.channelDiskQuota = 2500;
    config.maxTransfersPerUser = 2;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const auto ask = [&](const QString &name, qint64 size) {
        return ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", name)
                             .setInteger("fileSize", size));
    };
    EXPECT_EQ(ask("huge", qint64(1) << 62).error(), Error::QuotaExceeded);
    EXPECT_EQ(ask("big", 1001).error(), Error::QuotaExceeded);
    ASSERT_TRUE(upload(*ann, lobby, "one", QByteArray(1000, '1')));
    // A waiting upload counts against the quota before its bytes come.
    ASSERT_TRUE(ask("two", 1000).ok());
    EXPECT_EQ(ask("three", 1000).error(), Error::QuotaExceeded);
    // Two transfers of one user wait; a third is refused, a download too.
    ASSERT_TRUE(ask("small", 10).ok());
    EXPECT_EQ(ask("more", 10).error(), Error::LimitReached);
    EXPECT_EQ(ann->call(Message(Command::Download).setInteger("channelId", lobby).setInteger("fileId", 1)).error(),
              Error::LimitReached);
}

TEST_F(FileTransferTest, ASilentTransferConnectionIsClosedAfterTheUserTimeout)
{
    ServerConfig config = baseConfig();
    // Ann's pings keep her session within it even while the cores are busy.
    config.properties.userTimeout = 2;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const auto reply = ann->call(Message(Command::Upload).setInteger("channelId", lobby).setString("fileName", "slow")
                                     .setInteger("fileSize", 100));
    ASSERT_TRUE(reply.ok());
    auto transfer = connect();
    transfer->send(Message(Command::Transfer).setString("token", reply.only(Event::TransferReady).value(0).string("token")));
    ASSERT_TRUE(transfer->waitFor(Event::TransferStart));
    transfer->sendRaw(QByteArray(10, 'x'));
    // Ann keeps her own session alive while the transfer says nothing more.
    bool closed = false;
    QDeadlineTimer deadline(20000);
    while (!closed && !deadline.hasExpired()) {
        ASSERT_TRUE(ann->call(Message(Command::Ping)).ok());
        closed = transfer->waitForClosed(300);
    }
    EXPECT_TRUE(closed);
    const auto failed = ann->waitFor(Event::Transfer);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->integer("status"), TransferStatus::Failed);
}

TEST_F(FileTransferTest, AnAnonymousUploadBelongsToItsSessionNotToEveryAnonymousUser)
{
    ServerConfig config = baseConfig();
    config.accounts.append(anonymousAccount(config));
    startServer(config);
    auto first = loggedIn("", "");
    auto second = loggedIn("", "");
    const qint32 lobby = channelId(*first, "/Lobby/");
    for (TestClient *c : {first.get(), second.get()})
        ASSERT_TRUE(c->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    ASSERT_TRUE(upload(*first, lobby, "mine.txt", "data"));
    const auto added = second->waitFor(Event::FileAdded);
    ASSERT_TRUE(added);
    const Message remove = Message(Command::DeleteFile).setInteger("channelId", lobby)
                               .setInteger("fileId", added->integer("fileId"));
    EXPECT_EQ(second->call(remove).error(), Error::NotAuthorized);
    EXPECT_TRUE(first->call(remove).ok());
}

// A temporary channel's files go with it: when it goes while the server runs,
// when the server stops, and when a server stopped without cleaning up (killed)
// left them: a later channel of the same id finds none of them.
// The uploader logs out while the upload's own connection still sends: the
// cut upload leaves nothing behind, while the server runs on.
TEST_F(FileTransferTest, AnUploadWhoseOwnerLeavesLeavesNothingBehind)
{
    const QDir data(m_dir.filePath("data"));
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const auto transfer = startCutUpload(*ann, lobby);
    ASSERT_TRUE(transfer);
    ann.reset();
    for (QDeadlineTimer deadline(TestClient::kWaitMs); !partFiles().isEmpty() && !deadline.hasExpired();)
        QThread::msleep(10);
    EXPECT_EQ(partFiles().join(' ').toStdString(), "");
    EXPECT_FALSE(QFile::exists(QDir(data.filePath(QStringLiteral("files/%1").arg(lobby))).filePath("cut.bin")));
}

TEST_F(FileTransferTest, ATemporaryChannelsFilesGoWithIt)
{
    const QDir data(m_dir.filePath("data"));
    const auto folderOf = [&](qint32 channel) { return data.filePath(QStringLiteral("files/%1").arg(channel)); };
    const auto makeTemporary = [&](TestClient &maker) {
        const auto made = maker.call(Message(Command::MakeChannel).setInteger("parentId", channelId(maker, "/"))
                                         .setString("name", "Passing").setInteger("channelType", 0)
                                         .setBoolean("join", true));
        EXPECT_TRUE(made.ok()) << made.answer.serialize().constData();
        return qint32(made.answer.integer("channelId"));
    };
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint32 lobby = channelId(*bob, "/Lobby/");
    ASSERT_TRUE(bob->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    ASSERT_TRUE(upload(*bob, lobby, "kept.txt", "kept"));

    // Gone with the channel.
    const qint32 first = makeTemporary(*ann);
    qint32 passing = first;
    ASSERT_TRUE(upload(*ann, passing, "a.txt", "first"));
    ASSERT_TRUE(QFile::exists(QDir(folderOf(passing)).filePath("a.txt")));
    ASSERT_TRUE(ann->call(Message(Command::Leave)).ok());
    EXPECT_FALSE(QFile::exists(folderOf(passing)));

    // Gone with the server, an upload cut off by the stop included.
    passing = makeTemporary(*ann);
    ASSERT_TRUE(upload(*ann, passing, "b.txt", "second"));
    auto transfer = startCutUpload(*ann, passing);
    ASSERT_TRUE(transfer);
    ann.reset();
    bob.reset();
    transfer.reset();
    m_server->stop();
    EXPECT_FALSE(QFile::exists(folderOf(passing)));
    EXPECT_EQ(partFiles().join(' ').toStdString(), "");
    EXPECT_TRUE(QFile::exists(QDir(folderOf(lobby)).filePath("kept.txt")));

    // Left by a server that was killed: the next channel of that id (a new
    // server hands out the first one again) starts empty.
    ASSERT_TRUE(QDir().mkpath(folderOf(first)));
    QFile left(QDir(folderOf(first)).filePath("left.txt"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    startServer(baseConfig());
    ann = loggedIn("ann", "annpw");
    ASSERT_EQ(makeTemporary(*ann), first);
    EXPECT_FALSE(QFile::exists(left.fileName()));
}

// An upload the server's disk cannot hold whole is told failed, is never
// listed, and leaves nothing behind, however it was cut: the disk's room (as
// a file size limit gives it), or the network.
TEST_F(FileTransferTest, AnUploadTheServerCannotHoldWholeIsToldFailedAndLeavesNothing)
{
    auto ann = loggedIn("ann", "annpw");
    auto bob = loggedIn("bob", "bobpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    for (TestClient *c : {ann.get(), bob.get()})
        ASSERT_TRUE(c->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const QString data = m_dir.filePath("data");
    struct Case
    {
        const char *name;
        qsizetype size;
        rlim_t room;          // 0: no limit
        qsizetype cutAfter;   // -1: all of it is sent
    };
    const Case cases[] = {
        {"10,000 bytes with room for 4 KiB", 10000, 4096, -1},
        {"15,000 bytes with room for 12 KiB", 15000, 12288, -1},
        {"one byte more than there is room for", 12289, 12288, -1},
        {"cut by the network", 10000, 0, 6000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes(c.size, 'u');
        UploadOutcome outcome;
        {
            std::optional<FileSizeLimit> limit;
            if (c.room > 0) {
                limit.emplace(c.room);
                ASSERT_TRUE(limit->active());
            }
            outcome = tryUpload(*ann, lobby, "upload.bin", bytes, c.cutAfter);
        }
        EXPECT_FALSE(outcome.done) << "told stored";
        ASSERT_TRUE(outcome.transfer);
        EXPECT_EQ(outcome.transfer->integer("status"), TransferStatus::Failed);
        EXPECT_EQ(listed("/Lobby/").join(' ').toStdString(), "");
        for (const Message &m : bob->call(Message(Command::Ping)).events)
            EXPECT_FALSE(m.name() == Event::FileAdded) << m.serialize().constData();
        EXPECT_EQ(dataFiles(data).join(' ').toStdString(), "");
    }

    // With room, the same upload is stored whole and listed.
    const auto outcome = tryUpload(*ann, lobby, "upload.bin", QByteArray(15000, 'u'));
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(listed("/Lobby/").join(' ').toStdString(), "upload.bin");
    EXPECT_EQ(QFileInfo(QDir(data).filePath(QStringLiteral("files/%1/upload.bin").arg(lobby))).size(), 15000);
}

// The same on a disk that really fills up (a small tmpfs, where the test may
// mount one).
TEST_F(FileTransferTest, AnUploadOntoAFullDiskIsToldFailedAndLeavesNothing)
{
    const QString mountPoint = m_dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const QByteArray mountPath = QFile::encodeName(mountPoint);
    if (::mount("tmpfs", mountPath.constData(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto unmount = qScopeGuard([&] {
        m_server.reset();
        ::umount2(mountPath.constData(), MNT_DETACH);
    });
    const QString data = QDir(mountPoint).filePath("data");
    ServerConfig config = baseConfig();
    config.dataDir = data;
    startServer(config);
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    // The folders an upload uses exist before the disk fills.
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath(QStringLiteral("files/%1").arg(lobby))));
    ASSERT_TRUE(QDir().mkpath(QDir(data).filePath("incoming")));
    const QString filler = QDir(mountPoint).filePath("filler");
    struct Case
    {
        const char *name;
        qsizetype size;
        qint64 free;
    };
    const Case cases[] = {
        {"10,000 bytes with 4 KiB free", 10000, 4096},
        {"15,000 bytes with 12 KiB free", 15000, 12288},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(filler);
        struct statvfs fs{};
        ASSERT_EQ(::statvfs(mountPath.constData(), &fs), 0);
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        ASSERT_GT(available, c.free);
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        ASSERT_EQ(fill.write(QByteArray(available - c.free, 'f')), available - c.free);
        ASSERT_TRUE(fill.flush());
        fill.close();

        const auto outcome = tryUpload(*ann, lobby, "upload.bin", QByteArray(c.size, 'u'));
        EXPECT_FALSE(outcome.done) << "told stored";
        ASSERT_TRUE(outcome.transfer);
        EXPECT_EQ(outcome.transfer->integer("status"), TransferStatus::Failed);
        EXPECT_EQ(listed("/Lobby/").join(' ').toStdString(), "");
        EXPECT_EQ(dataFiles(data).join(' ').toStdString(), "");
    }
}

// The sync before an upload takes its name is checked: where it fails (a
// disk that reports a lost write only then), the upload is told failed, is
// never listed, and leaves neither its partial file nor anything in place of
// the file of that name an earlier run left, or where there was none. A file
// system that cannot sync at all (EINVAL) stores it.
TEST_F(FileTransferTest, AnUploadWhoseSyncFailsIsToldFailedAndReplacesNothing)
{
    auto ann = loggedIn("ann", "annpw");
    const qint32 lobby = channelId(*ann, "/Lobby/");
    ASSERT_TRUE(ann->call(Message(Command::Join).setInteger("channelId", lobby)).ok());
    const QString data = QDir(QFileInfo(m_dir.path()).canonicalFilePath()).filePath("data");
    const QString target = QDir(data).filePath(QStringLiteral("files/%1/upload.bin").arg(lobby));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
    struct Case
    {
        const char *name;
        int error;
        const char *earlier; // the file an earlier run left under that name; null: none
        bool stored;
    };
    const Case cases[] = {
        {"an I/O error, over an earlier file", EIO, "earlier", false},
        {"a full disk, no earlier file", ENOSPC, nullptr, false},
        {"a file system that cannot sync", EINVAL, nullptr, true},
    };
    const QByteArray bytes(10000, 'u');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        if (c.earlier) {
            QFile earlier(target);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            ASSERT_EQ(earlier.write(c.earlier), qint64(qstrlen(c.earlier)));
        }
        UploadOutcome outcome;
        {
            SyncFailure failing(QDir(data).filePath("incoming"), c.error);
            outcome = tryUpload(*ann, lobby, "upload.bin", bytes);
            EXPECT_EQ(failing.failed(), 1) << "the upload's sync was not met";
        }
        EXPECT_EQ(outcome.done, c.stored);
        ASSERT_TRUE(outcome.transfer);
        EXPECT_EQ(outcome.transfer->integer("status"), c.stored ? TransferStatus::Finished : TransferStatus::Failed);
        EXPECT_EQ(listed("/Lobby/").join(' ').toStdString(), c.stored ? "upload.bin" : "");
        QFile stored(target);
        const QByteArray expected = c.stored ? bytes : QByteArray(c.earlier);
        EXPECT_EQ(stored.exists(), c.stored || c.earlier);
        EXPECT_TRUE(!stored.exists() || (stored.open(QIODevice::ReadOnly) && stored.readAll() == expected))
            << "the file of that name was replaced";
        EXPECT_EQ(partFiles().join(' ').toStdString(), "");
    }
}

#ifdef QUILLMERE_SERVER_BINARY
// A server killed 3 MB into an 8 MB upload leaves its partial file; the next
// start on the same file removes it and says so, and the next upload (which
// gets the same transfer id, so the same partial file's name) is stored.
// What the server did not make there stays, and so does the partial file of
// a server still running.
TEST_F(FileTransferTest, APartialUploadAKilledServerLeftIsRemovedAtTheNextStart)
{
    const QString path = m_dir.filePath("killed.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"host": "127.0.0.1", "tcpPort": 0, "dataDir": "killed", "passwordIterations": 1000,
                       "accounts": [{"username": "admin", "password": "adminpw", "userType": 2}]})");
    }
    const QDir incoming(m_dir.filePath("killed/incoming"));
    const auto startUpload = [](quint16 port, TestClient &admin, qint64 size) -> std::unique_ptr<TestClient> {
        EXPECT_TRUE(admin.connectTo(port));
        EXPECT_TRUE(admin.login("admin", "adminpw"));
        const auto reply = admin.call(Message(Command::Upload).setInteger("channelId", 1)
                                          .setString("fileName", "big.bin").setInteger("fileSize", size));
        EXPECT_TRUE(reply.ok()) << reply.answer.serialize().constData();
        if (reply.only(Event::TransferReady).size() != 1)
            return nullptr;
        const Message ready = reply.only(Event::TransferReady).first();
        EXPECT_EQ(ready.integer("transferId"), 1);
        auto transfer = std::make_unique<TestClient>();
        EXPECT_TRUE(transfer->connectTo(port));
        transfer->send(Message(Command::Transfer).setString("token", ready.string("token")));
        EXPECT_TRUE(transfer->waitFor(Event::TransferStart));
        return transfer;
    };

    constexpr qint64 kSent = 3 * 1024 * 1024;
    {
        ServerProcess server;
        ASSERT_TRUE(server.start({"--config", path})) << server.errorOutput().toStdString();
        TestClient admin;
        auto transfer = startUpload(server.port(), admin, 8 * 1024 * 1024);
        ASSERT_TRUE(transfer);
        transfer->sendRaw(QByteArray(kSent, 'k'));
        const QString part = incoming.filePath("1.part");
        for (QDeadlineTimer deadline(TestClient::kWaitMs); QFileInfo(part).size() < kSent && !deadline.hasExpired();)
            QThread::msleep(10);
        ASSERT_EQ(QFileInfo(part).size(), kSent);
        // A second server refused on the same file leaves the running upload alone.
        ServerProcess second;
        ASSERT_FALSE(second.start({"--config", path}));
        EXPECT_EQ(QFileInfo(part).size(), kSent);
        server.signal(SIGKILL);
        server.waitUntilGone();
    }
    ASSERT_EQ(incoming.entryList(QDir::Files).join(' ').toStdString(), "1.part");
    QFile mine(incoming.filePath("notes.part.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    ServerProcess server;
    ASSERT_TRUE(server.start({"--config", path})) << server.errorOutput().toStdString();
    EXPECT_EQ(incoming.entryList(QDir::Files).join(' ').toStdString(), "notes.part.txt");
    TestClient admin;
    auto transfer = startUpload(server.port(), admin, 1000);
    ASSERT_TRUE(transfer);
    transfer->sendRaw(QByteArray(1000, 'n'));
    EXPECT_TRUE(transfer->waitFor(Event::TransferDone));
    const auto done = admin.waitFor(Event::Transfer);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->integer("status"), TransferStatus::Finished);
    EXPECT_EQ(QFileInfo(m_dir.filePath("killed/files/1/big.bin")).size(), 1000);
    EXPECT_TRUE(server.stop());
    EXPECT_TRUE(server.errorOutput().contains(QStringLiteral(
        "removed 1 partial upload (%1 bytes) that an earlier run left in %2").arg(kSent).arg(incoming.path())))
        << server.errorOutput().toStdString();
}
#endif
