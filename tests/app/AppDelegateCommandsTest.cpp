// Commands the delegate carries out itself: recording, master mute, the server
// link, saving the server's configuration; and callbacks that end there.
#include "AppDelegateTestSupport.h"

#include "app/SingleInstanceChannel.h"
#include "platform/AccessibilityAnnouncer.h"
#include "platform/SecurityScopedBookmark.h"
#include "protocol/Protocol.h"
#include "session/ScriptedConferenceServer.h"
#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "support/FileSizeLimit.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/windows/ChannelFilesViewController.h"
#include "ui/windows/ChannelFilesWindowController.h"

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QtCore/qscopeguard.h>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

using Mode = SavedServersMenuState::Mode;

// Fixture for commands given to a launched application. Unlike the background tests it leaves the
// activity state alone; each test saves a server and connects when it needs a session.
class AppDelegateCommandsTest : public AppDelegateFixture
{
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        launch();
    }

    // Waits for the announcer to be handed the text.
    bool announced(QSignalSpy &spy, const QString &text, int timeoutMs = 10000)
    {
        // Looks through all calls the spy has recorded, from the first, so a text announced before
        // this function was called counts as well. Tests clear the spy when only later words
        // matter. With a short timeout and EXPECT_FALSE it serves to show that something is not
        // said.
        return waitUntil(
            [&] {
                for (const QList<QVariant> &call : spy)
                    if (call.first().toString() == text)
                        return true;
                return false;
            },
            timeoutMs);
    }
};

TEST_F(AppDelegateCommandsTest, RecordingStartsInTheChosenFolderAndTheRestartFlagFollowsARealStart)
{
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(connectAs(bob, QStringLiteral("bobpw")));
    // The mixed recording needs a channel, so the test waits until the delegate has handled a
    // snapshot that has one. A channel id of zero or less means the user is in none.
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QTemporaryDir folder;
    // Mode 3 asks for both kinds, the mixed recording and one file per user. In the tests below, 1
    // gives a single file and 2 the per-user kind alone.
    delegate().preferencesStore().updateRecordingMode(3);

    // No folder yet: the panel asks, the answer is kept and recording starts there.
    m_prompts->folderAnswer = folder.path();
    delegate().toggleRecording();
    // Checked without waiting: the panel is asked within toggleRecording itself, while the flag
    // checked next turns on only when the recording has really started.
    EXPECT_EQ(m_prompts->folderRequests, 1);
    ASSERT_TRUE(waitUntil([&] { return delegate().preferencesStore().preferences().lastRecordingWasActive; }));
    EXPECT_EQ(delegate().preferencesStore().resolveRecordingFolderURL(), QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(delegate().recordingAccessedFolder(), folder.path());
    EXPECT_EQ(delegate().activeRecordingMode(), 3);
    // Announced with the name of the file it writes.
    QString conference;
    // The wait also fetches the file name as a side effect. value(0) gives an empty string while
    // the folder has no match, so polling before the file exists does no harm, and the name is set
    // once exactly one file is there.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*Conference*")}, QDir::Files);
        conference = files.value(0);
        return files.size() == 1;
    }));
    EXPECT_TRUE(announced(spoken, qtTrId("recording.announced.started").arg(conference)));
    EXPECT_FALSE(announced(spoken, qtTrId("recording.announced.startedSeparate"), 300))
        << "with a mixed recording only its start is announced";

    // Stopping both kinds is announced once, after both stopped.
    ASSERT_TRUE(waitUntil([&] { return menuState().mode() == Mode::connectedServer; }));
    // The menu state is set directly here, so that the next toggle finds a menu that says a
    // recording is running and therefore stops it.
    menuState().setIsRecordingActive(true);
    // Drops the start's announcement, so that what is counted below comes from the stop alone.
    spoken.clear();
    delegate().toggleRecording();
    ASSERT_TRUE(announced(spoken, qtTrId("recording.announced.stopped")));
    // Two kinds of recording are stopped, and a second announcement could follow the first a
    // moment later. Counting at once would miss it.
    QTest::qWait(300);
    int stops = 0;
    for (const QList<QVariant> &call : spoken)
        stops += call.first().toString() == qtTrId("recording.announced.stopped");
    EXPECT_EQ(stops, 1);
    // A stop by the user clears the restart flag, so the next channel joined will not start a
    // recording. A stop forced by a channel keeps it, as a later test shows.
    EXPECT_FALSE(delegate().preferencesStore().preferences().lastRecordingWasActive);
    EXPECT_FALSE(delegate().recordingAccessedFolder().has_value());
}

TEST_F(AppDelegateCommandsTest, AFailedRecordingStartLeavesTheRestartFlagOff)
{
    // Without the automatic join the user stays connected but in no channel, which is the state
    // this refusal needs.
    delegate().preferencesStore().updateAutoJoinRootChannel(false);
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    ASSERT_LE(delegate().connectionController().sessionSnapshot()->currentChannelID, 0);
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QTemporaryDir folder;
    // In no channel the mixed recording cannot start; the words say why.
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(announced(spoken, qtTrId("recording.announced.error")
                                      .arg(qtTrId("connectedServer.audio.error.notInChannel"))));
    // The flag must follow a real start, not the attempt; otherwise the automatic restart would
    // later begin a recording that the user never had running.
    EXPECT_FALSE(delegate().preferencesStore().preferences().lastRecordingWasActive);
    EXPECT_FALSE(delegate().recordingAccessedFolder().has_value());

    // Without a session the per-user recording cannot start either.
    delegate().connectionController().disconnectSynchronously();
    // The per-user kind alone, so the error heard next comes from the missing session and not from
    // the mixed recording's need for a channel.
    delegate().preferencesStore().updateRecordingMode(2);
    spoken.clear();
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    // Same frame as the refusal above, with another reason in it: the connection error's own
    // description fills the placeholder.
    ASSERT_TRUE(announced(spoken, qtTrId("recording.announced.error")
                                      .arg(TeamTalkConnectionError::connectionFailed().errorDescription())));
    EXPECT_FALSE(delegate().preferencesStore().preferences().lastRecordingWasActive);
    EXPECT_FALSE(delegate().recordingAccessedFolder().has_value());
}

// Recording both ways out of a channel: the mixed recording is refused, and
// so the per-user one, which could have started, does not run either. What
// the user hears is what happens: nothing records, not after joining either,
// and the next press of the key starts both.
TEST_F(AppDelegateCommandsTest, InModeBothARefusalOfOneKindRecordsNothing)
{
    delegate().preferencesStore().updateAutoJoinRootChannel(false);
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    ASSERT_LE(delegate().connectionController().sessionSnapshot()->currentChannelID, 0);
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QTemporaryDir folder;
    // Both kinds are asked for while out of a channel, where only the mixed one has a reason to
    // refuse.
    delegate().preferencesStore().updateRecordingMode(3);
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(announced(spoken, qtTrId("recording.announced.error")
                                      .arg(qtTrId("connectedServer.audio.error.notInChannel"))));

    const std::unique_ptr<PeerClient> bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob && bob->joinPath(QStringLiteral("/Lobby/")));
    // Gives Bob a virtual input so he can send sound without hardware. His talk is the trigger
    // that would create a per-user file if that kind had been left running.
    ASSERT_TRUE(TT_InitSoundInputDevice(bob->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    // The id is read through Bob's client, which has already joined the lobby; channel ids come
    // from the server, so the delegate can use the same number.
    const qint32 lobbyID = TT_GetChannelIDFromPath(bob->instance(), "/Lobby/");
    // The completion hands over an error if there is one, so ASSERT_FALSE means that the join
    // succeeded.
    ASSERT_FALSE(runAndWait(
        [&](auto done) { delegate().connectionController().joinChannel(lobbyID, QString(), done); }));
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) { return s.currentChannelID == lobbyID; }));
    EXPECT_FALSE(delegate().connectionController().sessionSnapshot()->recordingActive);
    EXPECT_FALSE(menuState().isRecordingActive()) << "the menu would offer to stop what was never started";
    talkTone(bob->instance(), 800);
    // The predicate is never true, so this simply waits the full 800 ms and gives a file time to
    // appear after the tone.
    waitUntil([] { return false; }, 800);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty())
        << QDir(folder.path()).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(delegate().preferencesStore().preferences().lastRecordingWasActive);
    EXPECT_FALSE(delegate().recordingAccessedFolder().has_value());
    QStringList aboutRecording;
    // Leaving out the first letter lets the case-sensitive search match both "Recording" and
    // "recording", so every announcement on the subject is collected whatever its wording.
    for (const QList<QVariant> &call : spoken)
        if (call.first().toString().contains(QStringLiteral("ecording")))
            aboutRecording.append(call.first().toString());
    // The one announcement is the refusal already awaited above; a second would mean that
    // something started, stopped or failed again after the join.
    EXPECT_EQ(aboutRecording.size(), 1) << aboutRecording.join(QStringLiteral(" | ")).toStdString();

    // In the channel the same key starts both.
    spoken.clear();
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.recordingActive; }));
    ASSERT_TRUE(waitUntil([&] { return delegate().preferencesStore().preferences().lastRecordingWasActive; }));
    // The earlier attempt left no file behind, so the single conference file belongs to this
    // start.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*Conference*")}, QDir::Files).size(), 1);
}

// A recording that stops by itself, here because the disk fills up (files of
// this process may not grow past a limit for a while), is spoken, as a
// failure to start is: the status line alone would go unnoticed.
TEST_F(AppDelegateCommandsTest, ARecordingThatFailsMidWayIsAnnounced)
{
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(connectAs(bob, QStringLiteral("bobpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QTemporaryDir folder;
    // The mixed recording alone, so there is exactly one file, whose size sets the limit and whose
    // name is expected in the announcement.
    delegate().preferencesStore().updateRecordingMode(1);
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.recordingActive; }));
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);

    // Declared outside the block so that the result is judged after the limit has ended with its
    // object. The limit holds for the whole process, and a test report written to a file could run
    // into it as well.
    bool told = false;
    {
        // Leaves room for 32 KiB more than the file has now. With 44 bytes written, the limit
        // would be 44 + 32768 = 32812 bytes, so the recording runs on for a while before a write
        // fails.
        FileSizeLimit full(rlim_t(QFileInfo(folder.filePath(files[0])).size()) + 32 * 1024);
        ASSERT_TRUE(full.active());
        told = announced(spoken, qtTrId("recording.interrupted.fileFailed").arg(files[0]));
    }
    EXPECT_TRUE(told);
    // The menu follows the session's state a little later than the announcement, hence a wait and
    // not a plain check.
    EXPECT_TRUE(waitUntil([&] { return !menuState().isRecordingActive(); }));
    EXPECT_FALSE(delegate().recordingAccessedFolder().has_value()) << "nothing records there any more";
}

// Recording both ways onto a disk that is nearly full, or full, while Bob
// talks: the user hears only what happens. Nearly full, the recording starts
// and, once the disk has filled, is told stopped for that, once, and the menu
// offers to start again; nobody's next talk makes a file. Full, it does not
// start, and the words say why. (On a small file system of its own, where
// the test may mount one.)
TEST_F(AppDelegateCommandsTest, RecordingOntoAFullDiskSaysOnlyWhatHappens)
{
    QTemporaryDir scratch;
    const QString mountPoint = scratch.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // The system calls need the path as bytes in the file system's encoding. The array is kept in
    // a variable because the unmount guard uses it again at the end.
    const QByteArray mountPath = QFile::encodeName(mountPoint);
    // Mounting takes privileges that an ordinary user lacks, so a refusal skips the test and does
    // not fail it. One megabyte is small enough to fill quickly.
    if (::mount("tmpfs", mountPath.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Declared after scratch, so it runs before the temporary directory is removed, which could
    // not be done with a file system mounted inside. MNT_DETACH lets the unmount go through even
    // if a file there is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPath.constData(), MNT_DETACH); });
    // Recordings get a folder of their own, apart from the filler on the same file system, so that
    // counting the files in it counts recordings only.
    const QString folder = QDir(mountPoint).filePath(QStringLiteral("recordings"));
    const QString filler = QDir(mountPoint).filePath(QStringLiteral("filler"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const std::unique_ptr<PeerClient> bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob && bob->joinPath(QStringLiteral("/Lobby/")));
    ASSERT_TRUE(TT_InitSoundInputDevice(bob->instance(), TT_SOUNDDEVICE_ID_VIRTUAL));
    delegate().preferencesStore().updateRecordingMode(3);
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // Joins what was said about recording, in order. It explains failures, and at the end it is
    // compared as a whole, so an extra or misplaced announcement shows up.
    const auto aboutRecording = [&] {
        QStringList said;
        for (const QList<QVariant> &call : spoken)
            if (call.first().toString().contains(QStringLiteral("ecording")))
                said.append(call.first().toString());
        return said.join(QStringLiteral(" | ")).toStdString();
    };
    const QString native = QDir::toNativeSeparators(folder);

    // The free space left before each start. 152 KB is 155648 bytes, enough to begin and soon used
    // up; zero must already prevent the start.
    const struct
    {
        const char *name;
        qint64 freeBytes;
    } cases[] = {{"152 KB free", 152 * 1024}, {"no room", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the last round's recordings, since each round has to begin with an empty folder
        // and measure the space with nothing else on the disk.
        for (const QString &file : QDir(folder).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(folder).filePath(file)));
        // The result is ignored because in the first round there is no filler to remove.
        QFile::remove(filler);
        struct statvfs fs{};
        ASSERT_EQ(::statvfs(mountPath.constData(), &fs), 0);
        // Free blocks times the block size: 200 blocks of 4096 bytes would make 819200 bytes
        // available.
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        // Makes sure that the size of the filler computed below is greater than zero.
        ASSERT_GT(available, c.freeBytes);
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        // Writes all but the wanted rest. With 819200 bytes available and 155648 to be left, that
        // is 663552 bytes; with nothing to be left, it is everything.
        fill.write(QByteArray(available - c.freeBytes, 'f'));
        // Closed before the recording starts, so that no filler data is still waiting in a buffer
        // and the disk is as full as intended.
        fill.close();
        spoken.clear();

        delegate().startRecordingToFolder(QUrl::fromLocalFile(folder));
        if (c.freeBytes == 0) {
            EXPECT_TRUE(announced(spoken, qtTrId("recording.announced.error")
                                              .arg(qtTrId("recording.error.diskFull").arg(native))))
                << aboutRecording();
            QTest::qWait(300);
            EXPECT_FALSE(menuState().isRecordingActive());
            EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 0);
            // Counts announcements of any sort, so the refusal has to be the only thing said.
            EXPECT_EQ(spoken.size(), 1) << aboutRecording();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return menuState().isRecordingActive(); }));
        // The name is noted while the recording runs, because the announcement of the start,
        // checked at the end, contains it.
        const QStringList started = QDir(folder).entryList({QStringLiteral("*Conference*")}, QDir::Files);
        ASSERT_EQ(started.size(), 1);
        // Bob talks on a thread of his own for three seconds, so that this thread can wait for the
        // announcement while sound keeps arriving and filling the disk.
        std::thread talking([&] { talkTone(bob->instance(), 3000); });
        // The outcome is stored and the thread joined before anything is judged: a std::thread
        // destroyed while still joinable ends the whole process.
        const bool told = announced(spoken, qtTrId("recording.interrupted.diskFull").arg(native));
        talking.join();
        EXPECT_TRUE(told) << aboutRecording();
        EXPECT_TRUE(waitUntil([&] { return !menuState().isRecordingActive(); })) << "the menu still offers to stop";
        EXPECT_FALSE(delegate().connectionController().sessionSnapshot()->recordingActive);

        const QStringList files = QDir(folder).entryList(QDir::Files);
        // Talking again after the stop is the real test of the per-user kind, which opens a file
        // when somebody begins to talk. The list taken before must be unchanged afterwards.
        talkTone(bob->instance(), 1000);
        QTest::qWait(500);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), files) << "a talk after the stop made a file";
        // Exactly two announcements in this order, the start with its file name and the stop with
        // its folder. A separate word about the per-user files or a second stop would make the
        // strings differ.
        EXPECT_EQ(aboutRecording(),
                  QStringList({qtTrId("recording.announced.started").arg(started[0]),
                               qtTrId("recording.interrupted.diskFull").arg(native)})
                      .join(QStringLiteral(" | "))
                      .toStdString());
    }
}

// Where the channel forbids recording to this user, nothing is recorded,
// not even one file per user, and the refusal says why, once.
TEST_F(AppDelegateCommandsTest, RecordingInAChannelThatForbidsItIsRefusedWithTheReason)
{
    // Both the path the user logs in to and the expected refusal depend on this configuration,
    // which provides the channel /Quiet/.
    startServer(serverConfigWithQuietChannel());
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Quiet/"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    QTemporaryDir folder;
    delegate().preferencesStore().updateRecordingMode(3);
    delegate().startRecordingToFolder(QUrl::fromLocalFile(folder.path()));
    // Built once, because the same text is first awaited and then counted.
    const QString refusal =
        qtTrId("recording.announced.error").arg(qtTrId("recording.error.channelNoRecording"));
    ASSERT_TRUE(announced(spoken, refusal));
    // Both kinds are refused here, and each could bring its own announcement; the pause gives a
    // second one time to arrive.
    QTest::qWait(300);
    int refusals = 0;
    for (const QList<QVariant> &call : spoken)
        refusals += call.first().toString() == refusal;
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(delegate().connectionController().sessionSnapshot()->recordingActive);
    // Looks at every file and not only the conference one, so a per-user file would be noticed
    // too.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

// Moved into such a channel while recording: the stop is said with its
// reason, and the automatic restart does not try (and fail) there.
TEST_F(AppDelegateCommandsTest, MovedIntoAChannelThatForbidsRecordingTheStopIsSaidOnce)
{
    startServer(serverConfigWithQuietChannel());
    // With the automatic restart on, a stop followed by arrival in a channel is just what would
    // set off a new attempt, and the test shows that none is made here.
    delegate().preferencesStore().updateAutoRestartRecording(true);
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    QTemporaryDir folder;
    // With a stored folder the toggle starts at once and no panel is asked.
    delegate().preferencesStore().updateRecordingFolderBookmark(SecurityScopedBookmark::create(folder.path()));
    delegate().preferencesStore().updateRecordingMode(3);
    delegate().toggleRecording();
    ASSERT_TRUE(waitUntil([&] { return delegate().preferencesStore().preferences().lastRecordingWasActive; }));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.recordingActive; }));
    // Created only when the recording is running, so that its start is not among the announcements
    // compared at the end.
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);

    const std::unique_ptr<PeerClient> admin =
        peer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("Admin"));
    const qint32 quietID = TT_GetChannelIDFromPath(admin->instance(), "/Quiet/");
    qint32 annID = 0;
    // The assignment inside the condition is intended: the id stays zero until the admin's client
    // has heard of Ann, and the value found is used for the move.
    ASSERT_TRUE(waitUntil([&] { return (annID = admin->userIDByName(QStringLiteral("ann"))) > 0; }));
    ASSERT_TRUE(admin->command(TT_DoMoveUser(admin->instance(), annID, quietID)));
    ASSERT_TRUE(announced(spoken, qtTrId("recording.interrupted.channelForbids")));
    // Both conditions have to hold in one snapshot: in the quiet channel and no longer recording.
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) {
        return s.currentChannelID == quietID && !s.recordingActive;
    }));
    // Time for a restart attempt to be made and to fail aloud, which the comparison below would
    // then reveal.
    QTest::qWait(500);
    QStringList aboutRecording;
    for (const QList<QVariant> &call : spoken)
        if (call.first().toString().contains(QStringLiteral("ecording")))
            aboutRecording.append(call.first().toString());
    EXPECT_EQ(aboutRecording.join(QStringLiteral(" | ")).toStdString(),
              qtTrId("recording.interrupted.channelForbids").toStdString());
    EXPECT_TRUE(delegate().preferencesStore().preferences().lastRecordingWasActive)
        << "back in a channel that allows it, recording starts again";
}

TEST_F(AppDelegateCommandsTest, AFolderThatIsGoneIsForgottenAndAskedForAgain)
{
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(connectAs(bob, QStringLiteral("bobpw")));
    // Only a path; the folder is not created, so the bookmark made from it leads nowhere when it
    // is resolved.
    const QString gone = m_dir.filePath(QStringLiteral("gone"));
    delegate().preferencesStore().updateRecordingFolderBookmark(SecurityScopedBookmark::create(gone));
    delegate().toggleRecording();
    EXPECT_EQ(m_prompts->folderRequests, 1);
    // No answer is prepared for the panel in this test, so the old bookmark is dropped and nothing
    // takes its place, and no recording starts.
    EXPECT_FALSE(delegate().preferencesStore().preferences().recordingFolderBookmark.has_value());
    EXPECT_FALSE(delegate().preferencesStore().preferences().lastRecordingWasActive);
}

TEST_F(AppDelegateCommandsTest, RecordingRestartsWhenTheUserLandsInAChannel)
{
    QTemporaryDir folder;
    delegate().preferencesStore().updateAutoRestartRecording(true);
    // Stands for a recording that was running when the last session ended. Together with the
    // restart preference and a stored folder, it is all that a restart needs; the test gives no
    // recording command itself.
    delegate().preferencesStore().updateLastRecordingWasActive(true);
    delegate().preferencesStore().updateRecordingFolderBookmark(SecurityScopedBookmark::create(folder.path()));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(connectAs(bob, QStringLiteral("bobpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.recordingActive; }));
    EXPECT_EQ(delegate().recordingAccessedFolder(), folder.path());
    EXPECT_FALSE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(AppDelegateCommandsTest, MasterMuteFollowsEachCompletion)
{
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // Two presses without waiting in between. The second must act on the result of the first; if
    // both were decided from the same starting state, "muted" would be heard twice and the sound
    // would stay off.
    delegate().toggleMasterMute();
    delegate().toggleMasterMute();
    ASSERT_TRUE(announced(spoken, qtTrId("shortcuts.masterMute.announced.unmuted")));
    // The spy holds the announcements in order, so the first one must belong to the first press.
    EXPECT_EQ(spoken.first().first().toString(), qtTrId("shortcuts.masterMute.announced.muted"));
    EXPECT_FALSE(menuState().isMasterMuted());
}

TEST_F(AppDelegateCommandsTest, TheServerLinkCarriesPasswordsOnlyWhenTheUserSaysSo)
{
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("/Lobby/"),
                                             QStringLiteral("from keychain"));
    // The session is opened with a copy whose channel password differs from the stored one, so the
    // proposal shows which of the two sources was used.
    SavedServerRecord withMirror = bob;
    // The record's own copy is only a mirror; the keychain's password is the one proposed.
    withMirror.initialChannelPassword = QStringLiteral("stale mirror");
    ASSERT_TRUE(connectAs(withMirror, QStringLiteral("bobpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // Cancelled in the editor: the clipboard is untouched.
    m_prompts->editorAnswer = [](const SavedServerDraft &) { return std::nullopt; };
    delegate().copyServerLink();
    // The editor runs within the command, so its run can be checked as soon as the call returns.
    ASSERT_EQ(m_prompts->editorRuns.size(), 1);
    const SavedServerDraft proposed = m_prompts->editorRuns.first().draft;
    EXPECT_EQ(m_prompts->editorRuns.first().mode, SavedServerEditorMode::copyLink);
    // The saved path was "/Lobby/"; the proposal has no slash at the end, which points to the
    // channel the user is in and not to the text of the record.
    EXPECT_EQ(proposed.initialChannelPath, QStringLiteral("/Lobby"));
    EXPECT_EQ(proposed.password, QStringLiteral("bobpw"));
    EXPECT_EQ(proposed.initialChannelPassword, QStringLiteral("from keychain"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Confirmed, the user is asked; the safe answer leaves both passwords out.
    m_prompts->editorAnswer = {};
    // The number is the button chosen in the question: 0 leaves the passwords out, 1 includes them
    // and 2 cancels. The editor has no special answer now and confirms the draft as proposed.
    m_prompts->answers = {0};
    delegate().copyServerLink();
    ASSERT_EQ(m_prompts->alerts.size(), 1);
    EXPECT_EQ(m_prompts->alerts.first().alert.message, qtTrId("connectedServer.serverLink.passwords.title"));
    QUrl link(QGuiApplication::clipboard()->text());
    EXPECT_EQ(link.scheme(), QStringLiteral("tt"));
    QUrlQuery query(link);
    // The parameters must be missing altogether; an empty value would still tell the reader of the
    // link that there is a password.
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("password")));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("chanpasswd")));
    // Fully decoded, because the slash of the path may be percent-encoded in the link.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), QStringLiteral("/Lobby"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("username")), QStringLiteral("bob"));

    // Asked to include them, the link carries both.
    m_prompts->answers = {1};
    delegate().copyServerLink();
    query = QUrlQuery(QUrl(QGuiApplication::clipboard()->text()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), QStringLiteral("bobpw"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("chanpasswd"), QUrl::FullyDecoded), QStringLiteral("from keychain"));

    // Cancelling the question copies nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    m_prompts->answers = {2};
    delegate().copyServerLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // Nothing of it was saved.
    EXPECT_EQ(delegate().store().allRecords(), QList<SavedServerRecord>{bob});

    // In the root channel the path is "/" alone; outside any channel there is none.
    TeamTalkConnectionController &controller = delegate().connectionController();
    const qint32 rootID = controller.sessionSnapshot()->rootChannels.first().id;
    m_prompts->editorAnswer = [](const SavedServerDraft &) { return std::nullopt; };
    // Opens the editor anew and returns the path it was offered. Earlier runs are cleared so that
    // index 0 is the run just made; the editor is cancelled, which leaves the clipboard alone.
    const auto proposedPath = [&] {
        m_prompts->editorRuns.clear();
        delegate().copyServerLink();
        return m_prompts->editorRuns.value(0).draft.initialChannelPath;
    };
    ASSERT_FALSE(runAndWait([&](auto done) { controller.joinChannel(rootID, QString(), std::move(done)); }));
    ASSERT_TRUE(waitForHandledSession([&](const ConnectedServerSession &s) { return s.currentChannelID == rootID; }));
    EXPECT_EQ(proposedPath(), QStringLiteral("/"));
    ASSERT_FALSE(runAndWait([&](auto done) { controller.leaveCurrentChannel(std::move(done)); }));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID <= 0; }));
    EXPECT_EQ(proposedPath(), QString());
}

TEST_F(AppDelegateCommandsTest, AFailedSaveOfTheServerConfigurationIsReported)
{
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    // A user who is not an administrator gets nothing from the command...
    delegate().saveServerConfig();
    // There is no event to wait for when nothing should happen, so a short pause gives an unwanted
    // alert the chance to appear.
    QTest::qWait(300);
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
    // ...and when the server refuses, the refusal is shown and said.
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // Only the menu is told that Ann is an administrator. That gets the command past the check on
    // this side, while the server still knows her as an ordinary user and refuses.
    menuState().setIsAdministrator(true);
    delegate().saveServerConfig();
    ASSERT_TRUE(waitUntil([&] { return !m_prompts->alerts.isEmpty(); }));
    EXPECT_EQ(m_prompts->alerts.first().alert.message, qtTrId("serverConfig.alert.saveFailed.title"));
    EXPECT_EQ(m_prompts->alerts.first().alert.style, AppPrompts::Style::critical);
    EXPECT_FALSE(m_prompts->alerts.first().alert.informativeText.isEmpty());
    ASSERT_EQ(spoken.count(), 1);
    // Heard as two sentences: the server's reason has no full stop before it.
    EXPECT_EQ(spoken.first().first().toString().toStdString(),
              (qtTrId("serverConfig.alert.saveFailed.title") + QStringLiteral(". ")
               + m_prompts->alerts.first().alert.informativeText)
                  .toStdString());
}

TEST_F(AppDelegateCommandsTest, AFinishedTransferWithoutTheFilesWindowIsAnnouncedByTheDelegate)
{
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    // Called directly and without a session. Two true flags give the words for a completed
    // download, two false ones those for a failed upload, and both are announced before the calls
    // return.
    delegate().didFinishFileTransfer(QStringLiteral("notes.txt"), true, true);
    delegate().didFinishFileTransfer(QStringLiteral("song.ogg"), false, false);
    ASSERT_EQ(spoken.count(), 2);
    EXPECT_EQ(spoken.at(0).first().toString(), qtTrId("files.transfer.downloaded").arg(QStringLiteral("notes.txt")));
    EXPECT_EQ(spoken.at(1).first().toString(), qtTrId("files.transfer.uploadFailed").arg(QStringLiteral("song.ogg")));

    // The files window open but hidden or minimized: still the delegate,
    // once; shown, the window says it itself, once.
    const SavedServerRecord bob = saveServer(QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(connectAs(bob, QStringLiteral("bobpw")));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    // Needs the session made above, since the command does nothing outside the connected mode.
    delegate().openChannelFiles();
    ChannelFilesWindowController *window = delegate().channelFilesWindowController();
    ASSERT_NE(window, nullptr);
    // Each state is reached by an action on the same window, so the test covers a window that
    // exists but cannot be seen as well as one in view.
    const std::pair<const char *, std::function<void()>> states[] = {
        {"hidden", [window] { window->hide(); }},
        {"minimized", [window] { window->showMinimized(); }},
        {"shown", [window] { window->showNormal(); }},
    };
    for (const auto &[state, apply] : states) {
        SCOPED_TRACE(state);
        apply();
        spoken.clear();
        delegate().didFinishFileTransfer(QStringLiteral("notes.txt"), true, true);
        // Exactly one, whoever speaks: none would leave the user uninformed, and two would mean
        // that both window and delegate spoke.
        ASSERT_EQ(spoken.count(), 1);
        EXPECT_EQ(spoken.at(0).first().toString(), qtTrId("files.transfer.downloaded").arg(QStringLiteral("notes.txt")));
    }
    // The window itself says nothing while it is off the screen: the delegate does.
    window->showMinimized();
    spoken.clear();
    // Asks the view directly, bypassing the delegate. If it spoke while minimized, the delegate's
    // announcement in that state would be doubled.
    delegate().channelFilesViewController()->announceTransferResult(QStringLiteral("notes.txt"), true, true);
    EXPECT_EQ(spoken.count(), 0);
}

// A download that the session's end cuts short is said to have failed, by
// the user's disconnect or by a lost connection that is being retried.
TEST_F(AppDelegateCommandsTest, ADownloadCutByTheSessionsEndIsSaidToHaveFailed)
{
    // Atomic because the test sets it and the server's handler reads it, without relying on both
    // being on one thread.
    std::atomic<bool> closeOnStatus{false};
    // The handler returns true for a command it has dealt with itself and false for the rest,
    // which the scripted server then treats in its usual way.
    ScriptedConferenceServer server([&closeOnStatus](QTcpSocket *socket, const QByteArray &name, const QByteArray &id) {
        if (name == "download") {
            socket->write(ScriptedConferenceServer::downloadReady(id));
            return true;
        }
        if (name == "transfer") {
            // Announces 100000 bytes but sends 40000, so the download has really begun and 60000
            // bytes stay outstanding for as long as the session lasts.
            socket->write("transferStart transferId=9 fileSize=100000 inbound=1\n" + QByteArray(40000, 'x'));
            return true; // and then nothing
        }
        // The name is compared first, so other commands leave the flag as it is. exchange() resets
        // it in the same step, which cuts the connection once and not again after a reconnect.
        if (name == "changeStatus" && closeOnStatus.exchange(false)) {
            socket->disconnectFromHost();
            return true;
        }
        return false;
    });
    SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("pw"));
    ann.tcpPort = ann.udpPort = server.port();
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "connection lost, reconnecting" : "the user disconnects");
        // Decides what a lost connection leads to, and so is set before connecting in each round.
        delegate().preferencesStore().updateAutoReconnect(lost);
        ASSERT_TRUE(connectAs(ann, QStringLiteral("pw")));
        TeamTalkConnectionController &controller = delegate().connectionController();
        QTemporaryDir downloads;
        const QString target = QDir(downloads.path()).filePath(QStringLiteral("stuck.bin"));
        // Completes without an error while the data is still under way: it reports that the
        // transfer has started, not that it has finished.
        ASSERT_FALSE(runAndWait([&](auto done) { controller.receiveFile(1, 5, target, done); }));
        // Until what came is on disk, beside the file.
        ASSERT_TRUE(waitUntil([&] {
            const QFileInfoList partial = QDir(downloads.path()).entryInfoList({QStringLiteral("stuck.bin.*.part")});
            // The full 40000 bytes must be on disk before the session is ended, so that a partly
            // written file exists for the cut to clean up.
            return !partial.isEmpty() && partial.first().size() == 40000;
        }));
        QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
        if (lost) {
            // Armed only now, so that an earlier status change, such as one made while connecting,
            // could not have closed the connection too soon.
            closeOnStatus = true;
            controller.changeStatus(TeamTalkStatusMode::away, QString(), [](auto) {});
        } else {
            delegate().disconnectFromServer();
        }
        EXPECT_TRUE(announced(spoken, qtTrId("files.transfer.downloadFailed").arg(QStringLiteral("stuck.bin"))));
        // The failure must not be followed by a success message for the same file, so half a
        // second is spent listening for one.
        EXPECT_FALSE(announced(spoken, qtTrId("files.transfer.downloaded").arg(QStringLiteral("stuck.bin")), 500));
        // In the lost case this also ends the retrying. The wait for the list mode then lets the
        // next round connect from a clean start.
        controller.disconnect();
        ASSERT_TRUE(waitForMode(Mode::savedServers));
        // Hidden files are included, so neither the target nor a partial file under another name
        // may be left over.
        EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(AppDelegateCommandsTest, CommandsOutsideTheirModeDoNothing)
{
    // List mode: no session command reaches the controller.
    delegate().toggleRecording();
    delegate().toggleMasterMute();
    delegate().copyServerLink();
    delegate().openChannelFiles();
    delegate().saveServerConfig();
    // No folder panel and no editor: the commands stopped at the mode check, before asking the
    // user anything.
    EXPECT_EQ(m_prompts->folderRequests, 0);
    EXPECT_TRUE(m_prompts->editorRuns.isEmpty());
    // Edit, delete and export need a selection.
    delegate().editSelectedSavedServer();
    // Deleting would normally ask first, so the absence of an alert shows that it ended before the
    // question.
    delegate().deleteSelectedSavedServer();
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
    // Connected, the list's commands do nothing.
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    delegate().connectSelectedSavedServer();
    EXPECT_EQ(menuState().mode(), Mode::connectedServer);
    // While connected, the list's view does not exist, so a list command has no selection that it
    // could act on.
    EXPECT_EQ(delegate().savedServersViewController(), nullptr);
}

TEST_F(AppDelegateCommandsTest, ViewCommandsOpenTheirDialogsForTheSelectedRow)
{
    // Bob sits in the lobby so that the tree has a row for another user, which the user commands
    // below need as their target.
    const auto bob = peer(QStringLiteral("bob"), QStringLiteral("bobpw"), QStringLiteral("Bob"));
    ASSERT_TRUE(bob->joinPath(QStringLiteral("/Lobby/")));
    const SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
    ConnectedServerViewController *view = delegate().connectedServerViewController();
    ASSERT_NE(view, nullptr);
    // The row appears only when the view has taken in the session, and selecting it before that
    // would fail.
    ASSERT_TRUE(waitUntil([&] { return view->treeModel()->indexForUser(bob->userID()).isValid(); }));
    // Makes sure that kicking asks for confirmation; with the question skipped there would be no
    // kickAlert to find and Bob would be gone for the later cases.
    delegate().preferencesStore().mutateSkipKickConfirmation(false);
    // One command with the object name of the dialog it opens, and whether a user's row or the
    // current channel has to be selected for it.
    struct Case
    {
        const char *dialog;
        bool onUser;
        std::function<void()> command;
    };
    const Case cases[] = {
        {"nicknameDialog", false, [&] { delegate().changeNickname(); }},
        {"statusDialog", false, [&] { delegate().changeStatus(); }},
        {"broadcastDialog", false, [&] { delegate().broadcastMessage(); }},
        {"channelDialog", false, [&] { delegate().createChannel(); }},
        {"channelDialog", false, [&] { delegate().updateChannel(); }},
        {"deleteChannelAlert", false, [&] { delegate().deleteChannel(); }},
        {"userVolumeDialog", true, [&] { delegate().adjustSelectedUserVolume(); }},
        {"kickAlert", true, [&] { delegate().kickSelectedUser(); }},
        {"kickAlert", true, [&] { delegate().kickSelectedUserFromServer(); }},
        {"kickBanAlert", true, [&] { delegate().kickBanSelectedUser(); }},
        {"moveUserDialog", true, [&] { delegate().moveSelectedUser(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dialog);
        // Selected anew for each case, as the commands work on whatever row is selected at that
        // moment.
        ASSERT_TRUE(view->selectNode(c.onUser ? ConnectedServerViewController::SelectionKey::user(bob->userID())
                                              : ConnectedServerViewController::SelectionKey::channel(
                                                    view->session().currentChannelID)));
        c.command();
        QDialog *dialog = nullptr;
        // Existing is not enough, the dialog must be visible too. The pointer found by the last
        // poll is used afterwards to close it.
        ASSERT_TRUE(waitUntil([&] {
            dialog = view->findChild<QDialog *>(QString::fromLatin1(c.dialog));
            return dialog && dialog->isVisible();
        }));
        // Rejecting means that no command is carried out, so the channel and Bob are still there
        // for the next case.
        dialog->reject();
        // Waits until the dialog is gone and not just closed. Several cases share a name, such as
        // kickAlert, and findChild would otherwise return the previous one.
        ASSERT_TRUE(waitUntil([&] { return !view->findChild<QDialog *>(QString::fromLatin1(c.dialog)); }));
    }
}

TEST_F(AppDelegateCommandsTest, ASecondStartHandsItsLinkToTheRunningProgram)
{
    QTemporaryDir runtime;
    // A socket in a temporary directory, so the test neither meets nor disturbs a copy of the
    // program that is really running.
    SingleInstanceChannel running(runtime.filePath(QStringLiteral("quillmere.socket")));
    ASSERT_TRUE(running.listen());
    // Joins the channel to the application, so what is handed over goes the same way as on a real
    // second start.
    QObject::connect(&running, &SingleInstanceChannel::itemsReceived, m_app.get(), &QuillmereApp::openHandedOver);
    m_prompts->editorAnswer = [](const SavedServerDraft &) { return std::nullopt; };

    // The second start runs elsewhere and waits for the running program's answer.
    const QString link = QStringLiteral("tt://handed.example?tcpport=2000");
    // Has to run on another thread: handOver waits for an answer that the running side can give
    // only while this thread processes its events.
    auto second = std::async(std::launch::async, [&] {
        SingleInstanceChannel starting(running.socketPath());
        // The second item is not a server link. It travels along, but the single editor run
        // counted below shows that nothing is opened for it.
        return starting.handOver({link, QStringLiteral("javascript:alert(1)")});
    });
    // Polls with a zero timeout, because calling get() now would block this thread and with it the
    // side that has to answer.
    ASSERT_TRUE(waitUntil([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(second.get());
    // The hand-over may be acknowledged before the application has opened the link, so the editor
    // gets a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return !m_prompts->editorRuns.isEmpty(); }));
    EXPECT_EQ(m_prompts->editorRuns.size(), 1);
    EXPECT_EQ(m_prompts->editorRuns.first().draft.host, QStringLiteral("handed.example"));
    // The draft holds the port as text, as it stands in the editor's field.
    EXPECT_EQ(m_prompts->editorRuns.first().draft.tcpPort, QStringLiteral("2000"));

    // A second listener does not take the socket over; with nobody listening a hand-over fails.
    SingleInstanceChannel rival(running.socketPath());
    EXPECT_FALSE(rival.listen());
    SingleInstanceChannel nobody(runtime.filePath(QStringLiteral("other.socket")));
    // Can be called on this thread since nobody has to answer, and the limit of 500 ms bounds the
    // wait.
    EXPECT_FALSE(nobody.handOver({link}, 500));
}

} // namespace
