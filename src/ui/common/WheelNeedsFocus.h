#pragma once

class QWidget;

// A slider, combo box or spin box changes with the mouse wheel only while it
// has the keyboard focus; otherwise the turn goes on to what lies under it,
// so scrolling a pane past a control never changes a setting. Nor does the
// wheel give such a control the focus: Qt's wheel focus becomes strong focus
// (Tab or a click).
//
// Installed once for the application, it covers every window and dialog. A
// control built around an inner slider that takes no focus of its own counts
// as focused while the control around it has the focus.
class WheelNeedsFocus
{
public:
    // Needs the application object; a second call does nothing.
    static void install();
    // Whether the wheel may change the control now.
    static bool takesWheel(const QWidget *control);
    // A slider, combo box or spin box (a scroll bar is none: it always scrolls).
    static bool isValueControl(const QWidget *widget);
};
