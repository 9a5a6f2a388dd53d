#pragma once

#include <QObject>

class QWidget;

// Enables and disables a control without taking the keyboard focus off it.
// Qt moves the focus to the next control when the focused one is disabled, so
// a message field disabled under the user (kicked from the channel while
// typing) would send the keys, and the screen reader, to whatever comes next.
// Here a control that has the focus when it is disabled keeps it and only acts
// disabled: a line edit turns read-only (its text can still be read), and no
// Return, Enter, Space or click reaches it. It is disabled for real once the
// focus goes to another control of its window.
class FocusKeepingEnabler : public QObject
{
    Q_OBJECT
public:
    static void setEnabled(QWidget *control, bool enabled);
    // Enabled, and not only kept for the focus.
    static bool isEnabled(const QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusKeepingEnabler(QWidget *control);
    static FocusKeepingEnabler *of(const QWidget *control);
    void keep();
    void release(bool enabled);

    QWidget *m_control;
    bool m_kept = false;
    bool m_wasReadOnly = false;
};
