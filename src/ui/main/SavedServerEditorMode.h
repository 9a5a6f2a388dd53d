#pragma once

#include <QString>

// What the saved-server editor is opened for: adding a server (also the
// confirmation of an opened tt:// link), editing one, or adjusting the
// connected server's details before its link is copied.
enum class SavedServerEditorMode { add, edit, copyLink };

// The localised title of the mode; it heads the form and names the window.
QString title(SavedServerEditorMode mode);
