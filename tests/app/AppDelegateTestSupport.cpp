/*
 * Runs the whole application inside a test, with recorded, ready-made answers in place of the
 * dialogs. SetUp resets what outlives an application, makeApp builds one on a temporary settings
 * file, and launch starts it, so a test can change files or answers between the two. The connect
 * and wait helpers return once the menu state shows that the delegate has caught up. TearDown ends
 * the application before the base fixture goes.
 */
#include "AppDelegateTestSupport.h"

#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QUuid>

void FakePrompts::showModalAlert(const Alert &alert, QWidget *, AlertAnswer answered)
{
    alerts.append({alert, true});
    // Answers are used up from the front: with 1 and 2 in the list, the first alert gets 1, the
    // second 2 and the third 0. One is used up even when the caller passes no callback.
    const int answer = answers.isEmpty() ? 0 : answers.takeFirst();
    if (answered)
        answered(answer);
}

void FakePrompts::showSheetAlert(const Alert &alert, QWidget *)
{
    alerts.append({alert, false});
}

void FakePrompts::showServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft, QWidget *,
                                   EditorAnswer answered)
{
    editorRuns.append({mode, draft});
    answered(editorAnswer ? editorAnswer(draft) : std::optional<SavedServerDraft>(draft));
}

void FakePrompts::chooseFolder(const QString &, const QString &, QWidget *,
                               std::function<void(const std::optional<QString> &)> completion)
{
    ++folderRequests;
    // The answer is copied now, so a test that changes folderAnswer before the timer fires does
    // not alter this request. The completion runs from the event loop, after chooseFolder has
    // returned, so a test has to wait for it.
    const std::optional<QString> answer = folderAnswer;
    QTimer::singleShot(0, [completion, answer] { completion(answer); });
}

QStringList FakePrompts::messages() const
{
    QStringList texts;
    for (const Shown &shown : alerts)
        texts.append(shown.alert.message);
    return texts;
}

void AppDelegateFixture::SetUp()
{
    ControllerFixture::SetUp();
    // The fixture's own controller is not used: the application makes its own.
    m_controller.reset();
    // A random name for each test keeps the passwords it stores apart from those of other tests
    // and earlier runs.
    m_passwordService = QStringLiteral("com.tolvark.quillmere.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The shared menu state outlives each application: start every test from a fresh record.
    SavedServersMenuState &state = SavedServersMenuState::shared();
    state.setMode(SavedServersMenuState::Mode::savedServers);
    state.setConnectedState(false, false);
    state.resetConnectedTransientState();
    state.setHasSelection(false);
    state.setIsAdministrator(false);
    state.setIsNicknameLocked(false);
    state.setIsStatusLocked(false);
}

void AppDelegateFixture::TearDown()
{
    if (m_app)
        m_app->appDelegate().applicationWillTerminate();
    // The application goes before the base fixture, whose folder and server it uses. A test may
    // already have reset m_app, hence the check above.
    m_app.reset();
    ControllerFixture::TearDown();
}

void AppDelegateFixture::makeApp(const QStringList &arguments)
{
    AppDelegateEnvironment environment;
    environment.userDefaultsFile = m_dir.filePath(QStringLiteral("app.ini"));
    environment.passwordServiceName = m_passwordService;
    environment.controllerEnvironment.timings = fastTimings();
    // Events right after the login count at once, so a test sees a peer's arrival in the history.
    environment.controllerEnvironment.timings.historyGraceMs = 0;
    environment.controllerEnvironment.idleSeconds = [] { return 0.0; };
    environment.isApplicationActive = [this] { return m_active; };
    environment.arguments = arguments;
    environment.prompts = m_prompts;
    environment.scriptProgram = QString();
    // With an application still in m_app, the new one would be built before the old one is
    // destroyed, so a test that starts a second has to reset m_app first.
    m_app = std::make_unique<QuillmereApp>(environment);
    m_app->appDelegate().preferencesStore().updateSoundNotificationsEnabled(false);
}

void AppDelegateFixture::launch(const QStringList &arguments)
{
    // Arguments given to launch count only when makeApp has not run yet; otherwise the application
    // keeps those it was made with.
    if (!m_app)
        makeApp(arguments);
    m_app->launch();
}

SavedServerRecord AppDelegateFixture::saveServer(const QString &username, const QString &password,
                                                 const QString &initialChannelPath,
                                                 const QString &initialChannelPassword)
{
    SavedServerRecord saved = record(username, initialChannelPath);
    saved.name = QStringLiteral("Test server as ") + username;
    delegate().store().add(saved);
    EXPECT_FALSE(delegate().passwordStore().setStoredPassword(password, saved.id, ServerPasswordStore::Kind::server));
    if (!initialChannelPassword.isEmpty()) {
        EXPECT_FALSE(delegate().passwordStore().setStoredPassword(initialChannelPassword, saved.id,
                                                                  ServerPasswordStore::Kind::channel));
    }
    return saved;
}

bool AppDelegateFixture::connectAs(const SavedServerRecord &saved, const QString &password,
                                   const TeamTalkConnectOptions &options)
{
    bool done = false;
    std::optional<TeamTalkConnectionError> failure;
    delegate().connectionController().connect(saved, password, options,
                                              [&](const std::optional<TeamTalkConnectionError> &error) {
                                                  failure = error;
                                                  done = true;
                                              });
    // The wait ends at the callback, whether it brings an error or not, or after 30 seconds.
    // Success there is not enough: the menu state has to change too, and gets a wait of its own.
    if (!waitUntil([&] { return done; }, 30000) || failure)
        return false;
    return waitForMode(SavedServersMenuState::Mode::connectedServer);
}

bool AppDelegateFixture::waitForMode(SavedServersMenuState::Mode mode, int timeoutMs)
{
    return waitUntil([&] { return menuState().mode() == mode; }, timeoutMs);
}

bool AppDelegateFixture::waitForHandledSession(const std::function<bool(const ConnectedServerSession &)> &pred,
                                               int timeoutMs)
{
    return waitUntil(
        [&] {
            // pred is called just when a snapshot exists and the menu state is in connected mode,
            // so it need not check either.
            const auto &snapshot = delegate().connectionController().sessionSnapshot();
            return snapshot && menuState().mode() == SavedServersMenuState::Mode::connectedServer && pred(*snapshot);
        },
        timeoutMs);
}

QString AppDelegateFixture::serverFileContents(const QString &username, const QString &password, const QString &extra,
                                               int port) const
{
    const int tcp = port >= 0 ? port : m_server->tcpPort();
    const int udp = port >= 0 ? port : m_server->udpPort();
    // One call of arg with five strings fills the places in a single pass, so a username such as
    // "%4" stays as it is. Values go in without XML escaping, and extra is placed as it stands
    // inside the host element.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<teamtalk version=\"5.0\">\n<host>\n"
                          "<name>File server</name><address>127.0.0.1</address>\n"
                          "<tcpport>%1</tcpport><udpport>%2</udpport><encrypted>false</encrypted>\n"
                          "<auth><username>%3</username><password>%4</password></auth>\n%5</host>\n</teamtalk>\n")
        .arg(QString::number(tcp), QString::number(udp), username, password, extra);
}

QString AppDelegateFixture::writeServerFile(const QString &name, const QString &contents)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents.toUtf8());
    return path;
}
