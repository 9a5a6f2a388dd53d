// Escape and Close Window (Ctrl+W) never throw away what the user typed: a
// window or dialog holding typed text it has not sent or saved stays open
// with the text, wherever its focus is, and the user hears why; filled only
// by the program, or emptied, it closes on the same key as before. The
// preferences and the private messages store what is typed, so they close
// and keep it. The main
// window during a session keeps the session on every close, the window
// manager's too, and says so in its own words; Quit still ends the program.
// The end of a session still closes what it closed before.
#include "AppKeyboardWindowsFixture.h"

#include "app/AppMenuBar.h"
#include "settings/AppPreferencesStore.h"
#include "ui/common/TypedText.h"
#include "ui/main/ChannelDialog.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/SavedServerFormView.h"
#include "ui/main/StatusDialog.h"
#include "ui/main/TextPromptDialog.h"
#include "ui/preferences/PreferencesGeneralView.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/AddBanDialog.h"
#include "ui/windows/BannedUsersViewController.h"
#include "ui/windows/PrivateMessagesViewController.h"
#include "ui/windows/ServerPropertiesViewController.h"
#include "ui/windows/UserAccountFormViewController.h"
#include "ui/windows/UserAccountsViewController.h"
#include "ui/windows/WindowTableView.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>

namespace {

using SelectionKey = ConnectedServerViewController::SelectionKey;

// A window or dialog with a text field, and the field to type into.
struct Opened
{
    QPointer<QWidget> window;
    QPointer<QWidget> field;
};

struct TypedTextCase
{
    const char *name;
    std::function<Opened()> open;
    // Ctrl+W is tried too: once for each way it reaches a window (the menu
    // command) or a dialog (the application's keyboard). Every key kept
    // speaks, and the suites beside this one share the voice.
    bool closeWindowKeyToo = false;
};

QString textOf(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->text();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(field))
        return plain->toPlainText();
    return {};
}

// How many times the text was announced.
qsizetype said(const QSignalSpy &spoken, const QString &text)
{
    return std::count_if(spoken.begin(), spoken.end(), [&](const QList<QVariant> &a) { return a.at(0) == text; });
}

// The dialog shown now that was not shown before.
QDialog *shownDialogBesides(const QList<QDialog *> &before)
{
    QDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(window);
            if (dialog && dialog->isVisible() && !before.contains(dialog))
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

QList<QDialog *> shownDialogs()
{
    QList<QDialog *> dialogs;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

// A dialog the action opens, with the field given by the dialog's own class.
template <typename Dialog>
Opened dialogOpenedBy(const std::function<void()> &action, const std::function<QWidget *(Dialog *)> &field)
{
    const QList<QDialog *> before = shownDialogs();
    action();
    auto *dialog = qobject_cast<Dialog *>(shownDialogBesides(before));
    if (!dialog)
        return {};
    return {dialog, field(dialog)};
}

// A control of the window other than the field that the focus can rest on.
QWidget *anotherControl(QWidget *window, const QWidget *field)
{
    for (QWidget *control : window->findChildren<QWidget *>()) {
        if (control != field && control->window() == window && control->isVisible() && control->isEnabled()
            && control->focusPolicy() != Qt::NoFocus
            && (qobject_cast<QAbstractButton *>(control) || qobject_cast<QAbstractItemView *>(control)))
            return control;
    }
    return nullptr;
}

class AppKeyboardTypedTextTest : public AppKeyboardWindowsTest
{
protected:
    bool isClosed(const QPointer<QWidget> &window) { return window.isNull() || !window->isVisible(); }

    void closeWindowKey(QWidget *window)
    {
        QTest::keySequence(window->windowHandle(), menuBar()->action(QStringLiteral("closeKeyWindow"))->shortcut());
    }

    // Empties the field with the keys a user would use.
    void emptyByKeys(QWidget *field)
    {
        focus(field);
        const bool multiLine = qobject_cast<QPlainTextEdit *>(field) != nullptr;
        QTest::keyClick(field, Qt::Key_End, multiLine ? Qt::ControlModifier : Qt::NoModifier);
        for (qsizetype left = textOf(field).size(); left > 0; --left)
            QTest::keyClick(field, Qt::Key_Backspace);
        ASSERT_TRUE(textOf(field).isEmpty());
    }

    // Untouched, the window or dialog closes on Escape; typed into, Escape
    // from the field (and Ctrl+W from another control, where the case says)
    // leaves it open with the text, and the user hears why; emptied by keys,
    // Escape closes it again.
    void keepsTypedTextAndClosesEmptied(const TypedTextCase &c, QSignalSpy &spoken)
    {
        // As the program fills it, untouched: Escape closes it as ever.
        Opened untouched = c.open();
        ASSERT_TRUE(untouched.window && untouched.field);
        focus(untouched.field);
        press(untouched.window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return isClosed(untouched.window); })) << "filled by the program only";

        const Opened opened = c.open();
        ASSERT_TRUE(opened.window && opened.field);
        QWidget *window = opened.window;
        QWidget *field = opened.field;
        const QString notice = qtTrId(qobject_cast<QDialog *>(window) ? "typedText.kept.dialog" : "typedText.kept.window");
        focus(field);
        QTest::keyClicks(field, QStringLiteral("words to keep"));
        const QString typed = textOf(field);
        ASSERT_TRUE(typed.contains(QStringLiteral("words to keep")));

        // Escape from the field, Ctrl+W from another control of the same window.
        focus(field);
        spoken.clear();
        press(window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_TRUE(opened.window && window->isVisible()) << "Escape from the field";
        EXPECT_EQ(textOf(field), typed);
        EXPECT_EQ(said(spoken, notice), 1);

        if (c.closeWindowKeyToo) {
            QWidget *other = anotherControl(window, field);
            ASSERT_NE(other, nullptr);
            focus(other);
            spoken.clear();
            closeWindowKey(window);
            QCoreApplication::processEvents();
            ASSERT_TRUE(opened.window && window->isVisible()) << "Ctrl+W from another control";
            EXPECT_EQ(textOf(field), typed);
            EXPECT_EQ(said(spoken, notice), 1);
        }

        // Emptied, it closes on the same key again, and nothing is said.
        emptyByKeys(field);
        spoken.clear();
        press(window, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return isClosed(opened.window); })) << "emptied";
        EXPECT_EQ(said(spoken, notice), 0);
    }

    QList<TypedTextCase> windowsAndDialogs()
    {
        SavedServerDraft draft;
        draft.name = QStringLiteral("Club");
        draft.host = QStringLiteral("club.example");
        draft.tcpPort = draft.udpPort = QStringLiteral("10333");
        return {
            {"saved-server editor",
             [draft, this] {
                 auto *editor = SavedServerEditorWindowController::open(
                     SavedServerEditorMode::edit, draft, delegate().savedServersWindowController(), nullptr, {});
                 return Opened{editor, editor->form()->control(SavedServerFormView::Field::host)};
             },
             true},
            {"channel dialog",
             [this] {
                 return dialogOpenedBy<ChannelDialog>([this] { view()->promptCreateChannel(); },
                                                      [](ChannelDialog *d) { return d->topicField(); });
             }},
            {"nickname prompt",
             [this] {
                 return dialogOpenedBy<TextPromptDialog>([this] { view()->promptChangeNickname(); },
                                                         [](TextPromptDialog *d) { return d->field(); });
             }},
            {"broadcast prompt",
             [this] {
                 return dialogOpenedBy<TextPromptDialog>([this] { view()->promptBroadcastMessage(); },
                                                         [](TextPromptDialog *d) { return d->field(); });
             }},
            {"channel password prompt",
             [this] {
                 return dialogOpenedBy<TextPromptDialog>(
                     [this] {
                         qint32 secret = 0;
                         for (const ConnectedServerChannel &root : view()->session().rootChannels)
                             for (const ConnectedServerChannel &channel : root.children)
                                 if (channel.name == QStringLiteral("Secret"))
                                     secret = channel.id;
                         ASSERT_TRUE(view()->selectNode(SelectionKey::channel(secret)));
                         view()->joinSelectedChannel();
                     },
                     [](TextPromptDialog *d) { return d->field(); });
             }},
            {"status dialog",
             [this] {
                 return dialogOpenedBy<StatusDialog>([this] { view()->promptChangeStatus(); },
                                                     [](StatusDialog *d) { return d->messageField(); });
             }},
            {"server properties",
             [this] {
                 return dialogOpenedBy<ServerPropertiesViewController>(
                     [this] { delegate().openServerProperties(); },
                     [](ServerPropertiesViewController *d) { return d->motdView(); });
             }},
            {"account form",
             [this] {
                 delegate().openUserAccounts();
                 UserAccountsViewController *accounts = delegate().userAccountsViewController();
                 EXPECT_TRUE(waitUntil([&] { return accounts->model()->rowCount() > 0; }));
                 accounts->tableView()->setCurrentIndex(accounts->model()->index(0, 0));
                 return dialogOpenedBy<UserAccountFormViewController>(
                     [accounts] { accounts->editSelected(); },
                     [](UserAccountFormViewController *d) { return d->noteField(); });
             },
             true},
            {"add a ban",
             [this] {
                 delegate().openBannedUsers();
                 BannedUsersViewController *bans = delegate().bannedUsersViewController();
                 return dialogOpenedBy<AddBanDialog>([bans] { bans->addBan(); },
                                                     [](AddBanDialog *d) { return d->valueField(); });
             }},
        };
    }
};

} // namespace

TEST_F(AppKeyboardTypedTextTest, EscapeAndCloseWindowKeepEveryWindowAndDialogThatHoldsTypedText)
{
    connectAsAdminInLobbyWithBob();
    // A conversation with Bob, so that the private messages have a field.
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController() != nullptr; }));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    for (const TypedTextCase &c : windowsAndDialogs()) {
        SCOPED_TRACE(c.name);
        keepsTypedTextAndClosesEmptied(c, spoken);
        // What a failed case left open does not stand in the next one's way.
        for (QDialog *dialog : shownDialogs())
            dialog->reject();
    }
}

// Private messages keep what is typed as the conversation's draft as it is
// typed, so every way of closing the window closes it, the draft stays, and
// the user hears that it was kept; shown again, the conversation has it in
// its field, and Return sends it. A field with nothing in it closes quietly.
TEST_F(AppKeyboardTypedTextTest, EveryCloseOfPrivateMessagesClosesItAndKeepsTheDraft)
{
    connectAsAdminInLobbyWithBob();
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController() != nullptr; }));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    const auto open = [&]() -> QLineEdit * {
        delegate().openMessages();
        PrivateMessagesViewController *messages = delegate().privateMessagesViewController();
        EXPECT_TRUE(waitUntil([&] { return messages && messages->messageField()->isEnabled(); }));
        return messages ? messages->messageField() : nullptr;
    };
    const auto keptNotices = [&] {
        return said(spoken, qtTrId("typedText.kept.session")) + said(spoken, qtTrId("typedText.kept.window"))
               + said(spoken, qtTrId("typedText.kept.dialog"));
    };
    const struct
    {
        const char *name;
        std::function<void(QWidget *window, QLineEdit *field)> close;
    } closes[] = {
        {"Escape from the field", [&](QWidget *window, QLineEdit *field) {
             focus(field);
             press(window, Qt::Key_Escape);
         }},
        {"Escape from the conversations",
         [&](QWidget *window, QLineEdit *) {
             focus(delegate().privateMessagesViewController()->conversationsTableView());
             press(window, Qt::Key_Escape);
         }},
        {"Close Window", [&](QWidget *window, QLineEdit *field) {
             focus(field);
             closeWindowKey(window);
         }},
        {"the window manager's close", [&](QWidget *window, QLineEdit *) {
             QCloseEvent close;
             QCoreApplication::sendEvent(window->windowHandle(), &close);
         }},
    };
    int round = 0;
    for (const auto &c : closes) {
        SCOPED_TRACE(c.name);
        QLineEdit *field = open();
        ASSERT_NE(field, nullptr);
        const QString peerName = delegate().privateMessagesViewController()->conversationLabel()->text();
        focus(field);
        field->clear();
        const QString draft = QStringLiteral("Draft %1").arg(QString::number(++round));
        QTest::keyClicks(field, draft);
        QPointer<QWidget> window = delegate().privateMessagesWindowController();
        spoken.clear();
        c.close(window, field);
        ASSERT_TRUE(waitUntil([&] { return window.isNull() || !window->isVisible(); })) << "the window closes";
        EXPECT_EQ(said(spoken, qtTrId("privateMessages.draft.kept").arg(peerName)), 1);
        EXPECT_EQ(keptNotices(), 0) << "nothing tells the user to throw away what the close kept";

        field = open();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), draft);
    }

    // Return sends the draft; what is typed before the server has taken it
    // stays as typed. (Typed as Return is handled: the key's own delivery
    // lets the answer in.)
    QLineEdit *field = delegate().privateMessagesViewController()->messageField();
    QPointer<QWidget> window = delegate().privateMessagesWindowController();
    focus(field);
    const QMetaObject::Connection typing = QObject::connect(
        field, &QLineEdit::returnPressed, field, [field] { QTest::keyClicks(field, QStringLiteral(" And then")); });
    press(window, Qt::Key_Return);
    QObject::disconnect(typing);
    QString received;
    ASSERT_TRUE(m_bob->waitFor([&](const TTMessage &message) {
        if (message.nEvent == TT_EVENT_USER_TEXTMSG && message.textmessage.nMsgType == MSGTYPE_USER)
            received = QString::fromUtf8(message.textmessage.szMessage);
        return !received.isEmpty();
    }));
    EXPECT_EQ(received, QStringLiteral("Draft %1").arg(QString::number(round)));
    ASSERT_TRUE(waitUntil([&] { return field->text() == QStringLiteral(" And then"); })) << field->text().toStdString();

    // Emptied, the window closes and nothing is said.
    field->clear();
    spoken.clear();
    press(window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return window.isNull() || !window->isVisible(); }));
    EXPECT_TRUE(spoken.isEmpty()) << spoken.value(0).value(0).toString().toStdString();
}

TEST_F(AppKeyboardTypedTextTest, CloseWindowKeepsTheSessionOfAMainWindowHoldingATypedChannelMessage)
{
    connectAsAdminInLobbyWithBob();
    QWidget *window = delegate().savedServersWindowController();
    QLineEdit *message = view()->messageField();
    ASSERT_TRUE(waitUntil([&] { return message->isEnabled(); }));
    focus(message);
    QTest::keyClicks(message, QStringLiteral("half a thought"));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    closeWindowKey(window);
    QCoreApplication::processEvents();
    ASSERT_EQ(menuState().mode(), Mode::connectedServer);
    EXPECT_EQ(message->text(), QStringLiteral("half a thought"));
    EXPECT_EQ(said(spoken, qtTrId("typedText.kept.session")), 1);

    // Sent by Return, with more typed before the server has taken it: what
    // is left is still the user's own unsent text.
    const QMetaObject::Connection typing = QObject::connect(
        message, &QLineEdit::returnPressed, message, [message] { QTest::keyClicks(message, QStringLiteral(" and more")); });
    press(window, Qt::Key_Return);
    QObject::disconnect(typing);
    ASSERT_TRUE(waitUntil([&] { return message->text() == QStringLiteral(" and more"); }));
    spoken.clear();
    closeWindowKey(window);
    QCoreApplication::processEvents();
    ASSERT_EQ(menuState().mode(), Mode::connectedServer);
    EXPECT_EQ(message->text(), QStringLiteral(" and more"));
    EXPECT_EQ(said(spoken, qtTrId("typedText.kept.session")), 1);
}

// The main window during a session: every way of closing it (Close Window,
// the window manager's close on Alt+F4 or the title bar's button, a close
// asked of the window) keeps the session and the typed chat message, and the
// user hears, in the main window's own words, that leaving the server waits
// for it. Escape never closes the main window: with typed text it says and
// does nothing. Emptied, the window manager's close leaves the server as before.
TEST_F(AppKeyboardTypedTextTest, EveryCloseOfTheMainWindowKeepsTheSessionForATypedChannelMessage)
{
    connectAsAdminInLobbyWithBob();
    QPointer<QWidget> window = delegate().savedServersWindowController();
    QLineEdit *message = view()->messageField();
    ASSERT_TRUE(waitUntil([&] { return message->isEnabled(); }));
    focus(message);
    QTest::keyClicks(message, QStringLiteral("half a thought"));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);
    const auto keptNotices = [&] {
        return said(spoken, qtTrId("typedText.kept.session")) + said(spoken, qtTrId("typedText.kept.window"))
               + said(spoken, qtTrId("typedText.kept.dialog"));
    };
    // What the window manager does on Alt+F4: a close event to the platform window.
    const auto windowManagerClose = [&] {
        QCloseEvent close;
        QCoreApplication::sendEvent(window->windowHandle(), &close);
    };
    const struct
    {
        const char *name;
        std::function<void()> close;
    } closes[] = {
        {"Close Window", [&] { closeWindowKey(window); }},
        {"the window manager's close", windowManagerClose},
        {"a close asked of the window", [&] { window->close(); }},
    };
    for (const auto &c : closes) {
        SCOPED_TRACE(c.name);
        focus(message);
        spoken.clear();
        c.close();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window && window->isVisible());
        EXPECT_EQ(menuState().mode(), Mode::connectedServer);
        EXPECT_TRUE(delegate().connectionController().sessionSnapshot().has_value());
        EXPECT_EQ(message->text(), QStringLiteral("half a thought"));
        EXPECT_EQ(said(spoken, qtTrId("typedText.kept.session")), 1);
        EXPECT_EQ(keptNotices(), 1);
    }

    // Escape, from the field and from the tree.
    for (QWidget *from : {static_cast<QWidget *>(message), static_cast<QWidget *>(view()->outlineView())}) {
        focus(from);
        spoken.clear();
        press(window, Qt::Key_Escape);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window && window->isVisible());
        EXPECT_EQ(menuState().mode(), Mode::connectedServer);
        EXPECT_EQ(message->text(), QStringLiteral("half a thought"));
        EXPECT_EQ(keptNotices(), 0);
    }

    // Emptied, the window manager's close leaves the server; the window stays with the list.
    emptyByKeys(message);
    spoken.clear();
    windowManagerClose();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_EQ(keptNotices(), 0);
}

// Quit is never held up by a typed chat message: the program ends, and the
// session with it.
TEST_F(AppKeyboardTypedTextTest, QuitEndsTheProgramAndTheSessionOverATypedChannelMessage)
{
    connectAsAdminInLobbyWithBob();
    QLineEdit *message = view()->messageField();
    ASSERT_TRUE(waitUntil([&] { return message->isEnabled(); }));
    focus(message);
    QTest::keyClicks(message, QStringLiteral("half a thought"));
    ASSERT_TRUE(TypedText::isHeldIn(delegate().savedServersWindowController()));

    QTimer::singleShot(0, &delegate(), [this] { menuBar()->action(QStringLiteral("quit"))->trigger(); });
    // Should the quit be held up, the loop ends with another code.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(delegate().applicationWillTerminate());
    EXPECT_FALSE(delegate().connectionController().sessionSnapshot().has_value());
    EXPECT_TRUE(m_bob->waitFor([](const TTMessage &m) { return m.nEvent == TT_EVENT_USER_LOGGEDOUT; }));
}

TEST_F(AppKeyboardTypedTextTest, ThePreferencesCloseOnEscapeAndCloseWindowRightAfterTypingAndKeepWhatWasTyped)
{
    struct FieldCase
    {
        const char *name;
        QLineEdit *(PreferencesGeneralView::*field)() const;
        QString typed;
        std::function<QString(const AppPreferences &)> stored;
    };
    const QList<FieldCase> cases = {
        {"nickname", &PreferencesGeneralView::nicknameField, QStringLiteral("Robin"),
         [](const AppPreferences &p) { return p.defaultNickname; }},
        {"status message", &PreferencesGeneralView::statusMessageField, QStringLiteral("At lunch"),
         [](const AppPreferences &p) { return p.defaultStatusMessage; }},
        {"auto-away message", &PreferencesGeneralView::autoAwayMessageField, QStringLiteral("Stepped away"),
         [](const AppPreferences &p) { return p.autoAwayStatusMessage; }},
        {"auto-away timeout", &PreferencesGeneralView::autoAwayTimeoutField, QStringLiteral("15"),
         [](const AppPreferences &p) { return QString::number(p.autoAwayTimeoutMinutes); }},
    };
    for (const FieldCase &c : cases) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(escape ? "Escape" : "Ctrl+W");
            delegate().openPreferences();
            QPointer<QWidget> window = delegate().preferencesWindowController()->window();
            activate(window);
            auto *general = window->findChild<PreferencesGeneralView *>();
            ASSERT_NE(general, nullptr);
            QLineEdit *field = (general->*c.field)();
            ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
            focus(field);
            field->selectAll();
            const QString typed = c.typed + (escape ? QString() : QStringLiteral("2"));
            QTest::keyClicks(field, typed);
            if (escape)
                press(window, Qt::Key_Escape);
            else
                closeWindowKey(window);
            EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
            EXPECT_TRUE(waitUntil([&] { return c.stored(delegate().preferencesStore().preferences()) == typed; }))
                << c.stored(delegate().preferencesStore().preferences()).toStdString();
        }
    }
}

TEST_F(AppKeyboardTypedTextTest, TheEndOfTheSessionStillClosesWindowsAndDialogsHoldingTypedText)
{
    connectAsAdminInLobbyWithBob();
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController() != nullptr; }));
    delegate().openMessages();
    QPointer<QWidget> messages = delegate().privateMessagesWindowController();
    QLineEdit *field = delegate().privateMessagesViewController()->messageField();
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    focus(field);
    QTest::keyClicks(field, QStringLiteral("unsent"));

    const Opened prompt = dialogOpenedBy<TextPromptDialog>([this] { view()->promptChangeNickname(); },
                                                           [](TextPromptDialog *d) { return d->field(); });
    ASSERT_TRUE(prompt.window && prompt.field);
    focus(prompt.field);
    QTest::keyClicks(prompt.field, QStringLiteral("Newname"));
    ASSERT_TRUE(TypedText::isHeldIn(prompt.window));
    QSignalSpy spoken(&delegate().announcer(), &AccessibilityAnnouncer::announced);

    delegate().disconnectFromServer();
    ASSERT_TRUE(waitForMode(Mode::savedServers));
    EXPECT_TRUE(waitUntil([&] { return messages.isNull() || !messages->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return prompt.window.isNull() || !prompt.window->isVisible(); }));
    // The session's drafts went with it: nothing claims one was kept.
    for (const QList<QVariant> &announcement : spoken)
        EXPECT_FALSE(announcement.at(0).toString().contains(QStringLiteral("draft"))) << announcement.at(0).toString().toStdString();
}
