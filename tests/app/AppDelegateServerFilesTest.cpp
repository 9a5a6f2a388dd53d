// .tt server files and tt:// links: at launch, later, and while connected.
#include "AppDelegateTestSupport.h"

#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "ui/main/SavedServersWindowController.h"

#include <QDir>

#include <QSignalSpy>
#include <QTest>

namespace {

using Mode = SavedServersMenuState::Mode;

// Adds nothing to the fixture; it gives these tests their own suite name. GoogleTest builds a new
// fixture object for each test, so no test may count on another's session or settings. Dialogs go
// through m_prompts: a test puts button indexes into answers beforehand and reads the recorded
// alerts and editorRuns afterwards.
class AppDelegateServerFilesTest : public AppDelegateFixture
{
};

TEST_F(AppDelegateServerFilesTest, AServerFileOnTheCommandLineConnectsAtLaunch)
{
    const QString file = writeServerFile(QStringLiteral("Team.TT"),
                                         serverFileContents(QStringLiteral("ann"), QStringLiteral("annpw"),
                                                            QStringLiteral("<join><channel>/Lobby/</channel></join>")));
    // The same file is passed twice beside an unrelated option. The empty alerts list below shows
    // that the repeat raises no question about an existing connection.
    launch({QStringLiteral("quillmere"), file, QStringLiteral("--other"), file});
    // Being connected is not enough here: the channel lookup below needs an ID above 0, so the
    // wait lasts until the join from the file has taken effect.
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return s.currentChannelID > 0; }));
    const ConnectedServerSession session = *delegate().connectionController().sessionSnapshot();
    const auto channel = ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->name, QStringLiteral("Lobby"));
    EXPECT_EQ(session.savedServer.name, QStringLiteral("File server"));
    // Nothing of the file is kept.
    EXPECT_TRUE(delegate().store().allRecords().isEmpty());
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
}

TEST_F(AppDelegateServerFilesTest, FilesWaitForTheLaunchAndOnlyTheFirstOfABatchOpens)
{
    // makeApp() leaves the launch to the later m_app->launch(), which opens the window in which
    // URLs can only be queued.
    makeApp();
    const QString good = writeServerFile(QStringLiteral("good.tt"),
                                         serverFileContents(QStringLiteral("ann"), QStringLiteral("annpw")));
    const QString broken = writeServerFile(QStringLiteral("broken.tt"), QStringLiteral("<nonsense/>"));
    // The second URL spells the same path as good.tt/../good.tt. It reduces to good.tt, so the
    // queue must hold one entry, not two.
    delegate().openURLs({QUrl::fromLocalFile(good), QUrl::fromLocalFile(good + QStringLiteral("/../good.tt"))});
    EXPECT_EQ(delegate().pendingTTFileURLs(), QList<QUrl>{QUrl::fromLocalFile(good)}) << "standardised, once";
    // notes.txt is never written to disk, so the queue size staying at 1 shows a refusal that
    // needs no readable file.
    delegate().openURLs({QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("notes.txt")))});
    EXPECT_EQ(delegate().pendingTTFileURLs().size(), 1) << "other files are not queued";
    m_app->launch();
    EXPECT_TRUE(delegate().pendingTTFileURLs().isEmpty());
    ASSERT_TRUE(waitForMode(Mode::connectedServer));

    // A broken file is reported with its name; the session goes on.
    delegate().handleIncomingTTFiles({QUrl::fromLocalFile(broken), QUrl::fromLocalFile(good)});
    ASSERT_EQ(m_prompts->alerts.size(), 1);
    EXPECT_EQ(m_prompts->alerts.first().alert.message, qtTrId("ttFile.alert.openError.title"));
    EXPECT_EQ(m_prompts->alerts.first().alert.style, AppPrompts::Style::critical);
    EXPECT_TRUE(m_prompts->alerts.first().alert.informativeText.startsWith(QStringLiteral("broken.tt")));
    EXPECT_EQ(menuState().mode(), Mode::connectedServer);
}

// Runs the same file twice against a live session, first refusing and then agreeing, so the only
// difference between the two halves is the answer given.
TEST_F(AppDelegateServerFilesTest, AFileOpenedWhileConnectedEndsTheOldSessionEvenWhenTheNewOneFails)
{
    launch();
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"), QStringLiteral("/Lobby/"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    QWidget *oldView = delegate().connectedServerViewController();
    ASSERT_NE(oldView, nullptr);

    // Keeping the connection leaves everything as it was.
    const QString unreachable = writeServerFile(
        QStringLiteral("closed.tt"), serverFileContents(QStringLiteral("bob"), QStringLiteral("bobpw"), QString(), 1));
    // Index 1 is the button that keeps the connection; index 0, used further down, agrees to end
    // it.
    m_prompts->answers = {1};
    delegate().openURLs({QUrl::fromLocalFile(unreachable)});
    // The question is asked before openURLs() returns, so no wait is needed here.
    EXPECT_EQ(m_prompts->alerts.size(), 1);
    EXPECT_EQ(m_prompts->alerts.first().alert.message, qtTrId("ttFile.alert.connected.title"));
    // The name in the question belongs to the server being opened: the launch test gets the same
    // "File server" from a session started by a file alone.
    EXPECT_EQ(m_prompts->alerts.first().alert.informativeText,
              qtTrId("ttFile.alert.connected.message").arg(QStringLiteral("File server")));
    EXPECT_EQ(m_prompts->alerts.first().alert.style, AppPrompts::Style::warning);
    EXPECT_EQ(menuState().mode(), Mode::connectedServer);

    // Agreeing ends the old session with its report before the new connection is tried.
    QSignalSpy ended(&delegate(), &AppDelegate::sessionEndHandled);
    m_prompts->alerts.clear();
    m_prompts->answers = {0};
    delegate().openURLs({QUrl::fromLocalFile(unreachable)});
    // The connection attempt fails some time after openURLs() returns, so the test waits up to 30
    // seconds for the error alert before it looks at the final state.
    ASSERT_TRUE(waitUntil([&] { return m_prompts->messages().contains(qtTrId("ttFile.alert.connectionError.title")); },
                          30000));
    // Exactly one report is expected: the old session's. The failed attempt never became a session
    // and must not add a second.
    EXPECT_EQ(ended.count(), 1);
    // From here on, everything tied to the old session must be reset: menu mode, view, window
    // content, recording and channel state.
    EXPECT_EQ(menuState().mode(), Mode::savedServers);
    EXPECT_EQ(delegate().connectedServerViewController(), nullptr);
    EXPECT_EQ(delegate().savedServersWindowController()->contentView(), delegate().savedServersViewController());
    EXPECT_EQ(delegate().activeRecordingMode(), 0);
    EXPECT_FALSE(menuState().isInChannel());
}

TEST_F(AppDelegateServerFilesTest, AFileOpenedWhileConnectedSwitchesToItsServer)
{
    launch();
    const SavedServerRecord ann = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    ASSERT_TRUE(connectAs(ann, QStringLiteral("annpw")));
    const QString file = writeServerFile(QStringLiteral("bob.tt"),
                                         serverFileContents(QStringLiteral("bob"), QStringLiteral("bobpw")));
    QSignalSpy ended(&delegate(), &AppDelegate::sessionEndHandled);
    delegate().openURLs({QUrl::fromLocalFile(file)});
    // Waiting for the connected mode would succeed at once on ann's old session. Only the user
    // name tells the two sessions apart, and the null check covers a channel tree without the own
    // user.
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        const auto me = ConnectedServerSession::findUser(s.rootChannels);
        return me && me->username == QStringLiteral("bob");
    }));
    EXPECT_EQ(ended.count(), 1) << "the old session's end was reported";
    EXPECT_TRUE(delegate().connectedServerViewController() != nullptr);
}

TEST_F(AppDelegateServerFilesTest, DecliningTheClientSetupLeavesEverySettingAsItWas)
{
    launch();
    // Both defaults are set to values that differ from the file's, otherwise an unwanted overwrite
    // could pass unnoticed.
    delegate().preferencesStore().updateDefaultNickname(QStringLiteral("Keeper"));
    delegate().preferencesStore().updateDefaultGender(TeamTalkGender::male);
    const QString setup = QStringLiteral("<clientsetup><nickname>Filed</nickname><gender>2</gender>"
                                         "<voice-activated>1</voice-activated><videocodec/></clientsetup>");
    const QString file = writeServerFile(QStringLiteral("setup.tt"),
                                         serverFileContents(QStringLiteral("ann"), QStringLiteral("annpw"), setup));
    // Index 1 declines the settings only; the connection itself must still go ahead, as the wait
    // below checks.
    m_prompts->answers = {1};
    delegate().openURLs({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(waitForMode(Mode::connectedServer));
    ASSERT_EQ(m_prompts->alerts.size(), 1);
    const AppPrompts::Alert question = m_prompts->alerts.first().alert;
    EXPECT_EQ(question.message, qtTrId("ttFile.alert.clientSetup.title"));
    // The question has to list what the file would change and also the voice activation entry it
    // ignores. The ID is printed on failure to show which text is missing.
    for (const char *line : {"ttFile.clientSetup.nickname", "ttFile.clientSetup.gender",
                             "ttFile.clientSetup.voiceActivatedIgnored"})
        EXPECT_TRUE(question.informativeText.contains(qtTrId(line))) << line;
    EXPECT_TRUE(question.informativeText.startsWith(QStringLiteral("setup.tt")) ||
                question.informativeText.contains(QStringLiteral("setup.tt")));

    EXPECT_EQ(delegate().preferencesStore().preferences().defaultNickname, QStringLiteral("Keeper"));
    EXPECT_EQ(delegate().preferencesStore().preferences().defaultGender, TeamTalkGender::male);
    const ConnectedServerSession session = *delegate().connectionController().sessionSnapshot();
    EXPECT_EQ(session.currentGender, TeamTalkGender::male) << "the declined gender is not used either";
}

// The counterpart to the declined case: with no answer queued, the setup is accepted. The spaces
// around Filed must be gone from the stored nickname, and gender 2 must arrive as female both in
// the preferences and in the running session.
TEST_F(AppDelegateServerFilesTest, AcceptingTheClientSetupMakesItTheDefaults)
{
    launch();
    delegate().preferencesStore().updateDefaultGender(TeamTalkGender::male);
    const QString setup = QStringLiteral("<clientsetup><nickname> Filed </nickname><gender>2</gender></clientsetup>");
    const QString file = writeServerFile(QStringLiteral("setup.tt"),
                                         serverFileContents(QStringLiteral("ann"), QStringLiteral("annpw"), setup));
    delegate().openURLs({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(waitForMode(Mode::connectedServer));
    EXPECT_EQ(delegate().preferencesStore().preferences().defaultNickname, QStringLiteral("Filed"));
    EXPECT_EQ(delegate().preferencesStore().preferences().defaultGender, TeamTalkGender::female);
    EXPECT_EQ(delegate().connectionController().sessionSnapshot()->currentGender, TeamTalkGender::female);
}

// One row of the link table: a link and the editor values expected from it.
struct LinkCase
{
    const char *link;
    // Ports are compared as text because the draft holds them as strings, which lets a value such
    // as -5 reach the editor unchanged.
    const char *tcpPort;
    const char *udpPort;
    bool encrypted;
};

TEST_F(AppDelegateServerFilesTest, ALinkFillsTheEditorAsItsQueryItemsSay)
{
    launch();
    delegate().preferencesStore().updateDefaultNickname(QStringLiteral("Linker"));
    // An empty optional stands for a cancelled editor, so each link can be checked without
    // starting a connection that would affect the next one.
    m_prompts->editorAnswer = [](const SavedServerDraft &) { return std::nullopt; };
    // A missing or unreadable TCP port gives 10333, and a missing or unreadable UDP port takes the
    // TCP value: tcpport=2000 alone yields 2000 for both. Numbers are normalised, so +2000 becomes
    // 2000. Item names are case-sensitive, so Tcpport is ignored. The first of two equal items
    // wins, and only 1 or lower-case true turns encryption on.
    const LinkCase cases[] = {
        {"tt://host.example", "10333", "10333", false},
        {"tt://host.example?tcpport=abc&udpport=", "10333", "10333", false},
        {"tt://host.example?tcpport=2000", "2000", "2000", false},
        {"tt://host.example?tcpport=+2000&udpport=-5&encrypted=TRUE", "2000", "-5", false},
        {"tt://host.example?Tcpport=2000&encrypted=yes", "10333", "10333", false},
        {"tt://host.example?encrypted=1&tcpport=1&tcpport=2", "1", "1", true},
        {"tt://host.example?encrypted=true", "10333", "10333", true},
    };
    for (const LinkCase &c : cases) {
        m_prompts->editorRuns.clear();
        delegate().openURLs({QUrl(QString::fromLatin1(c.link))});
        ASSERT_EQ(m_prompts->editorRuns.size(), 1) << c.link;
        // This reference points into editorRuns, so it is valid only until the list is cleared at
        // the start of the next pass.
        const SavedServerDraft &draft = m_prompts->editorRuns.first().draft;
        EXPECT_EQ(m_prompts->editorRuns.first().mode, SavedServerEditorMode::add);
        EXPECT_EQ(draft.host, QStringLiteral("host.example")) << c.link;
        // These links carry no display name, so the host serves as the name too.
        EXPECT_EQ(draft.name, QStringLiteral("host.example")) << c.link;
        EXPECT_EQ(draft.tcpPort, QString::fromLatin1(c.tcpPort)) << c.link;
        EXPECT_EQ(draft.udpPort, QString::fromLatin1(c.udpPort)) << c.link;
        EXPECT_EQ(draft.encrypted, c.encrypted) << c.link;
        EXPECT_EQ(draft.nickname, QStringLiteral("Linker"));
    }
    // Without a host nothing opens; of two links only the first does.
    m_prompts->editorRuns.clear();
    delegate().openURLs({QUrl(QStringLiteral("tt://?tcpport=1"))});
    EXPECT_TRUE(m_prompts->editorRuns.isEmpty());
    // Decoding must come after the query is split: p%26q has to yield the password p&q, whereas
    // decoding first would cut it at the ampersand.
    delegate().openURLs({QUrl(QStringLiteral("tt://first.example?username=a%20b&password=p%26q&channel=%2FLobby%2F")),
                         QUrl(QStringLiteral("tt://second.example"))});
    ASSERT_EQ(m_prompts->editorRuns.size(), 1);
    const SavedServerDraft &draft = m_prompts->editorRuns.first().draft;
    EXPECT_EQ(draft.host, QStringLiteral("first.example"));
    EXPECT_EQ(draft.username, QStringLiteral("a b"));
    EXPECT_EQ(draft.password, QStringLiteral("p&q"));
    EXPECT_EQ(draft.initialChannelPath, QStringLiteral("/Lobby/"));
    EXPECT_EQ(menuState().mode(), Mode::savedServers) << "a cancelled editor connects nowhere";
}

TEST_F(AppDelegateServerFilesTest, AConfirmedLinkConnectsAndAskedFirstWhileConnected)
{
    launch();
    // The blank channel goes in as an argument because %20 written in the template would be read
    // as a place marker. The three-argument arg() replaces in a single pass, so percent signs in
    // inserted text stay untouched. The channel decodes to two spaces and must not stop the
    // connection.
    const QString link = QStringLiteral("tt://127.0.0.1?tcpport=%1&udpport=%2&username=bob&password=bobpw&channel=%3")
                             .arg(QString::number(m_server->tcpPort()), QString::number(m_server->udpPort()),
                                  QStringLiteral("%20%20"));
    delegate().openURLs({QUrl(link)});
    ASSERT_TRUE(waitForMode(Mode::connectedServer));
    EXPECT_TRUE(delegate().store().allRecords().isEmpty()) << "a link adds no saved server";

    // While connected the user is asked, with the link's host, after the editor.
    m_prompts->answers = {0};
    QSignalSpy ended(&delegate(), &AppDelegate::sessionEndHandled);
    delegate().openURLs({QUrl(QStringLiteral("tt://127.0.0.1?tcpport=%1&udpport=%1&username=ann&password=annpw")
                                  .arg(QString::number(m_server->tcpPort())))});
    ASSERT_EQ(m_prompts->alerts.size(), 1);
    EXPECT_EQ(m_prompts->alerts.first().alert.informativeText,
              qtTrId("ttFile.alert.connected.message").arg(QStringLiteral("127.0.0.1")));
    // A plain question, not a warning: the user opened the link to go there.
    EXPECT_EQ(m_prompts->alerts.first().alert.style, AppPrompts::Style::informational);
    // The mode is already connected from bob's session, so the wait looks for ann as the own user
    // instead.
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
        const auto me = ConnectedServerSession::findUser(s.rootChannels);
        return me && me->username == QStringLiteral("ann");
    }));
    EXPECT_EQ(ended.count(), 1);
}

// Needs no fixture, since commandLineURLs() is called on the class without a running delegate.
TEST(CommandLineTest, ServerFilesAndLinksAreTakenFromTheArguments)
{
    const QList<QUrl> urls = AppDelegate::commandLineURLs(
        {QStringLiteral("quillmere"), QStringLiteral("~/servers/Home.TT"), QStringLiteral("notes.txt"),
         QStringLiteral("tt://example.org?tcpport=1"), QStringLiteral("file:///tmp/x.tt"),
         QStringLiteral("file:///tmp/x.txt"), QStringLiteral("relative.tt")});
    // Of seven arguments four remain, in their given order. The program name and both .txt entries
    // drop out, whether written as a path or as a file URL.
    ASSERT_EQ(urls.size(), 4);
    // A leading ~ is replaced by the home directory, and the upper-case suffix is accepted and
    // kept.
    EXPECT_EQ(urls.at(0), QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/servers/Home.TT")));
    EXPECT_EQ(urls.at(1), QUrl(QStringLiteral("tt://example.org?tcpport=1")));
    EXPECT_EQ(urls.at(2), QUrl::fromLocalFile(QStringLiteral("/tmp/x.tt")));
    // A relative path is resolved against the current directory, so the resulting URL is absolute.
    EXPECT_EQ(urls.at(3), QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("relative.tt"))));
}

} // namespace
