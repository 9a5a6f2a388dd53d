#pragma once

#include "settings/SavedServerDraft.h"
#include "ui/main/SavedServerEditorMode.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class SavedServerFormView;

// Runs the saved-server form application-modally in a small window of its own
// and hands back the confirmed draft, or none when the user cancelled or
// closed the window. One controller serves one run.
//
// The window has no Qt parent, so whatever happens to the caller's window
// while the modal loop runs cannot delete it under runModal(); it is only
// placed over the parent window and kept above it.
class SavedServerEditorWindowController : public QDialog
{
    Q_OBJECT

public:
    SavedServerEditorWindowController(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                      QWidget *parentWindow);

    std::optional<SavedServerDraft> runModal();

    SavedServerFormView *form() const { return m_form; }

private:
    void placeOverParent();

    QPointer<QWidget> m_parentWindow;
    SavedServerFormView *m_form = nullptr;
    std::optional<SavedServerDraft> m_result;
};
