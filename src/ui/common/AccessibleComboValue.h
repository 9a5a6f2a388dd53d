#pragma once

class QComboBox;

// Lets the screen reader say a combo box's label and value.
//
// On Linux, Qt gives a combo box its current text as accessible name and
// takes its label only from a label whose buddy it is, and Orca speaks no
// value for it (Qt 6.4 offers no selection of the closed list): "Move Pat to
// combo box.", never where to. Nor is a change of the value heard while the
// combo box has the focus: Qt passes it on as a change of name, which Orca
// ignores for combo boxes.
//
// Installed once for the application, every combo box that takes the focus
// gets its current text as accessible description (read after the label and
// role: "Move Pat to combo box. Lobby."), a label for its accessible name when
// no label names it (a hidden label, since only a label relation reaches the
// screen reader), and from then on, a change of its value while it has the
// focus and its list is closed is presented anew.
class AccessibleComboValue
{
public:
    // Needs the application object; a second call does nothing.
    static void install();
    // What install() does for a combo box when it takes the focus.
    static void follow(QComboBox *comboBox);
};
