#include "ui/common/FocusKeepingEnabler.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

FocusKeepingEnabler::FocusKeepingEnabler(QWidget *control) : QObject(control), m_control(control)
{
    setObjectName(QStringLiteral("qm_focusKeepingEnabler"));
    control->installEventFilter(this);
}

FocusKeepingEnabler *FocusKeepingEnabler::of(const QWidget *control)
{
    return control->findChild<FocusKeepingEnabler *>(QStringLiteral("qm_focusKeepingEnabler"),
                                                     Qt::FindDirectChildrenOnly);
}

void FocusKeepingEnabler::setEnabled(QWidget *control, bool enabled)
{
    if (!control)
        return;
    FocusKeepingEnabler *keeper = of(control);
    if (enabled) {
        if (keeper && keeper->m_kept)
            keeper->release(true);
        else
            control->setEnabled(true);
        return;
    }
    if (keeper && keeper->m_kept)
        return;
    // The window's focus widget, also while another window is active: Qt
    // would move that one too.
    const QWidget *window = control->window();
    if (control->isEnabled() && window && window->focusWidget() == control) {
        if (!keeper)
            keeper = new FocusKeepingEnabler(control);
        keeper->keep();
        return;
    }
    control->setEnabled(false);
}

bool FocusKeepingEnabler::isEnabled(const QWidget *control)
{
    if (!control || !control->isEnabled())
        return false;
    const FocusKeepingEnabler *keeper = of(control);
    return !keeper || !keeper->m_kept;
}

void FocusKeepingEnabler::keep()
{
    m_kept = true;
    if (auto *field = qobject_cast<QLineEdit *>(m_control)) {
        m_wasReadOnly = field->isReadOnly();
        field->setReadOnly(true);
    }
}

void FocusKeepingEnabler::release(bool enabled)
{
    m_kept = false;
    if (auto *field = qobject_cast<QLineEdit *>(m_control))
        field->setReadOnly(m_wasReadOnly);
    m_control->setEnabled(enabled);
}

bool FocusKeepingEnabler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control || !m_kept)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusOut:
    case QEvent::Hide: {
        // Another window, a menu or a pop-up taking the keys leaves the
        // control its window's focus widget; only a move within the window
        // ends the wait.
        const QWidget *window = m_control->window();
        if (event->type() == QEvent::Hide || !window || window->focusWidget() != m_control)
            release(false);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The keys that would send or press; the others still move the caret
        // or the focus.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select)
            return true;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
