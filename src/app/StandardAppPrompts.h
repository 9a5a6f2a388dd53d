#pragma once

#include "app/AppPrompts.h"

// The prompts as the user sees them: message boxes, the saved-server editor
// window and a folder dialog.
class StandardAppPrompts : public AppPrompts
{
public:
    int runModalAlert(const Alert &alert, QWidget *parent) override;
    void showSheetAlert(const Alert &alert, QWidget *parent) override;
    std::optional<SavedServerDraft> runServerEditor(SavedServerEditorMode mode, const SavedServerDraft &draft,
                                                    QWidget *parent) override;
    void chooseFolder(const QString &prompt, const QString &message, QWidget *parent,
                      std::function<void(const std::optional<QString> &)> completion) override;
};
