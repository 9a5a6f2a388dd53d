#include "ui/main/SavedServerEditorWindowController.h"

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
            self->m_result = confirmed;
            self->accept();
        },
        this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // Neither resizable nor smaller than its content.
    const QSize size = QSize(460, 380).expandedTo(sizeHint());
    setFixedSize(size);
    placeOverParent();
}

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

std::optional<SavedServerDraft> SavedServerEditorWindowController::runModal()
{
    const QPointer<SavedServerEditorWindowController> self(this);
    placeOverParent();
    if (m_parentWindow) {
        winId();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(m_parentWindow->windowHandle());
    }
    show();
    raise();
    activateWindow();
    exec();
    if (!self)
        return std::nullopt;
    return m_result;
}
