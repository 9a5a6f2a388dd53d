#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

class QKeyEvent;
class QMenu;
class QWidget;

// The keys that belong to the program as a whole, watched on the application
// so that every window follows the same rules:
// - In a window that carries the menu bar, a menu command's Ctrl, Alt or
//   function-key shortcut wins over a text field's own binding of that key
//   (on X11 Ctrl+U would erase the line, Ctrl+K cut it, Ctrl+E move the
//   caret), and while the command is disabled its key does nothing rather
//   than edit the text (nor does any other Ctrl+Alt key in a text field).
//   A dialog has no menu bar and keeps every key but the one that closes the
//   window in front (Ctrl+W), which closes the dialog as Escape does.
// - Neither Escape nor Ctrl+W closes a secondary window or a dialog that
//   holds text the user typed and has not sent or saved (TypedText): the
//   window stays and typedTextKept says why.
// - Keys that edit text (Delete, Backspace, characters, arrows) stay with a
//   focused text field, even a read-only one, when a command shares them.
// - Shift+F10 and the Menu key open the focused control's context menu; the
//   X11 platform turns only the Menu key into one, and other platforms
//   neither. A menu opened from the keyboard starts on its first item.
// - F10 opens the first menu of the active window's menu bar.
// - A menu of a bar reached with Left or Right names its item to the screen
//   reader again once Qt has handed the window's focus back (see
//   announceActiveItemLater).
// - A menu opened by Alt with its letter stays open when the press of that
//   Alt reaches it late: the screen reader's bridge holds each key press
//   until the screen reader lets it through, while the letter's shortcut
//   runs at once, and Qt closes an open menu on Alt. A press that never
//   comes (the screen reader kept it, or its window went away) is forgotten
//   when that menu closes or another window becomes active, so the next
//   menu still closes on the user's own Alt.
// Open menus and lists (popups) take their own keys first.
class AppKeyboard : public QObject
{
    Q_OBJECT
public:
    explicit AppKeyboard(QObject *parent = nullptr);

    // The shortcuts of the menu commands, and of the one that closes the
    // window in front, which closes a dialog too.
    void setCommandShortcuts(const QList<QKeySequence> &shortcuts, const QKeySequence &closeWindow = {});

    // Text fields: line edits, text edits, spin boxes, editable combo boxes.
    static bool isTextField(const QWidget *widget);
    // The window carries the application's menu bar.
    static bool hasMenuBar(const QWidget *window);

    // Escape closes the window: a secondary window or a dialog.
    static bool closesWithEscape(const QWidget *window);

signals:
    // Escape or Ctrl+W found typed text in the window and left it open.
    void typedTextKept(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool shortcutOverride(QKeyEvent *event);
    bool keyPress(QWidget *receiver, QKeyEvent *event);
    bool isCommandKey(const QKeyEvent *event) const;
    void forgetAltPressOnItsWay();
    static void openContextMenu(QWidget *focus, Qt::KeyboardModifiers modifiers);
    static void activateFirstItem(QMenu *menu);
    static void announceActiveItemLater(QMenu *menu);
    static bool openMenuBar(QWidget *window);

    // Shortcuts with Ctrl, Alt or a function key; and the others (Delete).
    QSet<QKeyCombination> m_commandKeys;
    QSet<QKeyCombination> m_plainKeys;
    QKeyCombination m_closeWindowKey;
    // The platform already made a context menu of the Menu key now coming.
    bool m_platformMenuKey = false;
    // Alt was pressed (its shortcut stage is over) and its key press has not
    // come yet; the menu that opened meanwhile.
    bool m_altPressOnItsWay = false;
    QPointer<QMenu> m_menuOpenedBeforeAlt;
};
