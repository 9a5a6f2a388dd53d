#pragma once

#include "settings/SavedServerDraft.h"
#include "ui/main/SavedServerEditorMode.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The questions and reports of the application delegate, in one place so that
// they can be answered without a person (tests) and the delegate never builds
// a dialog itself.
class AppPrompts
{
public:
    enum class Style { informational, warning, critical };

    struct Alert
    {
        Style style = Style::informational;
        QString message;
        QString informativeText;
        // The first is the default button; none: one OK button.
        QStringList buttons;
    };

    using AlertAnswer = std::function<void(int button)>;
    using EditorAnswer = std::function<void(const std::optional<SavedServerDraft> &draft)>;

    virtual ~AppPrompts() = default;

    // None of these runs a nested event loop: each shows its dialog and
    // returns at once, and the answer comes later. A dialog whose parent goes
    // away meanwhile goes with it and never answers.

    // Shows the alert application-modally; `answered` gets the index of the
    // button that ended it (0 the first), or -1 when it was closed otherwise.
    virtual void showModalAlert(const Alert &alert, QWidget *parent, AlertAnswer answered = {}) = 0;
    // Shows the alert window-modally on parent.
    virtual void showSheetAlert(const Alert &alert, QWidget *parent) = 0;
    // The saved-server editor, application-modal: `answered` gets the
    // confirmed draft, or none.
    virtual void showServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft, QWidget *parent,
                                  EditorAnswer answered) = 0;
    // Asks window-modally for a folder; the completion gets its path, or none
    // when the user cancelled.
    virtual void chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                              std::function<void(const std::optional<QString> &)> completion) = 0;
};
