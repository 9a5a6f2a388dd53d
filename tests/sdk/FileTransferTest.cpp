/*
 * Runs file transfers through the SDK client and checks both the events it reports and what is
 * left on disk and in the channel's file list. A send or receive call returns a command id, while
 * the transfer itself has another id that first arrives in a TT_EVENT_FILETRANSFER message; the
 * tests follow those messages until the status is no longer active. Two tests use a real
 * TestServer with Alice uploading and Bob watching from the same channel. The cancellation test
 * uses a scripted server that stalls, because a real transfer could finish before the cancel
 * arrives.
 */
#include "ScriptedServer.h"
#include "SdkClient.h"
#include "TestServer.h"
#include "protocol/Message.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The seed is fixed, so each run sends the same bytes and a failure can be repeated. Varied
// content also reveals blocks that are lost or swapped, which a constant fill would hide.
QByteArray randomBytes(qsizetype size)
{
    // The buffer starts uninitialized, which is fine only because the loop below sets every byte.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xFF);
    return data;
}

// Returns an empty path on failure, which callers must check. The file is closed when the function
// returns, so its content is complete before an upload reads it.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return {};
    return path;
}

// Compares the status only, not the transfer id, so it suits a client with a single transfer
// running.
bool isTransfer(const TTMessage &m, FileTransferStatus status) { return m.filetransfer.nStatus == status; }

TEST(FileTransferTest, UploadAndDownloadReportProgressAndKeepTheBytes)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(alice.join("/Lobby/"));
    ASSERT_TRUE(bob.join("/Lobby/"));
    const INT32 lobby = TT_GetMyChannelID(alice.tt());

    QTemporaryDir dir;
    // 3145745 bytes: large enough to need many reads, and the odd 17 keep the size from being a
    // multiple of any usual block size.
    const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
    const QString source = writeFile(dir, QStringLiteral("upload.bin"), content);
    ASSERT_FALSE(source.isEmpty());

    const INT32 upload = TT_DoSendFile(alice.tt(), lobby, source.toUtf8().constData());
    ASSERT_GT(upload, 0);
    const std::optional<TTMessage> started =
        alice.waitFor(TT_EVENT_FILETRANSFER, [](const TTMessage &m) { return isTransfer(m, FILETRANSFER_ACTIVE); });
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(started->filetransfer.bInbound);
    EXPECT_STREQ(started->filetransfer.szRemoteFileName, "upload.bin");
    EXPECT_EQ(started->filetransfer.nFileSize, content.size());
    // Waits for any end and not just for success, so a failed upload shows its status here instead
    // of a timeout.
    const std::optional<TTMessage> finished = alice.waitFor(TT_EVENT_FILETRANSFER, [](const TTMessage &m) {
        return m.filetransfer.nStatus != FILETRANSFER_ACTIVE;
    });
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->filetransfer.nStatus, FILETRANSFER_FINISHED);
    EXPECT_EQ(finished->filetransfer.nTransferred, content.size());
    EXPECT_EQ(finished->filetransfer.nTransferID, started->filetransfer.nTransferID);
    EXPECT_FALSE(TT_GetFileTransferInfo(alice.tt(), finished->filetransfer.nTransferID, nullptr));
    EXPECT_TRUE(alice.succeeds(upload));

    const std::optional<TTMessage> added = bob.waitFor(TT_EVENT_FILE_NEW);
    ASSERT_TRUE(added.has_value());
    EXPECT_STREQ(added->remotefile.szFileName, "upload.bin");
    EXPECT_EQ(added->remotefile.nFileSize, content.size());
    INT32 count = 0;
    // With no array the call only reports how many files there are. The second call fills the
    // array, and a single RemoteFile is enough because the count was just asserted to be 1.
    ASSERT_TRUE(TT_GetChannelFiles(bob.tt(), lobby, nullptr, &count));
    ASSERT_EQ(count, 1);
    RemoteFile listed;
    ASSERT_TRUE(TT_GetChannelFiles(bob.tt(), lobby, &listed, &count));
    EXPECT_STREQ(listed.szUsername, "alice");

    // Downloading into a folder puts the file under its own name.
    QTemporaryDir target;
    const INT32 download = TT_DoRecvFile(bob.tt(), lobby, listed.nFileID, target.path().toUtf8().constData());
    ASSERT_GT(download, 0);
    // Starts below zero so that a first report of 0 bytes passes the check that progress never
    // falls.
    qint64 lastSeen = -1;
    std::optional<TTMessage> end;
    // If events stop before the transfer ends, waitFor gives nothing, the loop stops and `end`
    // stays empty for the assertion after it.
    while (const std::optional<TTMessage> m = bob.waitFor(TT_EVENT_FILETRANSFER)) {
        EXPECT_TRUE(m->filetransfer.bInbound);
        EXPECT_GE(m->filetransfer.nTransferred, lastSeen); // progress only grows
        lastSeen = m->filetransfer.nTransferred;
        if (m->filetransfer.nStatus != FILETRANSFER_ACTIVE) {
            end = m;
            break;
        }
    }
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->filetransfer.nStatus, FILETRANSFER_FINISHED);
    QFile received(QDir(target.path()).filePath("upload.bin"));
    ASSERT_TRUE(received.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MB of bytes twice.
    EXPECT_TRUE(received.readAll() == content);

    ASSERT_TRUE(alice.succeeds(TT_DoDeleteFile(alice.tt(), lobby, listed.nFileID)));
    EXPECT_TRUE(bob.waitFor(TT_EVENT_FILE_REMOVE).has_value());
    // A local file that does not exist is refused by the call itself: no positive command id comes
    // back, so there is no event to wait for.
    EXPECT_LT(TT_DoSendFile(alice.tt(), lobby, QDir(dir.path()).filePath("missing").toUtf8().constData()), 1);
}

// An upload the server's disk cannot hold whole (here a file size limit of
// the process both run in) ends failed for the uploader, not finished, and
// nobody sees it listed.
TEST(FileTransferTest, AnUploadTheServerCannotStoreEndsFailed)
{
    TestServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    SdkClient alice, bob;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(alice.join("/Lobby/"));
    ASSERT_TRUE(bob.join("/Lobby/"));
    const INT32 lobby = TT_GetMyChannelID(alice.tt());
    QTemporaryDir dir;
    // Written before the limit is set: the limit covers the whole process, and these 10000 bytes
    // would not fit under 4096 either.
    const QString source = writeFile(dir, QStringLiteral("upload.bin"), randomBytes(10000));
    ASSERT_FALSE(source.isEmpty());

    std::optional<TTMessage> ended;
    {
        // The limit lasts until the end of this block. The wait for the final event is inside it,
        // so the server cannot regain room for the file while the upload is still running.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active());
        ASSERT_GT(TT_DoSendFile(alice.tt(), lobby, source.toUtf8().constData()), 0);
        ended = alice.waitFor(TT_EVENT_FILETRANSFER,
                              [](const TTMessage &m) { return m.filetransfer.nStatus != FILETRANSFER_ACTIVE; });
    }
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->filetransfer.nStatus, FILETRANSFER_ERROR);
    // Bob gets a full second in which the file could still be announced; the list is then read as
    // a second proof.
    EXPECT_FALSE(bob.waitFor(TT_EVENT_FILE_NEW, {}, 1000).has_value());
    // Starts at -1 so that the 0 expected below has to come from the call.
    INT32 count = -1;
    ASSERT_TRUE(TT_GetChannelFiles(bob.tt(), lobby, nullptr, &count));
    EXPECT_EQ(count, 0);
}

// A server that starts every transfer but never finishes it, so that a
// cancellation always meets a running transfer.
class StallingServer
{
public:
    static constexpr qint64 kFileSize = 1000;

    // The handler keeps no state between lines. An upload gets id 7 and token "up", a download id
    // 8 and token "down"; when the client presents the token in its "transfer" line, the token
    // alone tells the direction. Other commands with an id are simply answered "ok", which is
    // enough to log in.
    StallingServer()
        : m_server("welcome protocolVersion=1\n", [](QTcpSocket *socket, const QByteArray &line) {
              const std::optional<protocol::Message> m = protocol::Message::parse(line);
              if (!m)
                  return;
              const qint64 id = m->integer("id");
              if (m->name() == "login") {
                  socket->write(ScriptedServer::loggedInAtRoot());
              } else if (m->name() == "upload" || m->name() == "download") {
                  const bool inbound = m->name() == "download";
                  // Only announces the transfer; control then falls through to the "ok" below,
                  // which completes the command.
                  socket->write(protocol::Message("transferReady")
                                    .setInteger("transferId", inbound ? 8 : 7)
                                    .setString("token", inbound ? "down" : "up")
                                    .setString("fileName", "big.bin")
                                    .setInteger("fileSize", kFileSize)
                                    .setInteger("inbound", inbound)
                                    .serialize());
              } else if (m->name() == "transfer") {
                  const bool inbound = m->string("token") == "down";
                  socket->write(protocol::Message("transferStart")
                                    .setInteger("transferId", inbound ? 8 : 7)
                                    .setInteger("fileSize", kFileSize)
                                    .setInteger("inbound", inbound)
                                    .serialize());
                  // A download receives 500 of its 1000 bytes and then nothing more. An upload is
                  // told to start, but no confirmation ever follows.
                  if (inbound)
                      socket->write(QByteArray(kFileSize / 2, 'z'));
                  // Leaves before the "ok", so nothing on this connection can be taken for the end
                  // of the transfer.
                  return;
              }
              if (id > 0)
                  socket->write(protocol::Message("ok").setInteger("id", id).serialize());
          })
    {
    }
    quint16 port() const { return m_server.port(); }

private:
    ScriptedServer m_server;
};

TEST(FileTransferTest, CancelledTransfersEndAsFailedAndLeaveNoPartialFile)
{
    StallingServer server;
    SdkClient client;
    ASSERT_TRUE(client.connectAndLogin(server.port(), "u", "p"));
    QTemporaryDir dir;
    // The content has no newline, so the uploaded bytes never form a line that the handler could
    // answer.
    const QString source = writeFile(dir, QStringLiteral("big.bin"), QByteArray(StallingServer::kFileSize, 'u'));
    const QString target = QDir(dir.path()).filePath("fetched.bin");

    // Both directions run on the same client, so the second round also shows that a cancelled
    // transfer does not block the next one.
    for (const bool inbound : {false, true}) {
        // Channel 1 and file 5 are arbitrary: the scripted server does not look at them.
        const INT32 id = inbound ? TT_DoRecvFile(client.tt(), 1, 5, target.toUtf8().constData())
                                 : TT_DoSendFile(client.tt(), 1, source.toUtf8().constData());
        ASSERT_GT(id, 0);
        const std::optional<TTMessage> started = client.waitFor(TT_EVENT_FILETRANSFER);
        ASSERT_TRUE(started.has_value());
        const INT32 transferId = started->filetransfer.nTransferID;
        // Wait until the transfer is under way on its own connection.
        FileTransfer info;
        // Polls for up to 300 times 50 ms, 15 s in all. Cancelling before any byte has moved would
        // not exercise a running transfer.
        bool flowing = false;
        for (int i = 0; i < 300 && !flowing; ++i) {
            ASSERT_TRUE(TT_GetFileTransferInfo(client.tt(), transferId, &info));
            flowing = info.nTransferred > 0;
            if (!flowing)
                QThread::msleep(50);
        }
        ASSERT_TRUE(flowing) << "inbound " << inbound;
        EXPECT_EQ(info.nStatus, FILETRANSFER_ACTIVE);
        EXPECT_EQ(bool(info.bInbound), inbound);

        ASSERT_TRUE(TT_CancelFileTransfer(client.tt(), transferId));
        // Matched by id as well as by status, so that an event of the other round or a late
        // progress report cannot be taken for this end.
        const std::optional<TTMessage> ended = client.waitFor(TT_EVENT_FILETRANSFER, [&](const TTMessage &m) {
            return m.filetransfer.nTransferID == transferId && m.filetransfer.nStatus != FILETRANSFER_ACTIVE;
        });
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->filetransfer.nStatus, FILETRANSFER_ERROR);
        // Once the final event has been delivered, the library no longer knows the id.
        EXPECT_FALSE(TT_GetFileTransferInfo(client.tt(), transferId, &info));
    }
    // Half of the download had been announced as received, yet nothing may stand under the name
    // the user chose.
    EXPECT_FALSE(QFile::exists(target));
}

} // namespace
