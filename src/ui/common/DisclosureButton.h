#pragma once

#include <QToolButton>

// A button that shows or hides a group of controls below it, with an arrow
// pointing right while the group is collapsed and down while it is expanded.
// The screen reader finds a button named by its text whose state is
// expandable and expanded or collapsed (not a check box), and hears the new
// state each time it changes while the button has the focus.
class DisclosureButton : public QToolButton
{
    Q_OBJECT
public:
    explicit DisclosureButton(const QString &text, QWidget *parent = nullptr);

    bool isExpanded() const { return isChecked(); }
    void setExpanded(bool expanded) { setChecked(expanded); }

signals:
    void expandedChanged(bool expanded);
};
