#pragma once

// Lets the screen reader speak the whole text of a single-line text field.
//
// Qt 6.4 answers the question for a text field's attribute run at an offset
// (AT-SPI Text.GetAttributeRun) with an empty run from that offset to itself.
// Orca splits the line it speaks into such runs by language, joins runs
// that agree, and reads up to the end of the last one: the text without its
// last character ("Nickname text. Robi selected." for "Robin").
//
// Installed once for the application, every QLineEdit gets an accessible
// element that answers as Qt's own does, except that the field's text is one
// run without attributes from its start to its end. A read-only field takes
// no text from the screen reader either.
class AccessibleLineEdit
{
public:
    // A second call does nothing. Fields whose element already exists keep it.
    static void install();
};
