#pragma once

#include "session/UserAccountProperties.h"

#include <QList>
#include <QHash>
#include <QPointer>
#include <QWidget>

class AccessibilityAnnouncer;
class AccountsTableModel;
class QPushButton;
class TeamTalkConnectionController;
class UserAccountFormViewController;
class WindowTableView;

// The server's user accounts for an administrator: list, add, edit, delete.
// The list arrives through update() when a listing completes. Success is
// spoken once the server agreed; a refusal is shown with the server's words.
class UserAccountsViewController : public QWidget
{
    Q_OBJECT
public:
    UserAccountsViewController(TeamTalkConnectionController *connectionController, AccessibilityAnnouncer &announcer,
                               QWidget *parent = nullptr);

    void update(const QList<UserAccountProperties> &accounts);

    void refresh();
    void addAccount();
    void editSelected();
    void confirmDeleteSelected();

    WindowTableView *tableView() const { return m_tableView; }
    AccountsTableModel *model() const { return m_model; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    // The form open on this window, if any.
    UserAccountFormViewController *openForm() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupTable();
    void keepRowsShown();
    void setupButtons();
    void updateButtonStates();
    std::optional<UserAccountProperties> selectedAccount() const;
    void presentForm(UserAccountFormViewController *form);
    // The name a listed account goes by now: its new name once a rename made
    // here has been accepted and the old name is no longer listed.
    QString currentName(const QString &username) const;

    QPointer<TeamTalkConnectionController> m_connectionController;
    AccessibilityAnnouncer &m_announcer;
    AccountsTableModel *m_model = nullptr;
    WindowTableView *m_tableView = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPointer<UserAccountFormViewController> m_form;
    QHash<QString, QString> m_renamedAccounts;
};
