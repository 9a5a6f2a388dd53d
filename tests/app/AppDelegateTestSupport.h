#pragma once

#include "app/AppPrompts.h"
#include "app/QuillmereApp.h"
#include "session/ControllerTestSupport.h"

#include <QList>
#include <functional>
#include <memory>

// Answers the delegate's dialogs and remembers what they said.
class FakePrompts : public AppPrompts
{
public:
    struct Shown
    {
        Alert alert;
        bool modal = false;
    };
    struct EditorRun
    {
        SavedServerEditorMode mode;
        SavedServerDraft draft;
    };

    void showModalAlert(const Alert &alert, QWidget *parent, AlertAnswer answered) override;
    void showSheetAlert(const Alert &alert, QWidget *parent) override;
    void showServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft, QWidget *parent,
                          EditorAnswer answered) override;
    void chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                      std::function<void(const std::optional<QString> &)> completion) override;

    // The message texts of the alerts shown so far.
    QStringList messages() const;

    QList<Shown> alerts;
    // Answers of the modal alerts in turn, given at once; 0 (the first
    // button) once they run out.
    QList<int> answers;
    QList<EditorRun> editorRuns;
    // What the editor gives back; by default the draft unchanged.
    std::function<std::optional<SavedServerDraft>(const SavedServerDraft &)> editorAnswer;
    int folderRequests = 0;
    std::optional<QString> folderAnswer;
};

// The whole application (delegate, menu bar, main window) over real stores on
// a temporary settings file and the test keyring, with the real controller
// against the fixture's in-process conference server. Dialogs are answered
// by FakePrompts; whether the application is active is the test's choice.
class AppDelegateFixture : public ControllerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the application; launch() runs its launch with these arguments.
    void makeApp(const QStringList &arguments = {QStringLiteral("quillmere")});
    void launch(const QStringList &arguments = {QStringLiteral("quillmere")});
    AppDelegate &delegate() { return m_app->appDelegate(); }
    SavedServersMenuState &menuState() { return delegate().menuState(); }
    AppMenuBar *menuBar() { return m_app->menuBar(); }

    // A saved server of the fixture's server with its password in the keychain.
    SavedServerRecord saveServer(const QString &username, const QString &password,
                                 const QString &initialChannelPath = QString(),
                                 const QString &initialChannelPassword = QString());
    // Connects through the delegate's controller and waits until the delegate shows the session.
    bool connectAs(const SavedServerRecord &record, const QString &password, const TeamTalkConnectOptions &options = {});
    bool waitForMode(SavedServersMenuState::Mode mode, int timeoutMs = 15000);
    // Waits until the delegate has handled a snapshot for which pred holds.
    bool waitForHandledSession(const std::function<bool(const ConnectedServerSession &)> &pred, int timeoutMs = 15000);
    // A .tt file of the fixture's server in the temporary folder.
    QString writeServerFile(const QString &name, const QString &contents);
    QString serverFileContents(const QString &username, const QString &password, const QString &extra = QString(),
                               int port = -1) const;

    std::shared_ptr<FakePrompts> m_prompts = std::make_shared<FakePrompts>();
    bool m_active = true;
    QString m_passwordService;
    std::unique_ptr<QuillmereApp> m_app;
};
