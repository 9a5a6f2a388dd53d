/*
 * Builds the main window's menu bar once and keeps it in step with a shared menu state. The
 * constructor runs the four build methods, which fill m_items with a record for each item,
 * separator and submenu entry, holding closures that compute its title, visibility, enablement and
 * check mark. refresh() walks those records and writes the values that differ; it runs at the end
 * of construction and again whenever the state signals a change. Choosing an item leads to a call
 * on the command interface. makeMenuBar() clones the menus for another window: state flows from
 * original to copy through QAction signals, and a choice flows back by triggering the original.
 */
#include "app/AppMenuBar.h"

#include "app/AppMenuCommands.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/SavedServersMenuState.h"

#include <QMenu>
#include <QPointer>
#include <QSet>

namespace {

// For example "Save & Quit" becomes "Save && Quit", which Qt draws with a single ampersand. The
// result must not be passed to withMnemonics(), which doubles ampersands itself.
QString text(const char *key)
{
    // A localised text is a label, not a mnemonic pattern.
    return qtTrId(key).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// A title as shown and spoken: the mark of the Alt letter goes, a doubled
// ampersand is one.
QString shownText(const QString &title)
{
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // Skipping the mark and appending what follows handles both cases: "&File" gives "File",
        // and "A && B" gives "A & B" because the second ampersand is appended as plain text. An
        // ampersand at the very end has nothing after it and is kept.
        if (title.at(i) == QLatin1Char('&') && i + 1 < title.size())
            ++i;
        shown += title.at(i);
    }
    return shown;
}

// A menu is named by its title, so the screen reader names a menu it meets
// without an item to say (every item disabled) rather than "popup menu".
void nameMenu(QMenu *menu)
{
    AccessibleText::setName(menu, shownText(menu->title()));
}

// The closure holds the key and not the translated text, so each refresh() looks the translation
// up again. It stores the bare pointer, so the key must outlive the menu bar, as a string literal
// does; a computed key needs a closure that owns its bytes.
std::function<QString()> fixed(const char *key)
{
    return [key] { return text(key); };
}

// The subscription items and their digits: the digit names the kind, Control
// marks a subscription, Control with Shift an intercept.
struct SubscriptionItem
{
    UserSubscriptionOption option;
    int key;
    bool intercept;
};

// The order here is the order in the submenu, and the plain entries must stay ahead of the
// intercept ones, because buildUserMenu() puts a separator before the first intercept it meets.
// Broadcast messages have no intercept entry, so digit 3 is absent from the second group.
const SubscriptionItem subscriptionItems[] = {
    {UserSubscriptionOption::privateMessages, Qt::Key_1, false},
    {UserSubscriptionOption::channelMessages, Qt::Key_2, false},
    {UserSubscriptionOption::broadcastMessages, Qt::Key_3, false},
    {UserSubscriptionOption::voice, Qt::Key_4, false},
    {UserSubscriptionOption::desktop, Qt::Key_5, false},
    {UserSubscriptionOption::mediaFile, Qt::Key_6, false},
    {UserSubscriptionOption::interceptPrivateMessages, Qt::Key_1, true},
    {UserSubscriptionOption::interceptChannelMessages, Qt::Key_2, true},
    {UserSubscriptionOption::interceptVoice, Qt::Key_4, true},
    {UserSubscriptionOption::interceptDesktop, Qt::Key_5, true},
    {UserSubscriptionOption::interceptMediaFile, Qt::Key_6, true},
};

} // namespace

// Translates a table entry into a real key sequence. Off macOS, Cmd | Shift with E gives
// Ctrl+Shift+E, and Control | Shift with 1 gives Ctrl+Alt+Shift+1. Modifiers of 0 leave the bare
// key, as for F2.
QKeySequence AppMenuBar::shortcut(int modifiers, int key)
{
    // Qt keeps modifier flags in bits that key codes do not use, so the two can be combined in one
    // integer.
    int combined = key;
#ifdef Q_OS_MACOS
    // Qt's CTRL is the Command key there, META the Control key.
    if (modifiers & Cmd)
        combined |= Qt::CTRL;
    if (modifiers & Control)
        combined |= Qt::META;
    if (modifiers & Option)
        combined |= Qt::ALT;
    // The key marked delete on a Mac keyboard is Backspace to Qt. Only the key's bits are swapped
    // here, so modifiers already added stay in place.
    if (key == Qt::Key_Delete)
        combined = (combined & ~Qt::Key_Delete) | Qt::Key_Backspace;
#else
    // Command becomes Control. The Control of the tables would then clash
    // with it, and the Meta key belongs to the desktop, so a table's Control
    // becomes Control with Alt; Option is Alt.
    if (modifiers & Cmd)
        combined |= Qt::CTRL;
    // Control alone and Option with Cmd both come out as Ctrl+Alt here, and Control with Cmd adds
    // nothing more: Control | Cmd with O is Ctrl+Alt+O. Two table entries for the same key must
    // therefore differ in more than that, or they collide outside macOS.
    if (modifiers & Control)
        combined |= Qt::CTRL | Qt::ALT;
    if (modifiers & Option)
        combined |= Qt::ALT;
#endif
    if (modifiers & Shift)
        combined |= Qt::SHIFT;
    return QKeySequence(combined);
}

// Commands and state are kept by reference, here and in the items' closures, so both must outlive
// the bar's use of them. The build methods must run before refresh(), which dereferences the menus
// they create.
AppMenuBar::AppMenuBar(AppMenuCommands &commands, SavedServersMenuState &state, QWidget *parent)
    : QMenuBar(parent), m_commands(commands), m_state(state)
{
    setAccessibleName(qtTrId("app.menuBar.accessibilityLabel"));
    buildApplicationMenu();
    buildSavedServersMenu();
    buildUserMenu();
    buildShortcutsMenu();
    // The menus and items are created without titles, so this first pass is what gives them their
    // text, visibility and enablement.
    refresh();
    connect(&m_state, &SavedServersMenuState::changed, this, &AppMenuBar::refresh);
}

// Creates an action and its record in m_items. The text, visibility and enablement are not applied
// here but by the next refresh(), so an item added after construction needs one. The record is
// appended last, and buildUserMenu() relies on that to reach it through m_items.last().
QAction *AppMenuBar::addItem(QMenu *menu, const QString &commandName, std::function<QString()> title,
                             QKeySequence shortcut, std::function<bool()> visible, std::function<bool()> enabled,
                             std::function<void()> trigger)
{
    auto *action = new QAction(menu);
    // The name is the key for action() and commandNames(), and copyItem() carries it over to the
    // mirrored item.
    action->setObjectName(commandName);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // Every window of the program carries a bar with this item, so the
        // window's context serves them all, while a dialog (which has none)
        // keeps its keys to itself.
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(action, &QAction::triggered, this, [trigger = std::move(trigger)] { trigger(); });
    menu->addAction(action);
    // The last, empty closure is the check mark's; refresh() leaves the mark alone while it is
    // empty.
    m_items.append({action, std::move(title), std::move(visible), std::move(enabled), {}});
    return action;
}

void AppMenuBar::addSeparator(QMenu *menu, std::function<bool()> visible)
{
    // A separator gets a record too, so it disappears together with the group it divides. Without
    // a title closure its text is left alone, and without an enablement closure it counts as
    // enabled whenever it is visible.
    QAction *separator = menu->addSeparator();
    m_items.append({separator, {}, std::move(visible), {}, {}});
}

void AppMenuBar::buildApplicationMenu()
{
    m_applicationMenu = addMenu(QString());
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    const auto always = [] { return true; };
    QAction *preferences = addItem(m_applicationMenu, QStringLiteral("openPreferences"), fixed(QT_TRID_NOOP("preferences.menu.title")),
                                   shortcut(Cmd, Qt::Key_Comma), always, always,
                                   [this] { m_commands.openPreferences(); });
    // On macOS Qt uses the role to move the item into the system's application menu, whatever menu
    // it was added to.
    preferences->setMenuRole(QAction::PreferencesRole);
    addSeparator(m_applicationMenu, always);
    // Close and Quit use Qt's standard keys for the platform and so bypass shortcut(). A platform
    // may assign no key to one of them; addItem() then sets no shortcut.
    addItem(m_applicationMenu, QStringLiteral("closeKeyWindow"), fixed(QT_TRID_NOOP("app.menu.closeWindow")),
            QKeySequence(QKeySequence::Close), always, always, [this] { m_commands.closeKeyWindow(); });
    QAction *quit = addItem(m_applicationMenu, QStringLiteral("quit"), fixed(QT_TRID_NOOP("app.menu.quit")),
                            QKeySequence(QKeySequence::Quit), always, always, [this] { m_commands.quit(); });
    quit->setMenuRole(QAction::QuitRole);
}

void AppMenuBar::buildSavedServersMenu()
{
    m_savedServersMenu = addMenu(QString());
    m_savedServersMenu->setObjectName(QStringLiteral("savedServersMenu"));
    QMenu *menu = m_savedServersMenu;
    // Capturing these references by reference binds the closures to the objects themselves, not to
    // the local names, so they remain valid after this method returns.
    AppMenuCommands &c = m_commands;
    SavedServersMenuState &s = m_state;
    // This menu holds two item sets with opposite visibility, one for each mode. Keys may be
    // reused across the sets, since refresh() disables whatever it hides.
    const auto list = [&s] { return s.mode() == SavedServersMenuState::Mode::savedServers; };
    const auto connected = [&s] { return s.mode() == SavedServersMenuState::Mode::connectedServer; };
    const auto always = [] { return true; };
    // This and inChannel need no mode test of their own in this menu: refresh() consults the
    // enablement closure only for a visible item, and visibility already depends on the mode.
    const auto hasSelection = [&s] { return s.hasSelection(); };
    const auto admin = [&s, connected] { return connected() && s.isAdministrator(); };
    const auto inChannel = [&s] { return s.isInChannel(); };

    // The list's item set.
    addItem(menu, QStringLiteral("addSavedServer"), fixed(QT_TRID_NOOP("savedServers.menu.new")), shortcut(Cmd, Qt::Key_N), list,
            always, [&c] { c.addSavedServer(); });
    // F2 also belongs to the disconnect item below. The two are visible in different modes, so at
    // most one of them is enabled and the key is never ambiguous.
    addItem(menu, QStringLiteral("connectSelectedSavedServer"), fixed(QT_TRID_NOOP("savedServers.menu.connect")),
            shortcut(0, Qt::Key_F2), list, hasSelection, [&c] { c.connectSelectedSavedServer(); });
    addItem(menu, QStringLiteral("importTeamTalkServers"), fixed(QT_TRID_NOOP("savedServers.menu.import")), {}, list, always,
            [&c] { c.importTeamTalkServers(); });
    addItem(menu, QStringLiteral("exportSelectedSavedServerTTFile"), fixed(QT_TRID_NOOP("savedServers.menu.exportTT")), {}, list,
            hasSelection, [&c] { c.exportSelectedSavedServerTTFile(); });
    addSeparator(menu, list);
    addItem(menu, QStringLiteral("editSelectedSavedServer"), fixed(QT_TRID_NOOP("savedServers.menu.edit")), shortcut(Cmd, Qt::Key_E),
            list, hasSelection, [&c] { c.editSelectedSavedServer(); });
    addItem(menu, QStringLiteral("deleteSelectedSavedServer"), fixed(QT_TRID_NOOP("savedServers.menu.delete")),
            shortcut(0, Qt::Key_Delete), list, hasSelection, [&c] { c.deleteSelectedSavedServer(); });

    // The connected item set.
    addItem(menu, QStringLiteral("changeNickname"), fixed(QT_TRID_NOOP("connectedServer.identity.nickname.menu")),
            shortcut(0, Qt::Key_F5), connected, [&s] { return !s.isNicknameLocked(); },
            [&c] { c.changeNickname(); });
    addItem(menu, QStringLiteral("changeStatus"), fixed(QT_TRID_NOOP("connectedServer.identity.status.menu")),
            shortcut(0, Qt::Key_F6), connected, [&s] { return !s.isStatusLocked(); }, [&c] { c.changeStatus(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("openMessages"), fixed(QT_TRID_NOOP("privateMessages.menu.open")), shortcut(Cmd | Shift, Qt::Key_E),
            connected, always, [&c] { c.openMessages(); });
    addItem(menu, QStringLiteral("openChannelFiles"), fixed(QT_TRID_NOOP("files.menu.open")), shortcut(Cmd | Shift, Qt::Key_F),
            connected, inChannel, [&c] { c.openChannelFiles(); });
    addItem(menu, QStringLiteral("uploadFile"), fixed(QT_TRID_NOOP("files.menu.upload")), shortcut(Shift, Qt::Key_F5), connected,
            inChannel, [&c] { c.uploadFile(); });
    addSeparator(menu, connected);
    // A channel can be created with either a selected channel or a joined one, whereas editing and
    // deleting need a selection.
    addItem(menu, QStringLiteral("createChannel"), fixed(QT_TRID_NOOP("connectedServer.menu.createChannel")),
            shortcut(0, Qt::Key_F7), connected, [&s] { return s.hasSelectedChannel() || s.isInChannel(); },
            [&c] { c.createChannel(); });
    addItem(menu, QStringLiteral("updateChannel"), fixed(QT_TRID_NOOP("connectedServer.menu.editChannel")),
            shortcut(Shift, Qt::Key_F7), connected, [&s] { return s.hasSelectedChannel(); },
            [&c] { c.updateChannel(); });
    addItem(menu, QStringLiteral("deleteChannel"), fixed(QT_TRID_NOOP("connectedServer.menu.deleteChannel")),
            shortcut(0, Qt::Key_F8), connected, [&s] { return s.hasSelectedChannel(); },
            [&c] { c.deleteChannel(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("openUserAccounts"), fixed(QT_TRID_NOOP("accounts.menu.open")), shortcut(Cmd | Shift, Qt::Key_U),
            connected, admin, [&c] { c.openUserAccounts(); });
    addItem(menu, QStringLiteral("openBannedUsers"), fixed(QT_TRID_NOOP("bans.menu.open")), shortcut(Cmd | Shift, Qt::Key_B),
            connected, admin, [&c] { c.openBannedUsers(); });
    addItem(menu, QStringLiteral("openServerProperties"), fixed(QT_TRID_NOOP("serverProperties.menu.open")),
            shortcut(Cmd | Shift, Qt::Key_P), connected, admin, [&c] { c.openServerProperties(); });
    addItem(menu, QStringLiteral("saveServerConfig"), fixed(QT_TRID_NOOP("serverConfig.menu.save")), {}, connected, admin,
            [&c] { c.saveServerConfig(); });
    addItem(menu, QStringLiteral("openStats"), fixed(QT_TRID_NOOP("stats.menu.open")), shortcut(Cmd | Shift, Qt::Key_I), connected,
            connected, [&c] { c.openStats(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("broadcastMessage"), fixed(QT_TRID_NOOP("broadcast.menu.send")), shortcut(Cmd, Qt::Key_B),
            connected, [&s, connected] { return connected() && s.canSendBroadcast(); },
            [&c] { c.broadcastMessage(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("copyServerLink"), fixed(QT_TRID_NOOP("connectedServer.serverLink.copy")),
            shortcut(Cmd | Shift, Qt::Key_L), connected, always, [&c] { c.copyServerLink(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("disconnect"), fixed(QT_TRID_NOOP("connectedServer.menu.disconnect")), shortcut(0, Qt::Key_F2),
            connected, always, [&c, connected] {
                // Only a connected session is ended; in the list's mode this does nothing.
                if (connected())
                    c.disconnectFromServer();
            });
}

void AppMenuBar::buildUserMenu()
{
    m_userMenu = addMenu(QString());
    m_userMenu->setObjectName(QStringLiteral("userMenu"));
    QMenu *menu = m_userMenu;
    AppMenuCommands &c = m_commands;
    SavedServersMenuState &s = m_state;
    const auto connected = [&s] { return s.mode() == SavedServersMenuState::Mode::connectedServer; };
    // The menu is absent in the list's mode, so its items and their shortcuts are off there.
    const auto when = [connected](std::function<bool()> predicate) {
        // The mode is tested first, so the predicate is not asked at all outside the connected
        // mode. It is copied into the closure, because the parameter is gone once this helper
        // returns.
        return [connected, predicate] { return connected() && predicate(); };
    };
    const auto single = [&s] { return s.hasSingleSelectedUser(); };
    const auto singleOther = [&s] { return s.hasSingleSelectedOtherUser(); };
    const auto singleOtherAdmin = [&s] { return s.hasSingleSelectedOtherUser() && s.isAdministrator(); };

    addItem(menu, QStringLiteral("openSelectedUserInfo"), fixed(QT_TRID_NOOP("user.menu.info")), shortcut(Cmd, Qt::Key_I), connected,
            when(single), [&c] { c.openSelectedUserInfo(); });
    // The title is computed at each refresh and names what the next choice will do: a muted user
    // gets the unmute text. The command itself stays a plain toggle.
    addItem(menu, QStringLiteral("toggleMuteSelectedUser"),
            [&s] { return text(s.isSelectedUserMuted() ? QT_TRID_NOOP("user.menu.unmute") : QT_TRID_NOOP("user.menu.mute")); },
            shortcut(Cmd | Shift, Qt::Key_M), connected, when(singleOther), [&c] { c.toggleMuteSelectedUser(); });
    addItem(menu, QStringLiteral("adjustSelectedUserVolume"), fixed(QT_TRID_NOOP("user.menu.volume")), shortcut(Cmd, Qt::Key_U),
            connected, when(single), [&c] { c.adjustSelectedUserVolume(); });
    addItem(menu, QStringLiteral("toggleChannelOperator"),
            [&s] {
                return text(s.isSelectedUserChannelOperator() ? QT_TRID_NOOP("user.menu.revokeOperator") : QT_TRID_NOOP("user.menu.makeOperator"));
            },
            shortcut(Control | Cmd, Qt::Key_O), connected, when(singleOther), [&c] { c.toggleChannelOperator(); });
    addSeparator(menu, connected);
    addItem(menu, QStringLiteral("kickSelectedUser"), fixed(QT_TRID_NOOP("user.menu.kick")), shortcut(Cmd, Qt::Key_K), connected,
            when(singleOther), [&c] { c.kickSelectedUser(); });
    addItem(menu, QStringLiteral("kickSelectedUserFromServer"), fixed(QT_TRID_NOOP("user.menu.kickServer")),
            shortcut(Cmd | Shift, Qt::Key_K), connected, when(singleOtherAdmin),
            [&c] { c.kickSelectedUserFromServer(); });
    addItem(menu, QStringLiteral("kickBanSelectedUser"), fixed(QT_TRID_NOOP("user.menu.kickBan")), {}, connected,
            when(singleOtherAdmin), [&c] { c.kickBanSelectedUser(); });
    addItem(menu, QStringLiteral("moveSelectedUser"), fixed(QT_TRID_NOOP("user.menu.move")), shortcut(Option | Cmd, Qt::Key_X),
            connected, when(singleOther), [&c] { c.moveSelectedUser(); });
    addSeparator(menu, connected);

    m_subscriptionsMenu = menu->addMenu(QString());
    m_subscriptionsMenu->setObjectName(QStringLiteral("subscriptionsMenu"));
    const auto hasUsers = when([&s] { return s.hasSelectedUsers(); });
    // The submenu's entry in the user menu is an action Qt creates, so it does not pass through
    // addItem(). Registering it by hand lets refresh() set its title, visibility and enablement
    // like those of the other items.
    m_items.append({m_subscriptionsMenu->menuAction(), fixed(QT_TRID_NOOP("user.menu.subscriptions")), connected, hasUsers, {}});
    // Ensures a single separator: the first intercept entry finds the flag false, adds the line
    // and sets it; the later ones skip it.
    bool interceptGroup = false;
    for (const SubscriptionItem &item : subscriptionItems) {
        if (item.intercept && !interceptGroup) {
            addSeparator(m_subscriptionsMenu, connected);
            interceptGroup = true;
        }
        const UserSubscriptionOption option = item.option;
        // The closure below keeps its own copy of these bytes. fixed() would not do here, since it
        // stores only a pointer and this key is computed at run time.
        const QByteArray key = localizationKey(option).toUtf8();
        // The trigger is left empty because the real handler is connected below, where it also has
        // to put the check mark back.
        QAction *action = addItem(
            m_subscriptionsMenu, QStringLiteral("subscription.") + rawValue(option),
            [key] { return qtTrId(key.constData()).replace(QLatin1Char('&'), QStringLiteral("&&")); },
            shortcut(item.intercept ? Control | Shift : Control, item.key), connected, hasUsers, [] {});
        action->setCheckable(true);
        // This depends on addItem() having just appended the record; another addItem() or
        // addSeparator() in between would attach the check mark to the wrong item.
        m_items.last().checked = [&s, option] { return s.isSubscriptionChecked(option); };
        // Choosing an item asks for the opposite of the shown mark; the mark
        // itself follows the menu state, not the click.
        connect(action, &QAction::triggered, this, [this, &c, &s, option] {
            // Qt flips a checkable action's mark before it emits triggered. Say the state has the
            // option on: the click turns the mark off, shown is read as true, refresh() turns the
            // mark on again and the command asks for false. The mark goes off only when the state
            // reports the option as off.
            const bool shown = s.isSubscriptionChecked(option);
            refresh();
            c.setSelectedUsersSubscription(option, !shown);
        });
    }
}

void AppMenuBar::buildShortcutsMenu()
{
    m_shortcutsMenu = addMenu(QString());
    m_shortcutsMenu->setObjectName(QStringLiteral("shortcutsMenu"));
    QMenu *menu = m_shortcutsMenu;
    AppMenuCommands &c = m_commands;
    SavedServersMenuState &s = m_state;
    const auto always = [] { return true; };
    const auto connected = [&s] { return s.mode() == SavedServersMenuState::Mode::connectedServer; };
    // Items in this menu stay visible in both modes and are merely disabled, so their enablement
    // closures must test the mode themselves, unlike those of the saved-servers menu.
    const auto inChannel = [&s, connected] { return connected() && s.isInChannel(); };

    // Cmd with a digit moves the focus, while the subscription items use Control with the same
    // digits. Off macOS these are Ctrl+1 and Ctrl+Alt+1, so they do not collide.
    addItem(menu, QStringLiteral("focusPrimaryArea"), fixed(QT_TRID_NOOP("shortcuts.focus.primary")), shortcut(Cmd, Qt::Key_1),
            always, always, [&c] { c.focusPrimaryArea(); });
    addItem(menu, QStringLiteral("focusSecondaryArea"), fixed(QT_TRID_NOOP("shortcuts.focus.secondary")), shortcut(Cmd, Qt::Key_2),
            always, connected, [&c] { c.focusSecondaryArea(); });
    addItem(menu, QStringLiteral("focusMessageArea"), fixed(QT_TRID_NOOP("shortcuts.focus.message")), shortcut(Cmd, Qt::Key_3),
            always, inChannel, [&c] { c.focusMessageArea(); });
    addItem(menu, QStringLiteral("focusHistoryArea"), fixed(QT_TRID_NOOP("shortcuts.focus.history")), shortcut(Cmd, Qt::Key_4),
            always, connected, [&c] { c.focusHistoryArea(); });
    addSeparator(menu, always);
    addItem(menu, QStringLiteral("joinSelectedChannel"), fixed(QT_TRID_NOOP("connectedServer.menu.join")), shortcut(Cmd, Qt::Key_J),
            always, [&s, connected] { return connected() && s.hasSelectedChannel(); },
            [&c] { c.joinSelectedChannel(); });
    addItem(menu, QStringLiteral("leaveCurrentChannel"), fixed(QT_TRID_NOOP("connectedServer.menu.leave")),
            shortcut(Cmd, Qt::Key_L), always, inChannel, [&c] { c.leaveCurrentChannel(); });
    // Runs the same command as openMessages but carries a name of its own, because action() looks
    // items up by name. Its key is also that of editSelectedSavedServer; that item is enabled only
    // in the list's mode and this one only when connected, so they never compete.
    addItem(menu, QStringLiteral("openMessagesShortcut"), fixed(QT_TRID_NOOP("shortcuts.messages")), shortcut(Cmd, Qt::Key_E),
            always, inChannel, [&c] { c.openMessages(); });
    addItem(menu, QStringLiteral("toggleMicrophone"), fixed(QT_TRID_NOOP("shortcuts.microphone")), shortcut(Cmd | Shift, Qt::Key_A),
            always, inChannel, [&c] { c.toggleMicrophone(); });
    addItem(menu, QStringLiteral("toggleMasterMute"),
            [&s] { return text(s.isMasterMuted() ? QT_TRID_NOOP("shortcuts.masterUnmute") : QT_TRID_NOOP("shortcuts.masterMute")); },
            shortcut(Cmd, Qt::Key_M), always, connected, [&c] { c.toggleMasterMute(); });
    // An active recording keeps the item enabled even outside a channel, so that it can still be
    // stopped; starting one needs a channel.
    addItem(menu, QStringLiteral("toggleRecording"),
            [&s] { return text(s.isRecordingActive() ? QT_TRID_NOOP("shortcuts.recording.stop") : QT_TRID_NOOP("shortcuts.recording.start")); },
            shortcut(Cmd, Qt::Key_R), always,
            [&s, connected] { return connected() && (s.isRecordingActive() || s.isInChannel()); },
            [&c] { c.toggleRecording(); });
    addItem(menu, QStringLiteral("toggleHearMyself"), fixed(QT_TRID_NOOP("shortcuts.hearMyself")),
            shortcut(Cmd | Shift, Qt::Key_H), always, inChannel, [&c] { c.toggleHearMyself(); });
    addItem(menu, QStringLiteral("announceAudioState"), fixed(QT_TRID_NOOP("shortcuts.announceAudio")), shortcut(0, Qt::Key_F9),
            always, connected, [&c] { c.announceAudioState(); });
    addSeparator(menu, always);
    addItem(menu, QStringLiteral("exportChat"), fixed(QT_TRID_NOOP("shortcuts.exportChat")), shortcut(Cmd | Shift, Qt::Key_S),
            always, inChannel, [&c] { c.exportChat(); });
}

// The first match wins, so command names must be unique. Hidden and disabled items are found as
// well.
QAction *AppMenuBar::action(const QString &commandName) const
{
    for (const Item &item : m_items) {
        if (item.action->objectName() == commandName)
            return item.action;
    }
    return nullptr;
}

QStringList AppMenuBar::commandNames() const
{
    QStringList names;
    for (const Item &item : m_items) {
        // Leaves out separators and the subscriptions entry, which opens a submenu and runs no
        // command.
        if (!item.action->isSeparator() && !item.action->menu() && !item.action->objectName().isEmpty())
            names.append(item.action->objectName());
    }
    return names;
}

// Sequences used in both modes appear more than once: F2 is listed for connecting and again for
// disconnecting.
QList<QKeySequence> AppMenuBar::shortcuts() const
{
    QList<QKeySequence> all;
    for (const Item &item : m_items) {
        if (!item.action->shortcut().isEmpty())
            all.append(item.action->shortcut());
    }
    return all;
}

QStringList AppMenuBar::withMnemonics(const QStringList &titles)
{
    // Letters are handed out in list order and compared in lower case, since Alt with a letter
    // ignores case. After "Server" takes S, "Shortcuts" finds its only word start taken, falls to
    // the second pass and becomes "S&hortcuts".
    QSet<QChar> taken;
    QStringList marked;
    for (const QString &title : titles) {
        // Stays -1 when each letter and digit of the title is taken or it has none; the title is
        // then returned without a mark.
        qsizetype chosen = -1;
        // Word starts first, then any letter or digit.
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            for (qsizetype i = 0; i < title.size(); ++i) {
                const QChar c = title.at(i);
                // Any character that is neither letter nor digit ends a word, so in "R&D" both R
                // and D are word starts.
                const bool wordStart = i == 0 || !title.at(i - 1).isLetterOrNumber();
                if (c.isLetterOrNumber() && (pass == 1 || wordStart) && !taken.contains(c.toLower())) {
                    chosen = i;
                    break;
                }
            }
        }
        QString result;
        // Adds the mark before the chosen character and doubles the text's own ampersands in the
        // same pass: "R&D tools" with R chosen becomes "&R&&D tools". The chosen character is a
        // letter or digit, so the two insertions never meet on one character.
        for (qsizetype i = 0; i < title.size(); ++i) {
            if (i == chosen)
                result += QLatin1Char('&');
            result += title.at(i);
            if (title.at(i) == QLatin1Char('&'))
                result += QLatin1Char('&');
        }
        if (chosen >= 0)
            taken.insert(title.at(chosen).toLower());
        marked.append(result);
    }
    return marked;
}

// The bar is a child of the given window and is deleted with it; with a null window the caller
// owns it. The caller also has to put it into the window's layout.
QMenuBar *AppMenuBar::makeMenuBar(QWidget *window)
{
    // Items of its own, not this bar's: Qt gives one accessible item per
    // action, owned by the first menu that showed it, so a shared action
    // would place the item of another window's menu in this one, and the
    // screen reader loses its way (Orca stopped answering).
    auto *bar = new QMenuBar(window);
    bar->setAccessibleName(accessibleName());
    // QMenuBar::addMenu() does not take ownership of a menu, so each copy gets the bar as its
    // parent. The subscriptions menu is not listed because copyMenu() reaches it by recursion
    // through the user menu.
    for (QMenu *menu : {m_applicationMenu, m_savedServersMenu, m_userMenu, m_shortcutsMenu})
        bar->addMenu(copyMenu(menu, bar));
    return bar;
}

// The structure is copied once, hidden items included. That is enough because the original's items
// are switched on and off, not added or removed, after construction; follow() then carries the
// changes of each entry.
QMenu *AppMenuBar::copyMenu(QMenu *source, QWidget *parent)
{
    auto *copy = new QMenu(parent);
    copy->setObjectName(source->objectName());
    for (QAction *action : source->actions()) {
        if (QMenu *submenu = action->menu())
            copy->addMenu(copyMenu(submenu, copy));
        else
            copy->addAction(copyItem(action, copy));
    }
    // The copy's own entry in its bar or menu follows the original's.
    follow(source->menuAction(), copy->menuAction());
    // The title arrives through follow() on the menu's action, so the name can be set only after
    // that call, and again whenever that action changes.
    nameMenu(copy);
    connect(copy->menuAction(), &QAction::changed, copy, [copy] { nameMenu(copy); });
    return copy;
}

QAction *AppMenuBar::copyItem(QAction *original, QMenu *menu)
{
    auto *copy = new QAction(menu);
    copy->setObjectName(original->objectName());
    copy->setSeparator(original->isSeparator());
    // Must come before follow(), which copies the check mark only to a checkable action.
    copy->setCheckable(original->isCheckable());
    // The window context keeps each copy's shortcut to its own window.
    copy->setShortcut(original->shortcut());
    copy->setShortcutContext(original->shortcutContext());
    follow(original, copy);
    QPointer<QAction> guard(original);
    // With the original as context, the connection ends when either action is destroyed. The copy
    // never calls a command itself, so the original's handlers remain the single route to the
    // commands.
    connect(copy, &QAction::triggered, original, [guard] {
        // The original decides, as if chosen in the main window's bar; its
        // check mark then comes back to the copy.
        if (guard)
            guard->trigger();
    });
    return copy;
}

// One-way mirror from original to copy, used both for items and for the entries of menus. The copy
// is the context of the connections, so the raw pointer in the closure is not used after the copy
// is gone.
void AppMenuBar::follow(QAction *original, QAction *copy)
{
    QPointer<QAction> source(original);
    const auto update = [source, copy] {
        if (!source)
            return;
        if (copy->text() != source->text())
            copy->setText(source->text());
        if (copy->isVisible() != source->isVisible())
            copy->setVisible(source->isVisible());
        if (copy->isEnabled() != source->isEnabled())
            copy->setEnabled(source->isEnabled());
        if (copy->isCheckable() && copy->isChecked() != source->isChecked())
            copy->setChecked(source->isChecked());
    };
    // Brings the copy level at once; the signals only report later changes. One change may arrive
    // through both signals, and the second run then finds nothing left to write.
    update();
    connect(original, &QAction::changed, copy, update);
    connect(original, &QAction::toggled, copy, update);
}

void AppMenuBar::refresh()
{
    const bool connected = m_state.mode() == SavedServersMenuState::Mode::connectedServer;
    const auto setTitle = [](QMenu *menu, const QString &title) {
        if (menu->title() != title)
            menu->setTitle(title);
        nameMenu(menu);
    };
    // These are raw translations, since withMnemonics() doubles the ampersands. The user menu's
    // title takes part even while that menu is hidden, so the other menus' Alt letters do not
    // shift when the mode changes. The list's order also fixes the indexes used below.
    const QStringList titles = withMnemonics({qtTrId("app.name"), qtTrId("savedServers.menu.title"),
                                              qtTrId("user.menu.title"), qtTrId("shortcuts.menu.title")});
    setTitle(m_applicationMenu, titles.at(0));
    setTitle(m_savedServersMenu, titles.at(1));
    setTitle(m_userMenu, titles.at(2));
    setTitle(m_shortcutsMenu, titles.at(3));
    // The four top-level menus have no record in m_items, so the one that comes and goes with the
    // mode is switched here.
    m_userMenu->menuAction()->setVisible(connected);

    for (const Item &item : m_items) {
        if (item.title) {
            const QString title = item.title();
            if (item.action->text() != title)
                item.action->setText(title);
            if (QMenu *submenu = item.action->menu(); submenu && submenu->title() != title) {
                submenu->setTitle(title);
                nameMenu(submenu);
            }
        }
        // A missing closure counts as true. In the list's mode, disconnect has visible false, so
        // it ends up disabled although its own enablement closure returns true, and F2 is left to
        // the connect item.
        const bool visible = item.visible ? item.visible() : true;
        // A hidden item is disabled too, so its shortcut cannot reach a command of the other mode.
        const bool enabled = visible && (item.enabled ? item.enabled() : true);
        if (item.action->isVisible() != visible)
            item.action->setVisible(visible);
        if (item.action->isEnabled() != enabled)
            item.action->setEnabled(enabled);
        // Only the subscription items have this closure. setChecked() emits toggled but not
        // triggered, so updating a mark here updates the copies without sending a command.
        if (item.checked) {
            const bool checked = item.checked();
            if (item.action->isChecked() != checked)
                item.action->setChecked(checked);
        }
    }
}
