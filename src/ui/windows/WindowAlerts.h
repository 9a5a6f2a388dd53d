#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// The alerts of the secondary windows, shown modal to their window without a
// nested event loop: the answer comes through a callback that runs only
// while the window still exists.
class WindowAlerts
{
public:
    // A critical alert with one OK button. The text is plain text: it may
    // carry the server's own words.
    static QMessageBox *showError(QWidget *window, const QString &title, const QString &text);

    // A question with a confirming button and Cancel; onConfirm runs only for
    // the confirming button.
    static QMessageBox *ask(QWidget *window, QMessageBox::Icon icon, const QString &title,
                            const QString &informativeText, const QString &confirmTitle,
                            std::function<void()> onConfirm);
};
