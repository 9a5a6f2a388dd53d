/*
 * Hosts the saved-server form in a fixed-size dialog and turns its two callbacks into a result.
 * Saving stores the draft and accepts; cancelling clears it and rejects. Either way
 * QDialog::finished fires, and the handler set up in open passes m_result to the completion.
 */
#include "ui/main/SavedServerEditorWindowController.h"

#include "ui/common/DialogFocus.h"
#include "ui/main/SavedServerFormView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

SavedServerEditorWindowController::SavedServerEditorWindowController(SavedServerEditorMode mode,
                                                                     const SavedServerDraft &draft,
                                                                     QWidget *parentWindow)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_parentWindow(parentWindow ? parentWindow->window() : nullptr)
{
    setWindowTitle(title(mode));
    setWindowModality(Qt::ApplicationModal);

    // The form's callbacks hold a guarded pointer, so a call after the dialog is gone does
    // nothing.
    const QPointer<SavedServerEditorWindowController> self(this);
    m_form = new SavedServerFormView(
        draft, mode,
        [self] {
            if (!self)
                return;
            self->m_result.reset();
            self->reject();
        },
        [self](const SavedServerDraft &confirmed) {
            if (!self)
                return;
            // The result must be stored before accept(), which emits finished at once, and the
            // handler reads m_result there.
            self->m_result = confirmed;
            self->accept();
        },
        this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // Neither resizable nor smaller than its content.
    const QSize size = QSize(460, 380).expandedTo(sizeHint());
    // Each dimension takes the larger value: a size hint of 500 by 360 gives 500 by 380.
    setFixedSize(size);
    placeOverParent();
}

// Centres the dialog on the parent window's frame, or on the primary screen's free area without a
// parent. With neither, the position is left alone.
void SavedServerEditorWindowController::placeOverParent()
{
    QRect area;
    if (m_parentWindow)
        area = m_parentWindow->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

SavedServerEditorWindowController *SavedServerEditorWindowController::open(SavedServerEditorMode mode,
                                                                           const SavedServerDraft &draft,
                                                                           QWidget *parentWindow, QObject *context,
                                                                           Completion completion)
{
    auto *editor = new SavedServerEditorWindowController(mode, draft, parentWindow);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // Closing by the title bar rejects the dialog without touching m_result, so the completion
    // then gets an empty optional. Without a context the editor itself is the receiver.
    QObject::connect(editor, &QDialog::finished, context ? context : editor, [editor, completion = std::move(completion)] {
        if (completion)
            completion(editor->m_result);
    });
    editor->placeOverParent();
    if (editor->m_parentWindow) {
        // Asking for the id forces the native window into being; before that windowHandle() may be
        // null and there would be nothing to set the transient parent on.
        editor->winId();
        if (QWindow *handle = editor->windowHandle())
            handle->setTransientParent(editor->m_parentWindow->windowHandle());
    }
    DialogFocus::returnToOpener(editor, editor->m_parentWindow);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}
