#pragma once

class QDialog;
class QWidget;

// Gives the keyboard back to the window a dialog was opened from once the
// dialog closes. Some window managers give no window the focus when a
// transient dialog goes away, which leaves the keyboard dead and the screen
// reader silent until the user clicks somewhere.
class DialogFocus
{
public:
    // Call before showing the dialog. The opener is the given widget's window,
    // else the dialog's parent's window, else the window active now. Once the
    // dialog has closed, and unless another dialog or window has taken over
    // meanwhile, that window is activated again with the control that had the
    // focus. Nothing happens once the opener is gone, nor when the program was
    // not the active one as the dialog closed.
    static void returnToOpener(QDialog *dialog, QWidget *opener = nullptr);
};
