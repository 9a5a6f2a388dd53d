#pragma once

#include "app/AppPrompts.h"

// The prompts as the user sees them: message boxes, the saved-server editor
// window and a folder dialog.
class StandardAppPrompts : public AppPrompts
{
public:
    void showModalAlert(const Alert &alert, QWidget *parent, AlertAnswer answered) override;
    void showSheetAlert(const Alert &alert, QWidget *parent) override;
    void showServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft, QWidget *parent,
                          EditorAnswer answered) override;
    void chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                      std::function<void(const std::optional<QString> &)> completion) override;
};
