// The program's windows from the keyboard, as real key events through each
// window: every window is a window to the screen reader named by its title,
// reaches the menus by F10 and Alt with a menu's letter, and closes with
// Escape (the main window excepted); every list with a context menu opens it
// with Shift+F10 and the Menu key at its current row; a command's key from a
// text field of a window runs the command and keeps the text.
#include "AppKeyboardWindowsFixture.h"

#include "app/AppMenuBar.h"
#include "audio/QtTestPrinters.h"
#include "platform/AccessibilityAnnouncer.h"
#include "settings/SavedServerStore.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/SavedServersTableView.h"
#include "ui/main/SavedServersWindowController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/windows/BannedUsersWindowController.h"
#include "ui/windows/ChannelFilesWindowController.h"
#include "ui/windows/PrivateMessagesWindowController.h"
#include "ui/windows/SecondaryWindowController.h"
#include "ui/windows/UserAccountsWindowController.h"
#include "ui/windows/UserInfoWindowController.h"
#include "ui/windows/WindowTableView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

TEST_F(AppKeyboardWindowsTest, EveryWindowIsAWindowNamedByItsTitleWithItsOwnMenuBar)
{
    connectAsAdminInLobbyWithBob();
    QList<QMenuBar *> bars;
    for (const WindowCase &c : connectedWindows()) {
        QMainWindow *window = c.open();
        ASSERT_NE(window, nullptr) << c.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << c.name;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr) << c.name;
        // Qt's window role is the screen reader's frame; a bare widget would be a filler.
        EXPECT_EQ(accessible->role(), QAccessible::Window) << c.name;
        EXPECT_FALSE(window->windowTitle().isEmpty()) << c.name;
        EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle()) << c.name;
        auto *bar = qobject_cast<QMenuBar *>(window->menuWidget());
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_FALSE(bars.contains(bar)) << c.name << ": a bar of its own";
        bars.append(bar);
        bool barIsAChild = false;
        for (int i = 0; i < accessible->childCount(); ++i)
            barIsAChild = barIsAChild || accessible->child(i)->role() == QAccessible::MenuBar;
        EXPECT_TRUE(barIsAChild) << c.name;
        // The same commands, with the same texts, keys and enablement, in every window.
        auto *mainBar = menuBar();
        ASSERT_EQ(bar->actions().size(), mainBar->actions().size()) << c.name;
        for (int i = 0; i < bar->actions().size(); ++i) {
            EXPECT_EQ(bar->actions().at(i)->text(), mainBar->actions().at(i)->text()) << c.name;
            EXPECT_EQ(bar->actions().at(i)->isVisible(), mainBar->actions().at(i)->isVisible()) << c.name;
            QList<QAction *> items = bar->actions().at(i)->menu()->actions();
            QList<QAction *> mainItems = mainBar->actions().at(i)->menu()->actions();
            ASSERT_EQ(items.size(), mainItems.size()) << c.name;
            for (int j = 0; j < items.size(); ++j) {
                const std::string what = std::string(c.name) + " " + mainItems.at(j)->text().toStdString();
                EXPECT_EQ(items.at(j)->text(), mainItems.at(j)->text()) << what;
                EXPECT_EQ(items.at(j)->shortcut(), mainItems.at(j)->shortcut()) << what;
                EXPECT_EQ(items.at(j)->isEnabled(), mainItems.at(j)->isEnabled()) << what;
                EXPECT_EQ(items.at(j)->isVisible(), mainItems.at(j)->isVisible()) << what;
                // The window's own item, whose accessible parent is this window's menu.
                if (c.closesWithEscape && !items.at(j)->isSeparator() && !items.at(j)->menu()) {
                    EXPECT_NE(items.at(j), mainItems.at(j)) << what;
                    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(bar->actions().at(i)->menu());
                    QAccessibleInterface *item = menu->child(j);
                    ASSERT_NE(item, nullptr) << what;
                    EXPECT_EQ(item->parent()->object(), bar->actions().at(i)->menu()) << what;
                }
            }
        }
    }
}

TEST_F(AppKeyboardWindowsTest, F10AndAltWithAMenusLetterOpenTheWindowsOwnMenus)
{
    const auto check = [this](const WindowCase &c) {
        QMainWindow *window = c.open();
        ASSERT_NE(window, nullptr) << c.name;
        activate(window);
        auto *bar = qobject_cast<QMenuBar *>(window->menuWidget());
        ASSERT_NE(bar, nullptr) << c.name;

        press(window, Qt::Key_F10);
        QMenu *menu = openMenu();
        ASSERT_NE(menu, nullptr) << c.name << ": F10";
        EXPECT_EQ(menu, bar->actions().first()->menu()) << c.name << ": the window's own first menu";
        ASSERT_NE(menu->activeAction(), nullptr) << c.name;
        EXPECT_EQ(menu->activeAction()->text(), qtTrId("preferences.menu.title")) << c.name;
        // Right goes to the next menu, on its first item, which is the last
        // focus the screen reader hears of (Qt tells of focus only with a
        // screen-reader bridge: on X11 with the bridge always on).
        {
            FocusEvents focusEvents;
            press(menu, Qt::Key_Right);
            QMenu *next = openMenu();
            ASSERT_NE(next, nullptr) << c.name;
            EXPECT_NE(next, menu) << c.name;
            ASSERT_NE(next->activeAction(), nullptr) << c.name;
            const int item = int(next->actions().indexOf(next->activeAction()));
            if (QAccessible::isActive()) {
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    return !FocusEvents::seen().isEmpty() && FocusEvents::seen().last().first == next
                        && FocusEvents::seen().last().second == item;
                })) << c.name << ": focus went last to " << FocusEvents::describe().toStdString();
            } else {
                EXPECT_NE(qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), "1") << "the bridge is on and silent";
            }
            press(next, Qt::Key_Left);
            menu = openMenu();
            ASSERT_EQ(menu, bar->actions().first()->menu()) << c.name;
        }
        // Escape closes the menu, not the window.
        press(menu, Qt::Key_Escape);
        EXPECT_EQ(openMenu(), nullptr) << c.name;
        EXPECT_TRUE(window->isVisible()) << c.name;
        closeMenus();
        activate(window);

        // Alt with the underlined letter of the saved-servers menu and of the shortcuts menu.
        for (int index : {1, int(bar->actions().size()) - 1}) {
            QAction *entry = bar->actions().at(index);
            const QString title = entry->text();
            const qsizetype mark = title.indexOf(QLatin1Char('&'));
            ASSERT_GE(mark, 0) << c.name;
            const QChar letter = title.at(mark + 1).toUpper();
            press(window, Qt::Key(letter.unicode()), Qt::AltModifier);
            EXPECT_EQ(openMenu(), entry->menu()) << c.name << " Alt+" << QString(letter).toStdString();
            closeMenus();
            activate(window);
        }
    };
    // The list's main window and the preferences before a session.
    check({"main window (list)",
           [this] { return static_cast<QMainWindow *>(delegate().savedServersWindowController()); }});
    check({"preferences (list)", [this] {
               delegate().openPreferences();
               return static_cast<QMainWindow *>(delegate().preferencesWindowController()->window());
           }});
    connectAsAdminInLobbyWithBob();
    for (const WindowCase &c : connectedWindows())
        check(c);
}

// With a screen reader, Qt's bridge holds each key press until the screen
// reader lets it through, but runs a shortcut at once: on a busy machine the
// Alt of Alt+S reaches the Saved Servers menu after the menu opened.
TEST_F(AppKeyboardWindowsTest, TheAltOfAltWithAMenusLetterDoesNotCloseTheMenuWhenItArrivesLate)
{
    auto *window = static_cast<QMainWindow *>(delegate().savedServersWindowController());
    auto *bar = qobject_cast<QMenuBar *>(window->menuWidget());
    ASSERT_NE(bar, nullptr);
    QMenu *savedServers = bar->actions().at(1)->menu();
    const QString title = bar->actions().at(1)->text();
    const Qt::Key letter = Qt::Key(title.at(title.indexOf(QLatin1Char('&')) + 1).toUpper().unicode());
    const bool altClosesMenus = window->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, bar);
    QWindow *handle = window->windowHandle();
    const auto altPress = [handle] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(handle, &press);
    };
    const auto altShortcutStage = [] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &override);
    };
    const auto altRelease = [handle] {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
    };
    for (const bool late : {true, false}) {
        SCOPED_TRACE(late ? "the Alt press let through after the letter" : "the Alt press let through at once");
        activate(window);
        altShortcutStage();
        if (!late)
            altPress();
        // The letter alone: its Alt is the one above.
        const QString text = QString(QChar(letter)).toLower();
        QTest::simulateEvent(handle, true, letter, Qt::AltModifier, text, false);
        QTest::simulateEvent(handle, false, letter, Qt::AltModifier, text, false);
        ASSERT_EQ(openMenu(), savedServers);
        if (late)
            altPress();
        EXPECT_EQ(openMenu(), savedServers);
        altRelease();
        EXPECT_EQ(openMenu(), savedServers);
        // A later press of Alt is the user's own, and does what Qt does with it.
        if (openMenu()) {
            QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
            QApplication::sendEvent(openMenu(), &override);
            altPress();
            EXPECT_EQ(openMenu() == nullptr, altClosesMenus);
            altRelease();
        }
        closeMenus();
    }
}

// The press of an Alt whose shortcut stage ran may never come: the screen
// reader kept it, or the window it was held for went away. The next menu the
// user opens, the one that Alt opened among them, still closes on the user's
// own Alt.
TEST_F(AppKeyboardWindowsTest, AnAltPressThatNeverCameDoesNotKeepTheNextMenuOpenOnTheUsersAlt)
{
    auto *mainWindow = static_cast<QMainWindow *>(delegate().savedServersWindowController());
    const auto preferences = [this] {
        delegate().openPreferences();
        return static_cast<QMainWindow *>(delegate().preferencesWindowController()->window());
    };
    const auto altShortcutStage = [] {
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &override);
    };
    // Alt with the letter of the main window's menu at this place opens the
    // menu; the user closes it before the Alt press came.
    const auto altWithMenuLetterThenClose = [&](int menuIndex) {
        activate(mainWindow);
        QAction *entry = qobject_cast<QMenuBar *>(mainWindow->menuWidget())->actions().at(menuIndex);
        const QString title = entry->text();
        const Qt::Key letter = Qt::Key(title.at(title.indexOf(QLatin1Char('&')) + 1).toUpper().unicode());
        const QString text = QString(QChar(letter)).toLower();
        altShortcutStage();
        QTest::simulateEvent(mainWindow->windowHandle(), true, letter, Qt::AltModifier, text, false);
        QTest::simulateEvent(mainWindow->windowHandle(), false, letter, Qt::AltModifier, text, false);
        ASSERT_EQ(openMenu(), entry->menu());
        press(mainWindow, Qt::Key_Escape);
        ASSERT_EQ(openMenu(), nullptr);
    };
    struct LostAltCase
    {
        const char *name;
        // The Alt's shortcut stage and what follows it instead of its press.
        std::function<void()> loseIt;
    };
    const QList<LostAltCase> cases = {
        {"Alt with the saved-servers menu's letter; the user closed the menu",
         [&] { altWithMenuLetterThenClose(1); }},
        // F10 below opens that same menu again.
        {"Alt with the first menu's letter; the user closed the menu", [&] { altWithMenuLetterThenClose(0); }},
        {"the Alt of Alt+Tab, held for the window left behind",
         [&] {
             activate(mainWindow);
             altShortcutStage();
             activate(preferences());
         }},
        {"the Alt of Alt+F4, gone with its window",
         [&] {
             QMainWindow *window = preferences();
             activate(window);
             altShortcutStage();
             window->close();
             activate(mainWindow);
         }},
    };
    for (const LostAltCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.loseIt();
        if (HasFatalFailure())
            return;
        QWidget *window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr);
        auto *bar = qobject_cast<QMenuBar *>(static_cast<QMainWindow *>(window)->menuWidget());
        ASSERT_NE(bar, nullptr);
        press(window, Qt::Key_F10);
        ASSERT_NE(openMenu(), nullptr);
        // The user's own Alt, from its shortcut stage to its release.
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(openMenu(), &override);
        QKeyEvent altPress(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        QApplication::sendEvent(window->windowHandle(), &altPress);
        EXPECT_EQ(openMenu() == nullptr, window->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, bar))
            << "whether the user's Alt closed the menu";
        QKeyEvent altRelease(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
        QApplication::sendEvent(window->windowHandle(), &altRelease);
        closeMenus();
    }
}

TEST_F(AppKeyboardWindowsTest, EscapeClosesEverySecondaryWindowAsCtrlWDoesButNotTheMainWindow)
{
    connectAsAdminInLobbyWithBob();
    for (const WindowCase &c : connectedWindows()) {
        QPointer<QMainWindow> window = c.open();
        ASSERT_NE(window, nullptr) << c.name;
        activate(window);
        press(window, Qt::Key_Escape);
        if (c.closesWithEscape) {
            EXPECT_TRUE(window.isNull() || !window->isVisible()) << c.name;
        } else {
            EXPECT_TRUE(window->isVisible()) << c.name;
            EXPECT_EQ(menuState().mode(), Mode::connectedServer) << c.name << ": Escape ends no session";
        }
    }
    // Closed by Escape, they were dropped as a close by the user drops them.
    EXPECT_EQ(delegate().privateMessagesWindowController(), nullptr);
    EXPECT_EQ(delegate().channelFilesWindowController(), nullptr);
}

TEST_F(AppKeyboardWindowsTest, EscapeBelongsToAnOpenListOrDialogFirst)
{
    connectAsAdminInLobbyWithBob();
    // A combo box's open list takes the Escape: the preferences stay.
    delegate().openPreferences();
    QWidget *preferences = delegate().preferencesWindowController()->window();
    activate(preferences);
    QComboBox *combo = nullptr;
    for (QComboBox *candidate : preferences->findChildren<QComboBox *>())
        if (!combo && candidate->isVisible() && candidate->isEnabled())
            combo = candidate;
    ASSERT_NE(combo, nullptr);
    focus(combo);
    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(preferences->isVisible());

    // A dialog's Escape closes the dialog, not the window under it.
    delegate().openUserAccounts();
    UserAccountsWindowController *accounts = delegate().userAccountsWindowController();
    activate(accounts);
    delegate().userAccountsViewController()->addAccount();
    QPointer<QDialog> form;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QDialog *dialog : accounts->findChildren<QDialog *>())
            if (dialog->isVisible())
                form = dialog;
        return form != nullptr;
    }));
    activate(form);
    press(form, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull() || !form->isVisible(); }));
    EXPECT_TRUE(accounts->isVisible());

    // Ctrl+W (Close Window) closes the dialog in front too, and only it.
    delegate().userAccountsViewController()->addAccount();
    form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QDialog *dialog : accounts->findChildren<QDialog *>())
            if (dialog->isVisible())
                form = dialog;
        return form != nullptr;
    }));
    activate(form);
    QLineEdit *field = form->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    focus(field);
    QTest::keySequence(form->windowHandle(), menuBar()->action(QStringLiteral("closeKeyWindow"))->shortcut());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isNull() || !form->isVisible(); }));
    EXPECT_TRUE(accounts->isVisible());
}

// A list with a context menu and where its keyboard menu must stand.
struct ContextMenuCase
{
    const char *name;
    std::function<QAbstractItemView *()> prepare;
    // An item the menu must hold.
    QString item;
};

TEST_F(AppKeyboardWindowsTest, ShiftF10AndTheMenuKeyOpenEveryListsMenuAtItsCurrentRow)
{
    const SavedServerRecord listed = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    SavedServersViewController *savedServers = delegate().savedServersViewController();
    ASSERT_NE(savedServers, nullptr);
    const auto check = [this](const ContextMenuCase &c) {
        QAbstractItemView *list = c.prepare();
        ASSERT_NE(list, nullptr) << c.name;
        focus(list);
        ASSERT_TRUE(list->currentIndex().isValid()) << c.name;
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
            const std::string what = std::string(c.name) + (key == Qt::Key_F10 ? " Shift+F10" : " Menu key");
            list->scrollTo(list->currentIndex());
            const QRect row = list->visualRect(list->currentIndex());
            const QRect rowOnScreen(list->viewport()->mapToGlobal(row.topLeft()), row.size());
            press(list, key, modifiers);
            QMenu *menu = openMenu();
            ASSERT_NE(menu, nullptr) << what;
            bool hasItem = false;
            for (QAction *action : menu->actions())
                hasItem = hasItem || action->text() == c.item;
            EXPECT_TRUE(hasItem) << what;
            // Opened from the keyboard, on its first item, so the screen reader says one.
            ASSERT_NE(menu->activeAction(), nullptr) << what;
            EXPECT_TRUE(menu->activeAction()->isEnabled()) << what;
            // At the current row: the menu's top within the row or at its bottom edge.
            EXPECT_GE(menu->pos().y(), rowOnScreen.top() - 1) << what;
            EXPECT_LE(menu->pos().y(), rowOnScreen.bottom() + 2) << what;
            closeMenus();
            focus(list);
        }
    };

    check({"saved servers",
           [&] {
               // The list reads the store again (as after a change of its order).
               savedServers->sortFieldChanged(savedServers->sortFieldPopUp()->currentIndex());
               SavedServersTableView *table = savedServers->tableView();
               table->setCurrentIndex(table->model()->index(0, 0));
               return static_cast<QAbstractItemView *>(table);
           },
           qtTrId("savedServers.menu.edit")});

    connectAsAdminInLobbyWithBob();
    TeamTalkConnectionController &controller = delegate().connectionController();
    // Enough chat to fill the list, so its middle is not its current row.
    for (int i = 0; i < 16; ++i)
        ASSERT_FALSE(runAndWait([&](auto done) { controller.sendChannelMessage(QStringLiteral("line %1").arg(i), done); }));
    ASSERT_TRUE(waitUntil([&] { return view()->chatTableView()->model()->rowCount() >= 16; }));
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController() != nullptr; }));
    QTemporaryDir folder;
    const QString upload = folder.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    ASSERT_FALSE(runAndWait([&](auto done) { controller.sendFile(view()->session().currentChannelID, upload, done); }));
    ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) { return !s.channelFiles.isEmpty(); }));

    check({"channel tree",
           [&] {
               view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID()));
               return static_cast<QAbstractItemView *>(view()->outlineView());
           },
           qtTrId("connectedServer.menu.privateMessage")});
    check({"chat",
           [&] {
               QAbstractItemView *chat = view()->chatTableView();
               chat->setCurrentIndex(chat->model()->index(1, 0));
               return chat;
           },
           qtTrId("chat.contextMenu.copyMessage")});
    check({"private messages",
           [&] {
               delegate().openMessages();
               QListView *messages = delegate().privateMessagesViewController()->messagesTableView();
               messages->setCurrentIndex(messages->model()->index(0, 0));
               return static_cast<QAbstractItemView *>(messages);
           },
           qtTrId("chat.contextMenu.copyMessage")});
    check({"channel files",
           [&] {
               delegate().openChannelFiles();
               WindowTableView *files = delegate().channelFilesViewController()->tableView();
               files->setCurrentIndex(files->model()->index(0, 0));
               return static_cast<QAbstractItemView *>(files);
           },
           qtTrId("files.sort.size")});

    // The chat's keyboard menu acts on the current row, not on the row in the middle.
    QAbstractItemView *chat = view()->chatTableView();
    focus(chat);
    chat->setCurrentIndex(chat->model()->index(1, 0));
    press(chat, Qt::Key_F10, Qt::ShiftModifier);
    QMenu *menu = openMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions().first()->trigger();
    closeMenus();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line 1"));
}

TEST_F(AppKeyboardWindowsTest, ACommandsKeyInAWindowsTextFieldRunsTheCommandAndKeepsTheText)
{
    connectAsAdminInLobbyWithBob();
    QLineEdit *message = view()->messageField();
    ASSERT_TRUE(waitUntil([&] { return message->isEnabled(); }));

    // Bob selected: Ctrl+U from the message field asks for his volume; the draft stays.
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(m_bob->userID())));
    focus(message);
    message->setText(QStringLiteral("a draft to keep"));
    message->setCursorPosition(2);
    press(message, Qt::Key_U, Qt::ControlModifier);
    QPointer<QDialog> volume;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog *dialog : view()->findChildren<QDialog *>())
            if (dialog->isVisible())
                volume = dialog;
        return volume != nullptr;
    }));
    EXPECT_EQ(message->text(), QStringLiteral("a draft to keep"));
    EXPECT_EQ(message->cursorPosition(), 2);
    activate(volume);
    press(volume, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return volume.isNull() || !volume->isVisible(); }));

    // The own user selected: kicking is disabled, and Ctrl+K does nothing to the draft.
    qint32 ownID = 0;
    for (const ConnectedServerUser &user : AppDelegate::flattenedUsers(view()->session().rootChannels))
        if (user.isCurrentUser)
            ownID = user.id;
    ASSERT_TRUE(view()->selectNode(ConnectedServerViewController::SelectionKey::user(ownID)));
    ASSERT_TRUE(waitUntil([&] { return !menuBar()->action(QStringLiteral("kickSelectedUser"))->isEnabled(); }));
    focus(message);
    message->setCursorPosition(2);
    press(message, Qt::Key_K, Qt::ControlModifier);
    press(message, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(message->text(), QStringLiteral("a draft to keep"));

    // From the private messages' field: Ctrl+E (in a channel) is the messages command, not the line's end.
    ASSERT_TRUE(m_bob->sendText(MSGTYPE_USER, m_bob->userIDByName(QStringLiteral("admin")), 0, QStringLiteral("hi")));
    ASSERT_TRUE(waitUntil([&] { return delegate().privateMessagesViewController() != nullptr; }));
    delegate().openMessages();
    QLineEdit *privateField = delegate().privateMessagesViewController()->messageField();
    ASSERT_TRUE(waitUntil([&] { return privateField->isEnabled(); }));
    focus(privateField);
    privateField->setText(QStringLiteral("to Bob"));
    privateField->setCursorPosition(1);
    press(privateField, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(privateField->text(), QStringLiteral("to Bob"));
    EXPECT_EQ(privateField->cursorPosition(), 1);
}

TEST_F(AppKeyboardWindowsTest, DeleteInAPreferencesFieldDeletesACharacterNotTheSelectedServer)
{
    const SavedServerRecord listed = saveServer(QStringLiteral("ann"), QStringLiteral("annpw"));
    SavedServersViewController *savedServers = delegate().savedServersViewController();
    savedServers->sortFieldChanged(savedServers->sortFieldPopUp()->currentIndex());
    SavedServersTableView *table = delegate().savedServersViewController()->tableView();
    table->setCurrentIndex(table->model()->index(0, 0));
    ASSERT_TRUE(waitUntil([&] { return menuState().hasSelection(); }));
    delegate().openPreferences();
    QWidget *preferences = delegate().preferencesWindowController()->window();
    activate(preferences);
    QLineEdit *field = nullptr;
    for (QLineEdit *candidate : preferences->findChildren<QLineEdit *>())
        if (!field && candidate->isVisible() && candidate->isEnabled() && !candidate->isReadOnly())
            field = candidate;
    ASSERT_NE(field, nullptr);
    focus(field);
    field->setText(QStringLiteral("Nick"));
    field->setCursorPosition(0);
    press(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("ick"));
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
    EXPECT_EQ(delegate().store().allRecords().size(), 1);

    // Read-only fields keep it too: the statistics' figures.
    field->setReadOnly(true);
    press(field, Qt::Key_Delete);
    EXPECT_TRUE(m_prompts->alerts.isEmpty());
    EXPECT_EQ(delegate().store().allRecords().size(), 1);
    field->setReadOnly(false);
}

} // namespace
