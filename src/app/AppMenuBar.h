#pragma once

#include <QKeySequence>
#include <QList>
#include <QMenuBar>
#include <functional>

class AppMenuCommands;
class SavedServersMenuState;

// The menu bar: an application menu with the preferences, the saved-servers
// menu (one item set per mode), the user menu (connected only) and the
// shortcuts menu. Every item calls one command; titles, enablement, check
// marks and which items exist follow the shared menu state at once.
//
// Items are kept and updated in place rather than rebuilt, so a menu the
// screen reader is reading never vanishes under it. An item that does not
// exist in the current mode is hidden and disabled, which also silences its
// shortcut. This bar sits on the main window; every other window gets a bar
// of its own that mirrors this one (makeMenuBar), so F10 and Alt with a
// menu's underlined letter reach the menus, and the shortcuts work, from any
// window that carries one (a dialog has none and keeps its keys).
class AppMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    // The modifiers as the menu tables write them; shortcut() maps them to
    // the platform (see the README's keyboard table).
    enum Modifier { Cmd = 0x1, Shift = 0x2, Option = 0x4, Control = 0x8 };
    static QKeySequence shortcut(int modifiers, int key);

    AppMenuBar(AppMenuCommands &commands, SavedServersMenuState &state, QWidget *parent = nullptr);

    // The item of a command, by the command's name ("addSavedServer",
    // "disconnect", "subscription.voice" ...); null for an unknown name.
    QAction *action(const QString &commandName) const;
    QStringList commandNames() const;
    // The shortcuts of every item, whether or not the item is there now.
    QList<QKeySequence> shortcuts() const;

    // A menu bar for another window: menus and items of its own (so the
    // screen reader finds them inside that window) that follow this bar's
    // titles, presence, enablement, check marks and shortcuts at once, and
    // choose this bar's item when chosen. The window takes it.
    QMenuBar *makeMenuBar(QWidget *window = nullptr);

    // Menu titles with an underlined letter for Alt: each title takes the
    // first letter of one of its words, else any letter, that no earlier
    // title took; an ampersand of the text itself stays a plain character.
    static QStringList withMnemonics(const QStringList &titles);

    QMenu *applicationMenu() const { return m_applicationMenu; }
    QMenu *savedServersMenu() const { return m_savedServersMenu; }
    QMenu *userMenu() const { return m_userMenu; }
    QMenu *subscriptionsMenu() const { return m_subscriptionsMenu; }
    QMenu *shortcutsMenu() const { return m_shortcutsMenu; }

    // Reads every title, state and check mark from the menu state again.
    void refresh();

private:
    struct Item
    {
        QAction *action = nullptr;
        std::function<QString()> title;
        std::function<bool()> visible;
        std::function<bool()> enabled;
        std::function<bool()> checked;
    };

    QAction *addItem(QMenu *menu, const QString &commandName, std::function<QString()> title, QKeySequence shortcut,
                     std::function<bool()> visible, std::function<bool()> enabled, std::function<void()> trigger);
    void addSeparator(QMenu *menu, std::function<bool()> visible);
    void buildApplicationMenu();
    void buildSavedServersMenu();
    void buildUserMenu();
    void buildShortcutsMenu();
    QMenu *copyMenu(QMenu *source, QWidget *parent);
    QAction *copyItem(QAction *original, QMenu *menu);
    static void follow(QAction *original, QAction *copy);

    AppMenuCommands &m_commands;
    SavedServersMenuState &m_state;
    QMenu *m_applicationMenu = nullptr;
    QMenu *m_savedServersMenu = nullptr;
    QMenu *m_userMenu = nullptr;
    QMenu *m_subscriptionsMenu = nullptr;
    QMenu *m_shortcutsMenu = nullptr;
    QList<Item> m_items;
};
