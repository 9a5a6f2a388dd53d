/*
 * Maps each editor mode to its translated title.
 */
#include "ui/main/SavedServerEditorMode.h"

QString title(SavedServerEditorMode mode)
{
    switch (mode) {
    case SavedServerEditorMode::add:
        return qtTrId("savedServer.editor.add.title");
    case SavedServerEditorMode::edit:
        return qtTrId("savedServer.editor.edit.title");
    case SavedServerEditorMode::copyLink:
        return qtTrId("connectedServer.serverLink.copy");
    }
    // Reached only by a value that matches no enumerator, which gets an empty title.
    return QString();
}
