// How a download ends, and what it leaves under the name the user chose.
#include "ScriptedServer.h"
#include "SdkClient.h"
#include "protocol/Message.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Under Qt's 16 KiB write buffer, and well over it.
constexpr qint64 kSmall = 10000;
// 307200 bytes, almost 19 times the write buffer; a stalled transfer gets 153600 of them.
constexpr qint64 kLarge = 300 * 1024;
const QByteArray kOldBytes = QByteArrayLiteral("what the user kept here before, 42 bytes..");
const QString kName = QStringLiteral("song.ogg");

// The same size and seed give the same bytes on every run. The array starts uninitialized because
// the loop writes each byte.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xFF);
    return data;
}

// Offers file id N as transfer N under the name "song.ogg". A transfer
// connection gets the whole file, or with stall its first half and then
// nothing until sendRest. "changeStatus" closes the control connection alone.
class DownloadServer
{
public:
    // The handler serves control and transfer connections alike and tells them apart by the line's
    // name. It keeps a pointer to this object, which must therefore stay where it is while the
    // server runs.
    DownloadServer(QHash<qint32, QByteArray> files, bool stall)
        : m_files(std::move(files)),
          m_server("welcome protocolVersion=1\n", [this, stall](QTcpSocket *socket, const QByteArray &line) {
              const std::optional<protocol::Message> m = protocol::Message::parse(line);
              if (!m)
                  return;
              const qint64 id = m->integer("id");
              if (m->name() == "login") {
                  socket->write(ScriptedServer::loggedInAtRoot());
              } else if (m->name() == "changeStatus") {
                  // Drops the control connection without an answer. The transfer's socket is a
                  // separate one and stays open, so the client loses its session in the middle of
                  // a download.
                  socket->abort();
                  return;
              } else if (m->name() == "download") {
                  const qint32 fileId = qint32(m->integer("fileId"));
                  // The file id serves as the transfer id and is also put into the token: file 5
                  // gets "t5". This line goes out before the ok that ends the command.
                  socket->write(protocol::Message("transferReady")
                                    .setInteger("transferId", fileId)
                                    .setString("token", QStringLiteral("t%1").arg(fileId))
                                    .setString("fileName", kName)
                                    .setInteger("fileSize", m_files.value(fileId).size())
                                    .setInteger("inbound", 1)
                                    .serialize());
              } else if (m->name() == "transfer") {
                  // Cuts the leading "t" off the token, so "t5" leads back to file 5 without a
                  // table of open transfers.
                  const qint32 transferId = m->string("token").mid(1).toInt();
                  const QByteArray content = m_files.value(transferId);
                  socket->write(protocol::Message("transferStart")
                                    .setInteger("transferId", transferId)
                                    .setInteger("fileSize", content.size())
                                    .setInteger("inbound", 1)
                                    .serialize());
                  // Kept for sendRest. The QPointer turns null when the socket is deleted, so a
                  // transfer that has already gone is passed over there.
                  m_dataSockets.insert(transferId, socket);
                  // A stalled transfer gets size / 2 bytes: 5000 of 10000. The size announced
                  // before is still the full one, so the client knows that more is to come.
                  socket->write(stall ? content.left(content.size() / 2) : content);
                  // Whatever follows the start line on this connection counts as the file's bytes,
                  // so no ok may be written behind it.
                  return;
              }
              if (id > 0)
                  socket->write(protocol::Message("ok").setInteger("id", id).serialize());
          })
    {
    }
    quint16 port() const { return m_server.port(); }
    void sendRest(qint32 transferId)
    {
        // Sockets may only be used on the thread they live on, so the write is handed over to the
        // server's. Cutting at the same size / 2 as the first half leaves no gap and no overlap,
        // even for odd sizes: 5 bytes are sent as 2 and 3.
        m_server.onServerThread([&] {
            const QByteArray content = m_files.value(transferId);
            if (QTcpSocket *socket = m_dataSockets.value(transferId))
                socket->write(content.mid(content.size() / 2));
        });
    }

private:
    const QHash<qint32, QByteArray> m_files;
    QHash<qint32, QPointer<QTcpSocket>> m_dataSockets; // on the server's thread
    // Declared last and so destroyed first: the server is gone before the maps that its handler
    // reads.
    ScriptedServer m_server;
};

// A file that can't be opened reads as empty, just like an empty one. Where the difference
// matters, the caller asks whether the file exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and system files are listed too, so that a leftover can't escape the checks by its name.
// Sorting by name puts "song.ogg" before "song.ogg.<letters>.part", which the last test relies on.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The folder's files, by name, for messages that can be read.
std::string listing(const QString &folder)
{
    return entries(folder).join(QLatin1Char(' ')).toStdString();
}

// "song.ogg.<6 letters or digits>.part"
bool isPartialName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^song\\.ogg\\.[A-Za-z0-9]{6}\\.part$"));
    return pattern.match(name).hasMatch();
}

// Asks for the transfer's state and takes no event, so its end stays queued for the caller. True
// means that some bytes have arrived, not that the whole first half has.
bool waitUntilFlowing(TTInstance *tt, qint32 transferId)
{
    QDeadlineTimer deadline(SdkClient::kWaitMs);
    while (!deadline.hasExpired()) {
        FileTransfer info;
        if (TT_GetFileTransferInfo(tt, transferId, &info) && info.nTransferred > 0)
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Four of the endings strike a transfer that stalls halfway: cancelled, serverGone, connectionLost
// and sessionEnded. The other two get the whole file, and writeFails then breaks on the client's
// side.
enum class Ending { completes, cancelled, serverGone, connectionLost, writeFails, sessionEnded };

const char *name(Ending ending)
{
    switch (ending) {
    case Ending::completes: return "completes";
    case Ending::cancelled: return "cancelled";
    case Ending::serverGone: return "server gone";
    case Ending::connectionLost: return "connection lost";
    case Ending::writeFails: return "a write fails";
    case Ending::sessionEnded: return "session ended";
    }
    return "?";
}

// One download that ends as told; the chosen name must then hold its old bytes
// (or nothing) or the whole new file, and no partial file may be left.
void downloadEnding(Ending ending, bool existing, qint64 size)
{
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(kName);
    if (existing) {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(kOldBytes) == kOldBytes.size());
    }
    const QByteArray content = randomBytes(size, quint32(size));
    const bool stalls = ending != Ending::completes && ending != Ending::writeFails;
    // Held by a pointer so that serverGone can destroy the server while the client lives on.
    auto server = std::make_unique<DownloadServer>(QHash<qint32, QByteArray>{{5, content}}, stalls);
    SdkClient client;
    ASSERT_TRUE(client.connectAndLogin(server->port(), "u", "p"));

    // 4096 bytes is less than either size, so the file can't be written in full. The limit starts
    // only after the old file is written and the login is done, and the optional also lifts it
    // when a failed ASSERT leaves the function early.
    std::optional<FileSizeLimit> limit;
    if (ending == Ending::writeFails)
        limit.emplace(4096);
    ASSERT_GT(TT_DoRecvFile(client.tt(), 1, 5, target.toUtf8().constData()), 0);
    if (stalls) {
        ASSERT_TRUE(waitUntilFlowing(client.tt(), 5));
        // Half of it is on disk, under a name that says so.
        EXPECT_TRUE(contents(target) == (existing ? kOldBytes : QByteArray()))
            << "holds " << contents(target).size() << " bytes";
        const QStringList partial = entries(dir.path()).filter(QStringLiteral(".part"));
        EXPECT_EQ(partial.size(), 1) << listing(dir.path());
        for (const QString &name : partial)
            EXPECT_TRUE(isPartialName(name)) << name.toStdString();
    }
    // Sets off the ending. The status change is only a means: DownloadServer answers it by
    // dropping the control connection. For the last two cases there is nothing to do, as the
    // download ends by itself.
    switch (ending) {
    case Ending::cancelled: ASSERT_TRUE(TT_CancelFileTransfer(client.tt(), 5)); break;
    case Ending::serverGone: server.reset(); break;
    case Ending::connectionLost: ASSERT_GT(TT_DoChangeStatus(client.tt(), 0, "away"), 0); break;
    case Ending::sessionEnded: ASSERT_TRUE(TT_Disconnect(client.tt())); break;
    case Ending::completes:
    case Ending::writeFails: break;
    }

    // The transfer's end is told, and before the lost connection.
    std::optional<TTMessage> end;
    // Remembers a loss seen at any point before the transfer's end. The loop stops at that end, so
    // a loss queued behind it, which is the right order, isn't counted.
    bool lostBeforeEnd = false;
    QDeadlineTimer deadline(SdkClient::kWaitMs);
    while (!end && !deadline.hasExpired()) {
        TTMessage m;
        if (!TT_GetMessage(client.tt(), &m, 100))
            continue;
        lostBeforeEnd = lostBeforeEnd || m.nEvent == TT_EVENT_CON_LOST;
        if (m.nEvent == TT_EVENT_FILETRANSFER && m.filetransfer.nStatus != FILETRANSFER_ACTIVE)
            end = m;
    }
    // Lifted once the wait is over, so that the checks below don't run under the limit.
    limit.reset();
    const bool whole = ending == Ending::completes;
    // Not an ASSERT, because the files on disk are worth checking even if no end was told.
    EXPECT_TRUE(end.has_value()) << "no end of the transfer was reported";
    if (end) {
        EXPECT_FALSE(lostBeforeEnd);
        EXPECT_EQ(end->filetransfer.nTransferID, 5);
        EXPECT_TRUE(end->filetransfer.bInbound);
        EXPECT_EQ(end->filetransfer.nStatus, whole ? FILETRANSFER_FINISHED : FILETRANSFER_ERROR);
    }

    // Compared inside EXPECT_TRUE so that a failure prints the size instead of up to 300 KiB of
    // random bytes.
    const QByteArray now = contents(target);
    if (whole)
        EXPECT_TRUE(now == content) << "holds " << now.size() << " bytes";
    else if (existing)
        EXPECT_TRUE(now == kOldBytes) << "holds " << now.size() << " bytes";
    else
        EXPECT_FALSE(QFile::exists(target)) << "holds " << now.size() << " bytes";
    // No partial file is left behind.
    EXPECT_EQ(listing(dir.path()), whole || existing ? kName.toStdString() : std::string());
}

TEST(DownloadEndingTest, TheChosenNameHoldsTheOldBytesOrTheWholeFileAndTheEndIsToldAsItWas)
{
    // 6 endings x 2 x 2 makes 24 downloads, each with its own folder, server and client. A failed
    // ASSERT leaves only downloadEnding, so the other combinations still run.
    for (const Ending ending : {Ending::completes, Ending::cancelled, Ending::serverGone, Ending::connectionLost,
                                Ending::writeFails, Ending::sessionEnded}) {
        for (const bool existing : {false, true}) {
            for (const qint64 size : {kSmall, kLarge}) {
                SCOPED_TRACE(testing::Message() << name(ending) << (existing ? ", replacing a file" : ", new file")
                                                << ", " << size << " bytes");
                downloadEnding(ending, existing, size);
            }
        }
    }
}

// The file's first bytes come right behind the start line, often in the
// same read; bytes that run without a line break for longer than any line
// may be are still the file's. (How much one read takes is up to the
// system: a few rounds make it near certain that one takes over 64 KiB.)
TEST(DownloadEndingTest, AFileWithoutLineBreaksArrivesWhole)
{
    // 1 MiB of zero bytes holds no line break at all, so a reader still looking for the end of a
    // line would never find one.
    const QByteArray content(1024 * 1024, '\0');
    DownloadServer server({{5, content}}, false);
    SdkClient client;
    ASSERT_TRUE(client.connectAndLogin(server.port(), "u", "p"));
    QTemporaryDir dir;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Each round has a target of its own, so it can't pass on the file that an earlier round
        // left.
        const QString target = QDir(dir.path()).filePath(QStringLiteral("zeros-%1.bin").arg(round));
        ASSERT_GT(TT_DoRecvFile(client.tt(), 1, 5, target.toUtf8().constData()), 0);
        const std::optional<TTMessage> end = client.waitFor(
            TT_EVENT_FILETRANSFER, [](const TTMessage &m) { return m.filetransfer.nStatus != FILETRANSFER_ACTIVE; });
        ASSERT_TRUE(end.has_value()) << "the download stalled";
        EXPECT_EQ(end->filetransfer.nStatus, FILETRANSFER_FINISHED);
        EXPECT_TRUE(contents(target) == content) << "holds " << contents(target).size() << " bytes";
    }
}

// Two downloads into one file, as two programs on one account might start
// them: each one that ends puts its whole file there, never a mix of both.
TEST(DownloadEndingTest, TwoDownloadsIntoOneFileLeaveTheWholeFileOfTheLastToEnd)
{
    // Different seeds give different bytes, so a mix of the two files would equal neither.
    const QByteArray first = randomBytes(kLarge, 1);
    const QByteArray second = randomBytes(kLarge, 2);
    DownloadServer server({{5, first}, {6, second}}, true);
    SdkClient one, two;
    ASSERT_TRUE(one.connectAndLogin(server.port(), "u", "p"));
    ASSERT_TRUE(two.connectAndLogin(server.port(), "u", "p"));
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(kName);
    // Neither download can end before sendRest, and both have received bytes before it is called.
    // This makes sure that they overlap.
    ASSERT_GT(TT_DoRecvFile(one.tt(), 1, 5, target.toUtf8().constData()), 0);
    ASSERT_TRUE(waitUntilFlowing(one.tt(), 5));
    ASSERT_GT(TT_DoRecvFile(two.tt(), 1, 6, target.toUtf8().constData()), 0);
    ASSERT_TRUE(waitUntilFlowing(two.tt(), 6));

    const auto endOf = [](SdkClient &client) {
        return client.waitFor(TT_EVENT_FILETRANSFER,
                              [](const TTMessage &m) { return m.filetransfer.nStatus != FILETRANSFER_ACTIVE; });
    };
    // The one that started last ends first, so the target must hold the second file and then, once
    // the other ends, the first. What counts is the order of the endings, not that of the starts.
    server.sendRest(6);
    const std::optional<TTMessage> secondEnd = endOf(two);
    ASSERT_TRUE(secondEnd.has_value());
    EXPECT_EQ(secondEnd->filetransfer.nStatus, FILETRANSFER_FINISHED);
    EXPECT_TRUE(contents(target) == second);
    server.sendRest(5);
    const std::optional<TTMessage> firstEnd = endOf(one);
    ASSERT_TRUE(firstEnd.has_value());
    EXPECT_EQ(firstEnd->filetransfer.nStatus, FILETRANSFER_FINISHED);
    EXPECT_TRUE(contents(target) == first);
    EXPECT_EQ(listing(dir.path()), kName.toStdString());
}

// The child of the test below: downloads until it is killed.
TEST(DownloadEndingTest, ChildDownloadsUntilKilled)
{
    // Both variables are set only by the parent test, so a normal run of all tests skips this one.
    const QByteArray port = qgetenv("QUILLMERE_TEST_DOWNLOAD_PORT");
    const QByteArray target = qgetenv("QUILLMERE_TEST_DOWNLOAD_TARGET");
    if (port.isEmpty() || target.isEmpty())
        GTEST_SKIP() << "run by KilledWhileDownloading";
    SdkClient client;
    ASSERT_TRUE(client.connectAndLogin(quint16(port.toUInt()), "u", "p"));
    ASSERT_GT(TT_DoRecvFile(client.tt(), 1, 5, target.constData()), 0);
    ASSERT_TRUE(waitUntilFlowing(client.tt(), 5));
    // The word the parent waits for. Standard output into a pipe is buffered, so without the flush
    // it would be held back through the sleep.
    std::fputs("flowing\n", stdout);
    std::fflush(stdout);
    // Long enough for the parent to kill it, yet a child that nobody kills still ends by itself.
    QThread::sleep(120);
}

TEST(DownloadEndingTest, KilledWhileDownloadingTheChosenNameKeepsItsOldBytes)
{
    const QByteArray content = randomBytes(kLarge, 3);
    // Lives in the parent, so the transfer's other end stays up when the child is killed.
    DownloadServer server({{5, content}}, true);
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath(kName);
    {
        // Closed at the end of this block, which writes the bytes out before the child starts.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(kOldBytes) == kOldBytes.size());
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLMERE_TEST_DOWNLOAD_PORT"), QString::number(server.port()));
    environment.insert(QStringLiteral("QUILLMERE_TEST_DOWNLOAD_TARGET"), target);
    child.setProcessEnvironment(environment);
    // The child's errors go straight to the parent's error output, while its standard output stays
    // readable here.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program again, filtered down to the one child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DownloadEndingTest.ChildDownloadsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(60000));
    QByteArray said;
    QDeadlineTimer deadline(120000);
    // Also stops when the child has ended, so a failure there doesn't cost the full 120 s. The
    // output is collected because the word may arrive split over two reads, among the test
    // framework's own lines.
    while (!said.contains("flowing") && !deadline.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        said += child.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("flowing")) << said.toStdString();
    // A killed process runs no destructors and no cleanup, so unlike the endings above this one
    // leaves its partial file behind.
    child.kill();
    // The process must be gone before the folder is read, or it could still be changing it.
    ASSERT_TRUE(child.waitForFinished(60000));

    EXPECT_TRUE(contents(target) == kOldBytes) << "holds " << contents(target).size() << " bytes";
    // What arrived stays under a name that says it is partial.
    const QStringList left = entries(dir.path());
    // Exactly two files: the chosen name, which sorts first, and the partial one behind it.
    ASSERT_EQ(left.size(), 2) << listing(dir.path());
    EXPECT_EQ(left.first(), kName);
    EXPECT_TRUE(isPartialName(left.last())) << left.last().toStdString();
}

} // namespace
