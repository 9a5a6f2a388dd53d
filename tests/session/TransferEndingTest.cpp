// Downloads that a session's end cuts short, and downloads into one file.
#include "ControllerTestSupport.h"
#include "ScriptedConferenceServer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <atomic>
#include <memory>

namespace {

constexpr int kFileSize = 100000;
const QByteArray kOldBytes = QByteArrayLiteral("what the user kept here before, 42 bytes..");

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How a session ends under a running download.
enum class End { disconnect, disconnectAtOnce, lost, lostAndReconnected };

class TransferEndingFixture : public ControllerFixture
{
protected:
    // Offers "stuck.bin" for every download; its transfer connection gets the
    // whole file, or 40000 of its bytes and then nothing. While closeOnStatus
    // is set, the next status change closes the control connection.
    void startServer(bool whole)
    {
        m_scripted = std::make_unique<ScriptedConferenceServer>(
            [this, whole](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
                if (name == "download") {
                    ++m_offers;
                    if (m_offers == 1) // listed from then on, for downloads into a folder
                        socket->write("fileAdded channelId=1 fileId=5 fileName=\"stuck.bin\" fileSize=100000"
                                      " username=\"bob\"\n");
                    socket->write(ScriptedConferenceServer::downloadReady(id, m_offers + 8));
                    return true;
                }
                if (name == "transfer") {
                    socket->write("transferStart transferId=9 fileSize=100000 inbound=1\n");
                    socket->write(whole ? m_content : m_content.left(40000));
                    return true;
                }
                if (name == "changeStatus" && m_closeOnStatus.exchange(false)) {
                    socket->disconnectFromHost();
                    return true;
                }
                return false;
            });
        ASSERT_FALSE(connectAndWait(m_scripted->savedServer(), QStringLiteral("pw")));
    }

    // Until the window was shown 40000 bytes of a download, by either road.
    bool waitUntilFlowing()
    {
        const auto shown = [](const QList<FileTransferProgress> &transfers) {
            for (const FileTransferProgress &p : transfers)
                if (p.isDownload && p.transferred == 40000)
                    return true;
            return false;
        };
        return waitUntil([&] {
            for (const QList<FileTransferProgress> &update : m_delegate->transferUpdates)
                if (shown(update))
                    return true;
            for (const ConnectedServerSession &session : m_delegate->sessions)
                if (shown(session.activeTransfers))
                    return true;
            return false;
        });
    }

    std::optional<TeamTalkConnectionError> download(const QString &path)
    {
        return runAndWait([&](TeamTalkConnectionController::Completion done) {
            m_controller->receiveFile(1, 5, path, std::move(done));
        });
    }

    QString downloadsFolder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(folder);
        return folder;
    }

    void cutDownload(End end);

    const QByteArray m_content = QByteArray(kFileSize, 'n');
    std::atomic<int> m_offers{0};
    std::atomic<bool> m_closeOnStatus{false};
    std::unique_ptr<ScriptedConferenceServer> m_scripted;
};

// A download that the session's end cuts short: the user is told it failed,
// once, and the file chosen keeps what it held.
void TransferEndingFixture::cutDownload(End end)
{
    makeController(fastTimings());
    m_preferences->updateAutoReconnect(end == End::lostAndReconnected);
    startServer(false);
    const QString folder = downloadsFolder();
    const QString target = QDir(folder).filePath(QStringLiteral("stuck.bin"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(kOldBytes) == kOldBytes.size());
    }
    ASSERT_FALSE(download(target));
    ASSERT_TRUE(waitUntilFlowing());
    EXPECT_TRUE(m_delegate->finishedTransfers.isEmpty());
    // A files window opened now reads the running download from the session.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<ConnectedServerSession> &shown = m_controller->sessionSnapshot();
        return shown && shown->activeTransfers.size() == 1 && shown->activeTransfers.first().transferred == 40000;
    })) << "the session does not show the running download";
    // A whole snapshot built while it runs lists it too (here a conversation is opened).
    const qsizetype sessions = m_delegate->sessions.size();
    m_controller->openPrivateConversation(1, QStringLiteral("Ann"), false);
    ASSERT_TRUE(waitUntil([&] { return m_delegate->sessions.size() > sessions; }));
    ASSERT_EQ(m_delegate->last().activeTransfers.size(), 1);
    const qsizetype atTheCut = m_delegate->sessions.size();

    switch (end) {
    case End::disconnect: m_controller->disconnect(); break;
    case End::disconnectAtOnce: m_controller->disconnectSynchronously(); break;
    case End::lost:
    case End::lostAndReconnected:
        m_closeOnStatus = true;
        m_controller->changeStatus(TeamTalkStatusMode::away, QString(), [](auto) {});
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }))
        << "the end of the download was never told";
    EXPECT_EQ(m_delegate->finishedTransfers.first().fileName, QStringLiteral("stuck.bin"));
    EXPECT_TRUE(m_delegate->finishedTransfers.first().isDownload);
    EXPECT_FALSE(m_delegate->finishedTransfers.first().success);
    // A window kept open is told that nothing runs any more.
    ASSERT_FALSE(m_delegate->transferUpdates.isEmpty());
    EXPECT_TRUE(m_delegate->transferUpdates.last().isEmpty());

    if (end == End::lostAndReconnected) {
        const qsizetype before = m_delegate->sessions.size();
        ASSERT_TRUE(waitUntil([&] { return m_delegate->reconnecting == 1 && m_delegate->sessions.size() > before; }));
        EXPECT_TRUE(m_delegate->last().activeTransfers.isEmpty());
        // Nor does the session kept on screen while reconnecting show it.
        qsizetype kept = 0;
        for (qsizetype i = atTheCut; i < m_delegate->sessions.size(); ++i) {
            const ConnectedServerSession &shown = m_delegate->sessions.at(i);
            if (shown.statusText != qtTrId("connectedServer.reconnecting"))
                continue;
            ++kept;
            EXPECT_TRUE(shown.activeTransfers.isEmpty()) << "shown running while reconnecting";
        }
        EXPECT_GT(kept, 0);
    }
    if (const std::optional<ConnectedServerSession> &shown = m_controller->sessionSnapshot()) {
        EXPECT_TRUE(shown->activeTransfers.isEmpty()) << "a files window opened now shows it running";
    }
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->finishedTransfers.size(), 1);
    EXPECT_TRUE(contents(target) == kOldBytes) << "holds " << contents(target).size() << " bytes";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString(), "stuck.bin");
}

TEST_F(TransferEndingFixture, ADownloadCutByTheSessionsEndIsToldAsFailedAndTheFileKeepsItsBytes)
{
    const std::pair<const char *, End> ends[] = {
        {"the user disconnects", End::disconnect},
        {"disconnected at once (quit, another server's file)", End::disconnectAtOnce},
        {"connection lost", End::lost},
        {"connection lost, then reconnected", End::lostAndReconnected},
    };
    for (const auto &[label, end] : ends) {
        SCOPED_TRACE(label);
        cutDownload(end);
        m_controller->disconnectSynchronously();
        m_scripted.reset();
        QDir(downloadsFolder()).removeRecursively();
    }
}

// The SDK finished the download, but the pump had not taken its word when the
// user disconnected: the user hears it finished, not that it failed.
TEST_F(TransferEndingFixture, ADownloadThatEndedJustBeforeTheSessionIsToldAsFinished)
{
    ControllerTimings timings = fastTimings();
    timings.pumpIntervalMs = 3600 * 1000;
    makeController(timings);
    startServer(true);
    const QString target = QDir(downloadsFolder()).filePath(QStringLiteral("stuck.bin"));
    ASSERT_FALSE(download(target));
    ASSERT_TRUE(waitUntil([&] { return contents(target) == m_content; }));
    EXPECT_TRUE(m_delegate->finishedTransfers.isEmpty());
    m_controller->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }));
    EXPECT_TRUE(m_delegate->finishedTransfers.first().success);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(m_delegate->finishedTransfers.size(), 1);
}

// A second download into a file that one is still being written into is
// refused with words that say why; another file, or the same one once the
// first has ended, is fine.
TEST_F(TransferEndingFixture, ASecondDownloadIntoTheSameFileIsRefusedWhileTheFirstRuns)
{
    startServer(false);
    const QString folder = downloadsFolder();
    const QString target = QDir(folder).filePath(QStringLiteral("stuck.bin"));

    // Asked at once after the first, before the pump has listed it.
    std::optional<std::optional<TeamTalkConnectionError>> first, second;
    m_controller->receiveFile(1, 5, target, [&](auto error) { first = error; });
    m_controller->receiveFile(1, 5, target, [&](auto error) { second = error; });
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_FALSE(*first);
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->errorDescription().toStdString(), qtTrId("files.error.downloadInProgress").toStdString());

    // Once it is listed, by way of its folder too, and through a link to
    // that folder, by either name.
    ASSERT_TRUE(waitUntilFlowing());
    const QString linked = m_dir.filePath(QStringLiteral("linked downloads"));
    ASSERT_TRUE(QFile::link(folder, linked));
    for (const QString &same : {target, folder, QDir(linked).filePath(QStringLiteral("stuck.bin")), linked}) {
        const std::optional<TeamTalkConnectionError> refused = download(same);
        ASSERT_TRUE(refused) << same.toStdString();
        EXPECT_EQ(refused->errorDescription().toStdString(), qtTrId("files.error.downloadInProgress").toStdString());
    }
    EXPECT_FALSE(download(QDir(folder).filePath(QStringLiteral("copy of stuck.bin"))));

    m_controller->cancelFileTransfer(9); // the first offer's
    ASSERT_TRUE(waitUntil([&] { return !m_delegate->finishedTransfers.isEmpty(); }));
    EXPECT_FALSE(download(target));
    m_controller->disconnectSynchronously();
}

} // namespace
