// A session that ends, or starts, while one of the program's dialogs is open:
// the view or window that owned the dialog is retired under it, and the
// program goes on with the saved-servers list (or the new session) shown.
#include "AppDelegateTestSupport.h"

#include "platform/Keychain.h"
#include "settings/SavedServerStore.h"
#include "ui/main/ConnectedServerViewController.h"
#include "ui/main/SavedServersTableView.h"
#include "ui/main/SavedServersViewController.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/windows/ChannelFilesViewController.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace {

using Mode = SavedServersMenuState::Mode;
using SelectionKey = ConnectedServerViewController::SelectionKey;

// The dialogs shown now, the program's own windows left out.
QList<QDialog *> visibleDialogs()
{
    QList<QDialog *> dialogs;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // QApplication keeps hidden dialogs among the top-level widgets too, so a closed but not
        // yet deleted one must not count as shown.
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

// The dialog that comes up and was not shown before; none after the deadline.
QDialog *newDialog(const QList<QDialog *> &before, int timeoutMs = 15000)
{
    // If several new dialogs are up at once, the last one in the top-level list wins.
    QDialog *found = nullptr;
    waitUntil(
        [&] {
            for (QDialog *shown : visibleDialogs()) {
                if (!before.contains(shown))
                    found = shown;
            }
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

// Signs in as "ann" in the Lobby channel, opens a dialog, ends the session under it and checks the
// return to the saved-servers list. The helpers take the view anew through view() rather than
// holding it, because each session's view is retired when that session ends.
class AppDelegateDialogsTest : public AppDelegateFixture
{
protected:
    // A kick leaves the test server running for the next case; a lost connection stops it, so the
    // next case needs a new one.
    enum class Ending { kick, lostConnection };

    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        makeApp();
    }

    ConnectedServerViewController *view() { return delegate().connectedServerViewController(); }

    // Needs a live view. Returns 0 when the session's channel tree holds no entry for the
    // signed-in user.
    qint32 ownUserID()
    {
        const std::optional<ConnectedServerUser> own = ConnectedServerSession::findUser(view()->session().rootChannels);
        return own ? own->id : 0;
    }

    void connectAnnInLobby()
    {
        // A server left from the previous case is used again, which is why a stopped one has to be
        // reset before this call.
        if (!m_server)
            startServer(serverConfig());
        // A reconnect after the server stops would compete with the return to the saved-servers
        // list that the cases wait for.
        delegate().preferencesStore().updateAutoReconnect(false);
        const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"),
                                                 QStringLiteral("/Lobby/"));
        ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
        // The cases read channels and users from the view's session, so reaching the channel in
        // the handled session is not enough: the view must exist and show it too.
        ASSERT_TRUE(waitUntil([&] { return view() && view()->session().currentChannelID > 0; }));
    }

    // Looks only at the direct children of the root channels, not at the roots or anything deeper.
    // Returns 0 when no name matches.
    qint32 channelNamed(const QString &name)
    {
        for (const ConnectedServerChannel &root : view()->session().rootChannels) {
            for (const ConnectedServerChannel &channel : root.children) {
                if (channel.name == name)
                    return channel.id;
            }
        }
        return 0;
    }

    void end(Ending ending)
    {
        if (ending == Ending::lostConnection) {
            m_server->stop();
            return;
        }
        // The kick comes from a second, admin client, so the program under test learns of it from
        // the server as it would in real use.
        std::unique_ptr<PeerClient> admin = peer(QStringLiteral("admin"), QStringLiteral("adminpw"),
                                                 QStringLiteral("Admin"));
        const qint32 ann = admin->userIDByName(QStringLiteral("ann"));
        ASSERT_GT(ann, 0);
        // Channel ID 0 kicks the user off the server; a real channel ID would only remove the user
        // from that channel and leave the session alive.
        ASSERT_TRUE(admin->command(TT_DoKickUser(admin->instance(), ann, 0)));
    }

    // Opens the dialog, ends the session from whatever event loop runs once
    // the dialog is up (a dialog that ran a loop of its own used to be
    // deleted under it), and checks that the program goes on.
    void endSessionUnder(const char *name, const std::function<void()> &prepare, const std::function<void()> &open,
                         Ending ending)
    {
        SCOPED_TRACE(name);
        if (prepare)
            prepare();
        // Taken after prepare, so a dialog the preparation left visible is not mistaken for the
        // one under test.
        const QList<QDialog *> before = visibleDialogs();
        QPointer<QDialog> dialog;
        // Kept apart from the pointer, which turns null once the dialog is deleted and could then
        // no longer tell "opened and gone" from "never opened".
        bool opened = false;
        bool ended = false;
        // Armed before open() because open() may not return until its dialog closes. If it runs a
        // nested event loop, this fires inside that loop; if it returns at once, it fires in the
        // wait below.
        QTimer::singleShot(0, [&] {
            dialog = newDialog(before);
            opened = !dialog.isNull();
            end(ending);
            waitForMode(Mode::savedServers);
            ended = true;
        });
        open();
        // The lambda refers to locals of this function, so the function has to stay until the
        // lambda is through.
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_TRUE(opened) << "the dialog never opened";
        EXPECT_EQ(menuState().mode(), Mode::savedServers);
        SavedServersWindowController *window = delegate().savedServersWindowController();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->contentView(), delegate().savedServersViewController());
        // The session's dialog is gone with its owner.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        EXPECT_TRUE(m_prompts->messages().contains(qtTrId("connectedServer.disconnect.alert.title")));
        // One test runs many cases on the same fixture, so an alert left here could satisfy the
        // next case's check.
        m_prompts->alerts.clear();
        // The retired view has gone by the time the loop came round.
        EXPECT_TRUE(waitUntil([&] { return !view(); }));
    }

    // One way to open a dialog. An empty prepare is skipped; open runs with the session end
    // already pending, so anything that spins the event loop before the dialog shows belongs in
    // prepare.
    struct DialogCase
    {
        const char *name;
        std::function<void()> open;
        // What the dialog needs first, done before the session end is armed.
        std::function<void()> prepare = {};
    };

    QList<DialogCase> sessionDialogs()
    {
        // The lambdas outlive this call, which works because they capture only the fixture and no
        // local variable. They call view() when run, so one list serves a series of sessions.
        return {
            {"action error alert", [&] { view()->presentActionError(QStringLiteral("The server said no")); }},
            {"channel password prompt",
             [&] {
                 // An assertion that fails in here leaves only the lambda: no dialog opens, the
                 // session still ends, and the fatal failure stops the caller's loop.
                 ASSERT_TRUE(view()->selectNode(SelectionKey::channel(channelNamed(QStringLiteral("Secret")))));
                 view()->joinSelectedChannel();
             }},
            {"chat export panel", [&] { view()->exportChatHistory(); },
             [&] {
                 // The wait for the reply runs the event loop. Done in open, it would let the
                 // pending session end fire before the panel was up.
                 ASSERT_FALSE(runAndWait([&](auto done) {
                     delegate().connectionController().sendChannelMessage(QStringLiteral("hello"), done);
                 }));
                 // The completed send and the message's arrival in the history are separate
                 // events, and the export needs a history that is not empty.
                 ASSERT_TRUE(waitUntil([&] { return !view()->session().channelChatHistory.isEmpty(); }));
             }},
            {"nickname prompt", [&] { view()->promptChangeNickname(); }},
            {"status prompt", [&] { view()->promptChangeStatus(); }},
            {"broadcast prompt", [&] { view()->promptBroadcastMessage(); }},
            {"channel dialog", [&] { view()->promptCreateChannel(); }},
            {"delete channel alert",
             [&] {
                 ASSERT_TRUE(view()->selectNode(SelectionKey::channel(channelNamed(QStringLiteral("Lobby")))));
                 view()->promptDeleteChannel();
             }},
            {"move user dialog",
             [&] {
                 ASSERT_TRUE(view()->selectNode(SelectionKey::user(ownUserID())));
                 view()->moveUserAction();
             }},
            {"user volume dialog",
             [&] {
                 ASSERT_TRUE(view()->selectNode(SelectionKey::user(ownUserID())));
                 view()->adjustUserVolume();
             }},
            {"channel files upload panel", [&] { delegate().channelFilesViewController()->promptUpload(); },
             [&] {
                 // The files view controller is fetched again in open, which calls it without a
                 // null check, so it has to exist by then.
                 delegate().openChannelFiles();
                 ASSERT_NE(delegate().channelFilesViewController(), nullptr);
             }},
        };
    }
};

TEST_F(AppDelegateDialogsTest, AKickWhileAnyDialogOfTheSessionIsOpenLeavesTheProgramRunning)
{
    launch();
    for (const DialogCase &c : sessionDialogs()) {
        connectAnnInLobby();
        endSessionUnder(c.name, c.prepare, c.open, Ending::kick);
        // A fatal assertion returns only from the helper it stands in, so the loop has to look for
        // it and stop by itself.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(AppDelegateDialogsTest, ALostConnectionWhileAnyDialogOfTheSessionIsOpenLeavesTheProgramRunning)
{
    launch();
    for (const DialogCase &c : sessionDialogs()) {
        // The previous case stopped this server but left the pointer set; without the reset
        // connectAnnInLobby() would take it for a running one.
        m_server.reset();
        connectAnnInLobby();
        endSessionUnder(c.name, c.prepare, c.open, Ending::lostConnection);
        if (HasFatalFailure())
            return;
    }
}

// A session that starts from outside (a .tt file, a link, another start of
// the program) replaces the saved-servers list while one of its dialogs is
// open: the dialog goes, or stays harmless, and the session is shown.
TEST_F(AppDelegateDialogsTest, ASessionStartingUnderTheListsDialogsReplacesTheListSafely)
{
    // Saved before launch, so the list starts with exactly one row: the one selected in each
    // round, and the one record counted at its end.
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    launch();
    struct Case
    {
        const char *name;
        std::function<void(SavedServersViewController *)> open;
    };
    const Case cases[] = {
        {"delete alert", [](SavedServersViewController *list) { list->deleteSelectedServer(); }},
        {"error alert", [](SavedServersViewController *list) { list->presentErrorAlert(QStringLiteral("No")); }},
        {"import panel",
         [this](SavedServersViewController *list) {
             // With automatic detection off, the import has to ask for a file, which brings up the
             // panel this case is about.
             delegate().preferencesStore().updatePrefersAutomaticTeamTalkConfigDetection(false);
             list->importTeamTalkServers();
         }},
        {"export panel", [](SavedServersViewController *list) { list->exportSelectedTTFile(); }},
        {"editor", [](SavedServersViewController *list) { list->editSelectedServer(); }},
    };
    // Runs one round from list to session and back. With startDuringOpen false, the session starts
    // once the dialog is visible; with true, its start is queued in the middle of open() and must
    // wait until open() has returned.
    const auto replaceList = [&](const char *name, const std::function<void(SavedServersViewController *)> &open,
                                 bool startDuringOpen) {
        SCOPED_TRACE(name);
        // Fetched anew in each round, since the session of the round before retired the earlier
        // list. The pointer turns null when this one is deleted, which is how its retirement is
        // seen.
        QPointer<SavedServersViewController> list = delegate().savedServersViewController();
        ASSERT_NE(list, nullptr);
        list->tableView()->selectRow(0);
        const QList<QDialog *> before = visibleDialogs();
        bool started = false;
        bool returned = false;
        bool startedWhileOpening = false;
        const auto startSession = [&] {
            // Still true here if the queued start ran inside open(), that is, if something in
            // open() spun the event loop.
            startedWhileOpening = !returned;
            started = connectAs(ann, QStringLiteral("annpw"));
        };
        QPointer<QDialog> dialog;
        if (startDuringOpen) {
            // The session's start comes due while the list waits on the
            // keychain for the passwords, and is taken up only once the list
            // has done with them: the list is never retired under its call.
            int keychainCalls = 0;
            {
                Keychain::ScopedTestHook hook([&](Keychain::Operation, const QString &,
                                                  const QString &) -> std::optional<Keychain::Result> {
                    // Only the first call queues the start. With three calls the count goes 0, 1,
                    // 2 and a single session is started; the later calls are just counted.
                    if (keychainCalls++ == 0)
                        QTimer::singleShot(0, startSession);
                    return std::nullopt;
                });
                open(list);
            }
            returned = true;
            ASSERT_GT(keychainCalls, 0) << "the list did not ask the keychain";
            ASSERT_FALSE(list.isNull());
            // A plain look instead of newDialog(), whose wait could run the event loop and let the
            // queued session start before the dialog was recorded.
            for (QDialog *shown : visibleDialogs()) {
                if (!before.contains(shown))
                    dialog = shown;
            }
            EXPECT_FALSE(dialog.isNull()) << "the list did not go on with the passwords it read";
            // The first point in this branch where the queued start is meant to run, with open()
            // already finished.
            ASSERT_TRUE(waitUntil([&] { return started; }));
            EXPECT_FALSE(startedWhileOpening);
        } else {
            open(list);
            dialog = newDialog(before);
            ASSERT_FALSE(dialog.isNull()) << "the dialog never opened";
            startSession();
            ASSERT_TRUE(started);
        }
        ASSERT_TRUE(waitUntil([&] { return list.isNull() && view(); }));
        // Whatever is left of the list's dialog answers into nothing.
        if (dialog && dialog->isVisible())
            dialog->reject();
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
        // The dialog left behind must not have changed the store: the delete alert removed
        // nothing, and import or editor added nothing.
        EXPECT_EQ(delegate().store().cachedRecords().size(), 1);
        EXPECT_EQ(menuState().mode(), Mode::connectedServer);
        // Ends the session so that the next round finds a saved-servers list to work on.
        delegate().connectionController().disconnect();
        ASSERT_TRUE(waitForMode(Mode::savedServers));
        m_prompts->alerts.clear();
    };
    for (const Case &c : cases) {
        replaceList(c.name, c.open, false);
        if (HasFatalFailure())
            return;
    }
    // This mode suits only actions that ask the keychain within open(), since a round without such
    // a call would never queue the session's start.
    replaceList("editor, while the list reads the passwords",
                [](SavedServersViewController *list) { list->editSelectedServer(); }, true);
    replaceList("export panel, while the list reads the passwords",
                [](SavedServersViewController *list) { list->exportSelectedTTFile(); }, true);
}

} // namespace
