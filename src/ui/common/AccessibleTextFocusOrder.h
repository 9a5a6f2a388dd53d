#pragma once

// Lets the screen reader name a text field the keyboard enters.
//
// When a Qt text field takes the focus it moves its caret and selects its text
// before Qt announces the focus. Orca takes the caret notification for the
// move of the focus itself and speaks only the text at the caret ("blank" in
// an empty field), and the focus notification that follows, for the element it
// is already on, says nothing: the field's name and role are never heard. When
// a field gives the focus up it drops its selection first, and Orca says "text
// unselected" about the field the user is leaving.
//
// Installed once for the application: the caret and selection notifications a
// text field sends while it takes or gives up the focus, or while it is not
// shown (a dialog selecting its field's text before it opens), are held back,
// so the focus notification is the first thing the screen reader hears of the
// field. Moving the caret or selecting afterwards is announced as before.
class AccessibleTextFocusOrder
{
public:
    // Needs the application object; a second call does nothing.
    static void install();
};
