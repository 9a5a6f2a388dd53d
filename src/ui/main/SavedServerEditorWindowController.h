#pragma once

#include "settings/SavedServerDraft.h"
#include "ui/main/SavedServerEditorMode.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class SavedServerFormView;

// Shows the saved-server form application-modally in a small window of its own
// and hands the confirmed draft, or none when the user cancelled or closed the
// window, to a completion. It runs no nested event loop, and the window has no
// Qt parent, so whatever happens to the caller's window meanwhile cannot take
// it away; it is only placed over the parent window and kept above it. One
// controller serves one run and deletes itself once closed.
class SavedServerEditorWindowController : public QDialog
{
    Q_OBJECT

public:
    SavedServerEditorWindowController(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                      QWidget *parentWindow);

    using Completion = std::function<void(const std::optional<SavedServerDraft> &)>;

    // Makes an editor and shows it; `completion` is called once, when it
    // closes, and only while `context` (when given) lives.
    static SavedServerEditorWindowController *open(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                                   QWidget *parentWindow, QObject *context, Completion completion);

    SavedServerFormView *form() const { return m_form; }

private:
    void placeOverParent();

    QPointer<QWidget> m_parentWindow;
    SavedServerFormView *m_form = nullptr;
    std::optional<SavedServerDraft> m_result;
};
