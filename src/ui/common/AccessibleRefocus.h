#pragma once

class QWidget;

// Has the screen reader present the focused widget again, as it presents a
// widget that has just taken the focus: its name, role, state and value.
//
// Some changes of a focused control reach no screen reader through Qt's
// AT-SPI bridge (Qt 6.4): a change of expansion is not forwarded at all, and
// the value of a combo box travels only as a change of name, which Orca
// ignores for combo boxes. A focus notification for the element the screen
// reader is already on is ignored too, so the widget is given a new element
// (the old one is dropped) and the focus is announced on that.
class AccessibleRefocus
{
public:
    // Nothing happens unless the widget has the focus and accessibility is on.
    static void present(QWidget *widget);
};
