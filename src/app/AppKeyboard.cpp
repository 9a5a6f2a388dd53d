#include "app/AppKeyboard.h"

#include "ui/common/SecondaryWindow.h"
#include "ui/common/TypedText.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace {

QKeyCombination combinationOf(const QKeyEvent *event)
{
    return QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key()));
}

bool isFunctionKey(Qt::Key key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

// The item a menu opened from the keyboard starts on.
QAction *firstChoosableItem(const QMenu *menu)
{
    for (QAction *item : menu->actions()) {
        if (item->isVisible() && item->isEnabled() && !item->isSeparator())
            return item;
    }
    return nullptr;
}

} // namespace

AppKeyboard::AppKeyboard(QObject *parent) : QObject(parent)
{
}

void AppKeyboard::setCommandShortcuts(const QList<QKeySequence> &shortcuts, const QKeySequence &closeWindow)
{
    m_closeWindowKey = closeWindow.isEmpty() ? QKeyCombination() : closeWindow[0];
    m_commandKeys.clear();
    m_plainKeys.clear();
    for (const QKeySequence &sequence : shortcuts) {
        if (sequence.isEmpty())
            continue;
        const QKeyCombination combination = sequence[0];
        const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
        if ((modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || isFunctionKey(combination.key()))
            m_commandKeys.insert(combination);
        else
            m_plainKeys.insert(combination);
    }
}

bool AppKeyboard::isTextField(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
        || qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

bool AppKeyboard::hasMenuBar(const QWidget *window)
{
    const auto *mainWindow = qobject_cast<const QMainWindow *>(window);
    return mainWindow && qobject_cast<QMenuBar *>(mainWindow->menuWidget());
}

bool AppKeyboard::closesWithEscape(const QWidget *window)
{
    return qobject_cast<const SecondaryWindow *>(window) || qobject_cast<const QDialog *>(window);
}

bool AppKeyboard::isCommandKey(const QKeyEvent *event) const
{
    return m_commandKeys.contains(combinationOf(event));
}

bool AppKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            m_altPressOnItsWay = true;
        return watched->isWidgetType() && shortcutOverride(static_cast<QKeyEvent *>(event));
    case QEvent::KeyPress:
        return watched->isWidgetType() && keyPress(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    case QEvent::KeyRelease:
        // Its press was not let through; none is on its way any more.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
            forgetAltPressOnItsWay();
        return false;
    case QEvent::Show:
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            if (m_altPressOnItsWay)
                m_menuOpenedBeforeAlt = menu;
            announceActiveItemLater(menu);
        }
        return false;
    case QEvent::Hide:
        // Its menu closed and the press has not come, though it comes ahead
        // of the keys that close a menu: the screen reader kept it.
        if (m_menuOpenedBeforeAlt && watched == m_menuOpenedBeforeAlt.data())
            forgetAltPressOnItsWay();
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // Another window is active (popups never are): a press still held
        // for the window left behind, or gone with it, is not the next
        // Alt of the window now in front.
        forgetAltPressOnItsWay();
        return false;
    case QEvent::ContextMenu:
        // The X11 platform makes the Menu key a context menu before it hands
        // on the key itself.
        if (event->spontaneous() && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard)
            m_platformMenuKey = true;
        return false;
    default:
        return false;
    }
}

bool AppKeyboard::shortcutOverride(QKeyEvent *event)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || QApplication::activePopupWidget() || !hasMenuBar(focus->window()))
        return false;
    if (isCommandKey(event)) {
        // Neither the control nor its parents claim the key: the shortcut goes first.
        event->ignore();
        return true;
    }
    const Qt::KeyboardModifiers held = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (held == Qt::NoModifier && m_plainKeys.contains(combinationOf(event)) && isTextField(focus)) {
        event->accept();
        return true;
    }
    return false;
}

bool AppKeyboard::keyPress(QWidget *receiver, QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt && std::exchange(m_altPressOnItsWay, false)) {
        // The Alt of Alt with a menu's letter, arriving after its menu opened.
        const QPointer<QMenu> opened = std::exchange(m_menuOpenedBeforeAlt, nullptr);
        if (opened && QApplication::activePopupWidget() == opened.data()) {
            event->accept();
            return true;
        }
    }
    if (QWidget *popup = QApplication::activePopupWidget()) {
        // An open menu or list; the platform's Menu key, if any, ends here,
        // at the menu it opened.
        if (event->key() == Qt::Key_Menu && std::exchange(m_platformMenuKey, false)) {
            if (auto *menu = qobject_cast<QMenu *>(popup))
                activateFirstItem(menu);
        }
        return false;
    }
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        focus = receiver;
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    // An Escape that reached the window itself is one no control took (a
    // field's completion, a cell being edited): the window would close on it.
    if (receiver->isWindow() && receiver == focus->window() && event->key() == Qt::Key_Escape
        && held == Qt::NoModifier && closesWithEscape(receiver) && TypedText::isHeldIn(receiver)) {
        event->accept();
        emit typedTextKept(receiver);
        return true;
    }
    // Once, where the key arrives, not again as it travels to the parents.
    if (receiver != focus)
        return false;
    const bool menuKey = event->key() == Qt::Key_Menu && held == Qt::NoModifier;
    if (menuKey || (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier)) {
        if (menuKey && std::exchange(m_platformMenuKey, false))
            return false;
        event->accept();
        if (focus->isEnabled())
            openContextMenu(focus, held);
        return true;
    }
    m_platformMenuKey = false;
    if (event->key() == Qt::Key_F10 && held == Qt::NoModifier)
        return openMenuBar(focus->window());
    if (auto *dialog = qobject_cast<QDialog *>(focus->window());
        dialog && m_closeWindowKey.key() != Qt::Key_unknown && combinationOf(event) == m_closeWindowKey) {
        // The window in front is a dialog: closing it is its Cancel, unless
        // it would take typed text with it.
        event->accept();
        if (TypedText::isHeldIn(dialog))
            emit typedTextKept(dialog);
        else
            dialog->close();
        return true;
    }
    // A command's shortcut would have run before the key came here: its
    // command is disabled, and the key does nothing. Every Ctrl+Alt key is a
    // command's here; with Shift the platform names the shifted symbol
    // (Ctrl+Alt+Shift+1 arrives as Ctrl+Alt+Shift+!), and a text field would
    // type it, so none reaches a text field.
    const bool controlAlt = (held & Qt::ControlModifier) && (held & Qt::AltModifier);
    if ((isCommandKey(event) || (controlAlt && isTextField(focus))) && hasMenuBar(focus->window())) {
        event->accept();
        return true;
    }
    return false;
}

void AppKeyboard::forgetAltPressOnItsWay()
{
    m_altPressOnItsWay = false;
    m_menuOpenedBeforeAlt = nullptr;
}

void AppKeyboard::openContextMenu(QWidget *focus, Qt::KeyboardModifiers modifiers)
{
    // Where the platform puts a keyboard menu; list views place it at their current row.
    const QPoint position = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, position, focus->mapToGlobal(position), modifiers);
    QApplication::sendEvent(focus, &menuEvent);
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        activateFirstItem(menu);
}

void AppKeyboard::activateFirstItem(QMenu *menu)
{
    // A menu opened from the keyboard starts on its first item, which the
    // screen reader says; with none chosen it says nothing at all.
    if (menu->activeAction())
        return;
    if (QAction *item = firstChoosableItem(menu))
        menu->setActiveAction(item);
}

void AppKeyboard::announceActiveItemLater(QMenu *menu)
{
    // Moving from one menu of a bar to the next (Left, Right), Qt opens the
    // next menu on its first item and then gives the window's focus back to
    // the control it had, which the screen reader speaks instead of the item.
    // Once that is over the item is named again as the focus.
    // A menu without an item to choose (every one disabled) is named itself.
    QPointer<QMenu> guard(menu);
    QTimer::singleShot(0, menu, [guard] {
        if (!guard || !guard->isVisible() || QApplication::activePopupWidget() != guard)
            return;
        QAccessibleEvent focus(guard.data(), QAccessible::Focus);
        if (QAction *item = guard->activeAction())
            focus.setChild(int(guard->actions().indexOf(item)));
        QAccessible::updateAccessibility(&focus);
    });
}

bool AppKeyboard::openMenuBar(QWidget *window)
{
    if (!hasMenuBar(window))
        return false;
    auto *bar = static_cast<QMenuBar *>(static_cast<QMainWindow *>(window)->menuWidget());
    for (QAction *entry : bar->actions()) {
        QMenu *menu = entry->menu();
        if (!menu || !entry->isVisible() || !entry->isEnabled())
            continue;
        bar->setActiveAction(entry);
        // On the first item, as Alt with the menu's letter does.
        if (QAction *item = firstChoosableItem(menu))
            menu->setActiveAction(item);
        return true;
    }
    return false;
}
