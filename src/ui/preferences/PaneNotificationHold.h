#pragma once

// Keeps what Qt tells the screen reader about a pane to itself while the pane
// is being built.
//
// A pane is built on no window and joins the preferences window only when it
// is first shown. Until then nothing of it is on the accessibility tree, yet
// every name, state and value its controls are given is sent to the screen
// reader, which works through each notification before it speaks the next
// key's focus: the Sounds pane alone sent well over a hundred. For as long as
// a hold lives, the notifications about widgets on no window are dropped;
// the screen reader reads the controls whole when the pane is shown. Those
// about widgets on a window, and all notifications once no hold is left, go
// on as before.
class PaneNotificationHold
{
public:
    PaneNotificationHold();
    ~PaneNotificationHold();
    PaneNotificationHold(const PaneNotificationHold &) = delete;
    PaneNotificationHold &operator=(const PaneNotificationHold &) = delete;
};
