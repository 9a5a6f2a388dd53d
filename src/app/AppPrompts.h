#pragma once

#include "settings/SavedServerDraft.h"
#include "ui/main/SavedServerEditorMode.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The modal questions and reports of the application delegate, in one place
// so that they can be answered without a person (tests) and the delegate never
// builds a dialog itself.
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

    virtual ~AppPrompts() = default;

    // Runs the alert application-modally; the index of the button that ended
    // it (0 the first), or -1 when it was closed otherwise.
    virtual int runModalAlert(const Alert &alert, QWidget *parent) = 0;
    // Shows the alert window-modally on parent and returns at once.
    virtual void showSheetAlert(const Alert &alert, QWidget *parent) = 0;
    // The saved-server editor, run modally: the confirmed draft or none.
    virtual std::optional<SavedServerDraft> runServerEditor(SavedServerEditorMode mode,
                                                            const SavedServerDraft &draft, QWidget *parent) = 0;
    // Asks window-modally for a folder; the completion gets its path, or none
    // when the user cancelled.
    virtual void chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                              std::function<void(const std::optional<QString> &)> completion) = 0;
};
