#pragma once

#include "settings/TemporaryPreferences.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Runs the main thread's events until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline QString accessibleName(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QString();
}

// What the screen reader says a control is: its name, or for a picker (whose
// name on this platform is its current entry) the label it is labelled by.
inline QString spokenLabel(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    if (!interface)
        return {};
    if (interface->role() == QAccessible::ComboBox) {
        const auto labels = interface->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
    return interface->text(QAccessible::Name);
}

inline QAccessible::Role accessibleRole(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->role() : QAccessible::NoRole;
}

// The widgets Tab reaches after start, in order, among those inside scope
// that take focus by Tab and are not hidden.
inline QList<QWidget *> tabChain(QWidget *start, QWidget *scope, int count)
{
    QList<QWidget *> chain;
    for (QWidget *widget = start->nextInFocusChain(); widget && widget != start && chain.size() < count;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(scope) && scope->isAncestorOf(widget))
            chain.append(widget);
    }
    return chain;
}

// The real root store on a temporary settings file.
class PreferencesPaneTest : public testing::Test
{
protected:
    TemporaryPreferences m_preferences;
    QTemporaryDir &m_dir = m_preferences.directory;
    UserDefaults *const m_defaults = &m_preferences.defaults;
    SoundPlayer *const m_player = &m_preferences.player;
    AppPreferencesStore *const m_root = &m_preferences.root;
};
