#pragma once

#include <QString>

class QWidget;

// Text the user typed into a window and has neither sent nor saved. No key
// that closes a window or dialog (Escape, Close Window) throws it away: while
// a window holds such text the key keeps it open and says why.
//
// A field holds typed text when the user changed it since the program last
// filled it and it is not blank: a line edit that is modified (setText()
// leaves it unmodified), or a plain or rich text edit whose document is
// modified (setPlainText() leaves it unmodified). Only fields the user can
// still edit count, so a field kept read-only or disabled never traps the
// window. A field whose text is stored as it is typed (and when its window
// closes) is marked so and never counts.
class TypedText
{
public:
    // The field itself holds typed text.
    static bool isHeldBy(const QWidget *field);
    // Some field of the window holds typed text, wherever the focus is. A
    // dialog or window of its own inside it is not part of it, and a file
    // panel holds none (a name typed there is a choice in the panel).
    static bool isHeldIn(const QWidget *window);

    // The field's text is stored as it is typed: closing its window loses
    // nothing, so the field never keeps the window open.
    static void markStoredAsTyped(QWidget *field);

    // What the user hears when a key that closes the window kept it open.
    static QString keptNotice(const QWidget *window);
};
