#pragma once

#include "session/TeamTalkConnectionError.h"
#include "session/UserAccountProperties.h"
#include "ui/windows/UserAccountFormMode.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class QTabWidget;
class TeamTalkConnectionController;
class UserRightsModel;

// The sheet that creates or changes a user account: essential fields, the
// rights as check boxes, and the limits. It stays open until the server has
// answered: a refusal is shown here and every value stays for another try.
class UserAccountFormViewController : public QDialog
{
    Q_OBJECT
public:
    // Runs once the server answered, even when the form is gone by then, with
    // the record sent; no error on success. reportedByForm tells that the
    // form showed the error itself.
    using SaveCompletion = std::function<void(const UserAccountProperties &saved,
                                              const std::optional<TeamTalkConnectionError> &error, bool reportedByForm)>;

    UserAccountFormViewController(const UserAccountFormMode &mode, TeamTalkConnectionController *connectionController,
                                  SaveCompletion onSave, QWidget *parent = nullptr);

    const UserAccountFormMode &mode() const { return m_mode; }
    quint32 userRights() const;
    // The record that Save would send.
    UserAccountProperties buildRecord() const;
    // A signed 32-bit decimal number: optional sign, digits, nothing else; 0 otherwise.
    static qint32 parseLimit(const QString &text);
    bool isSaving() const { return m_isSaving; }

    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QComboBox *typePopUp() const { return m_typePopUp; }
    QLineEdit *initChannelField() const { return m_initChannelField; }
    QLineEdit *noteField() const { return m_noteField; }
    QListView *rightsView() const { return m_rightsView; }
    UserRightsModel *rightsModel() const { return m_rightsModel; }
    QLineEdit *audioBpsField() const { return m_audioBpsField; }
    QLineEdit *commandsLimitField() const { return m_commandsLimitField; }
    QLineEdit *commandsIntervalField() const { return m_commandsIntervalField; }
    QTabWidget *tabView() const { return m_tabView; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

public slots:
    void save();
    void cancel();
    void enableAllRights();
    void disableAllRights();
    void defaultRights();

private:
    void setupFields();
    void setupTabView();
    void setupButtons();
    void populate();
    QWidget *makeEssentialTabView();
    QWidget *makeRightsTabView();
    QWidget *makeAdvancedTabView();
    void finishSave(const std::optional<TeamTalkConnectionError> &error);

    UserAccountFormMode m_mode;
    QPointer<TeamTalkConnectionController> m_connectionController;
    SaveCompletion m_onSave;
    bool m_isSaving = false;

    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QComboBox *m_typePopUp = nullptr;
    QLineEdit *m_initChannelField = nullptr;
    QLineEdit *m_noteField = nullptr;
    QListView *m_rightsView = nullptr;
    UserRightsModel *m_rightsModel = nullptr;
    QLineEdit *m_audioBpsField = nullptr;
    QLineEdit *m_commandsLimitField = nullptr;
    QLineEdit *m_commandsIntervalField = nullptr;
    QTabWidget *m_tabView = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
