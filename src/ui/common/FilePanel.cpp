/*
 * Runs a file dialog without blocking: open() wires the answer and the context's end, places the
 * panel over its opener and returns, and the path arrives through the finished signal. The window
 * system's transient parent is the only link to the opener, and openOver() searches by it.
 */
#include "ui/common/FilePanel.h"

#include "ui/common/DialogFocus.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

QFileDialog *FilePanel::make(const QString &title)
{
    auto *panel = new QFileDialog(nullptr, title);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    return panel;
}

void FilePanel::open(QFileDialog *panel, QWidget *opener, QObject *context,
                     std::function<void(const QString &)> chosen)
{
    QWidget *window = opener ? opener->window() : QApplication::activeWindow();
    if (window == panel)
        window = nullptr;
    const QPointer<QFileDialog> guard(panel);
    const QMetaObject::Connection answered =
        QObject::connect(panel, &QDialog::finished, context, [guard, chosen = std::move(chosen)](int result) {
            if (!guard)
                return;
            const QStringList files = guard->selectedFiles();
            // Cancelling and an empty selection both arrive as an empty text.
            chosen(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
        });
    // A panel that is its own context simply answers once.
    if (context != panel) {
        QObject::connect(context, &QObject::destroyed, panel, [guard, answered] {
            // Disconnected first, because reject() below emits finished and would call back into a
            // context that is being destroyed.
            QObject::disconnect(answered);
            if (!guard || !guard->isVisible())
                return;
            // A question of the panel's own runs its event loop: closing the
            // panel now would delete it under that loop.
            for (const QDialog *question : guard->findChildren<QDialog *>()) {
                if (question->isVisible())
                    return;
            }
            guard->reject();
        });
    }
    DialogFocus::returnToOpener(panel, window);
    if (window) {
        // Asking for the id creates the native window; before that windowHandle() is null and no
        // transient parent could be set.
        panel->winId();
        if (QWindow *handle = panel->windowHandle())
            handle->setTransientParent(window->windowHandle());
        const QRect area = window->frameGeometry();
        // With the opener's centre at (500, 400), a panel of 600 by 400 goes to (200, 200).
        panel->move(area.center() - QPoint(panel->width() / 2, panel->height() / 2));
    }
    panel->open();
}

QFileDialog *FilePanel::openOver(const QWidget *opener)
{
    const QWidget *window = opener ? opener->window() : nullptr;
    if (!window || !window->windowHandle())
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        auto *panel = qobject_cast<QFileDialog *>(candidate);
        if (panel && panel->isVisible() && panel->windowHandle()
            && panel->windowHandle()->transientParent() == window->windowHandle())
            return panel;
    }
    return nullptr;
}
