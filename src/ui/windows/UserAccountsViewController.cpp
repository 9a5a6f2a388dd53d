/*
 * Lists the accounts in a table and sends the user's add, edit and delete requests through the
 * connection controller. No action changes the rows itself: refresh() asks for a listing, and
 * update() later replaces the rows and puts the current row and the selection back by user name. A
 * rename accepted by the server is noted in m_renamedAccounts, so that update() can find the
 * account under its new name. Answers can arrive after this widget is gone, so the callbacks hold
 * a QPointer to it and check it first.
 */
#include "ui/windows/UserAccountsViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/common/DialogFocus.h"
#include "ui/common/TableColumns.h"
#include "ui/common/WindowLayout.h"
#include "ui/windows/AccountsTableModel.h"
#include "ui/windows/UserAccountFormViewController.h"
#include "ui/windows/WindowAlerts.h"
#include "ui/windows/WindowTableView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

UserAccountsViewController::UserAccountsViewController(TeamTalkConnectionController *connectionController,
                                                       AccessibilityAnnouncer &announcer, QWidget *parent)
    : QWidget(parent), m_connectionController(connectionController), m_announcer(announcer)
{
    // The table comes first because setupButtons() puts it into the layout, and
    // updateButtonStates() needs both the table and the buttons.
    setupTable();
    setupButtons();
    updateButtonStates();
}

void UserAccountsViewController::setupTable()
{
    m_model = new AccountsTableModel(this);
    m_tableView = new WindowTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setAccessibleName(qtTrId("accounts.table.accessibilityLabel"));
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The user name takes the spare width; the type and the last login are never cut.
    TableColumns::install(m_tableView, AccountsTableModel::username,
                          {180, TableColumns::fitContent, TableColumns::fitContent, TableColumns::fitContent, 160});
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setMinimumSectionSize(60);
    keepRowsShown();
    // The rows are always in user-name order; the header only says so.
    header->setSortIndicatorShown(true);
    header->setSortIndicator(AccountsTableModel::username, Qt::AscendingOrder);
    // A click on a clickable header would move the sort arrow to another column while the rows
    // kept their order.
    header->setSectionsClickable(false);
    QPointer<UserAccountsViewController> guard(this);
    // Return and Delete take the same paths as the Edit and Delete buttons. Both methods return
    // quietly when no row is selected, so the keys need no check of their own.
    m_tableView->onReturnKey = [guard] {
        if (guard)
            guard->editSelected();
    };
    m_tableView->onDeleteKey = [guard] {
        if (guard)
            guard->confirmDeleteSelected();
    };
    // The selection model exists only since setModel() above. Setting another model later would
    // bring a new selection model, without these connections.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &UserAccountsViewController::updateButtonStates);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &UserAccountsViewController::updateButtonStates);
}

// Adds up the header, four rows and the frame at top and bottom: a 24 px header, 30 px rows and a
// 1 px frame give 24 + 120 + 2 = 146 px. These sizes depend on font and style, so changeEvent()
// runs it again when either changes.
void UserAccountsViewController::keepRowsShown()
{
    // At the window's smallest the table still shows a few accounts.
    m_tableView->setMinimumHeight(m_tableView->horizontalHeader()->sizeHint().height() +
                                  4 * m_tableView->verticalHeader()->defaultSectionSize() +
                                  2 * m_tableView->frameWidth());
}

void UserAccountsViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The table's rows and header have followed the font already.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        keepRowsShown();
}

void UserAccountsViewController::setupButtons()
{
    m_refreshButton = new QPushButton(qtTrId("accounts.button.refresh"), this);
    m_addButton = new QPushButton(qtTrId("accounts.button.add"), this);
    m_editButton = new QPushButton(qtTrId("accounts.button.edit"), this);
    m_deleteButton = new QPushButton(qtTrId("accounts.button.delete"), this);
    // Inside a dialog, push buttons are auto-default and could take the Return key, which here
    // edits the selected row.
    for (QPushButton *button : {m_refreshButton, m_addButton, m_editButton, m_deleteButton})
        button->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, &UserAccountsViewController::refresh);
    connect(m_addButton, &QPushButton::clicked, this, &UserAccountsViewController::addAccount);
    connect(m_editButton, &QPushButton::clicked, this, &UserAccountsViewController::editSelected);
    connect(m_deleteButton, &QPushButton::clicked, this, &UserAccountsViewController::confirmDeleteSelected);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_refreshButton);
    buttons->addStretch();
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_deleteButton);
    QVBoxLayout *layout = WindowLayout::column(this);
    WindowLayout::addHeading(layout, qtTrId("accounts.window.title"), this);
    layout->setSpacing(8);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    setTabOrder(m_tableView, m_refreshButton);
    setTabOrder(m_refreshButton, m_addButton);
    setTabOrder(m_addButton, m_editButton);
    setTabOrder(m_editButton, m_deleteButton);
}

// Returns a copy, so a caller can keep the account while a new listing replaces the rows. No
// selection, or a row outside the model's list, gives nullopt.
std::optional<UserAccountProperties> UserAccountsViewController::selectedAccount() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.first().row();
    if (row < 0 || row >= m_model->accounts().size())
        return std::nullopt;
    return m_model->accounts().at(row);
}

void UserAccountsViewController::updateButtonStates()
{
    const bool hasSelection = selectedAccount().has_value();
    m_editButton->setEnabled(hasSelection);
    m_deleteButton->setEnabled(hasSelection);
}

void UserAccountsViewController::update(const QList<UserAccountProperties> &accounts)
{
    // The selection and the keyboard's row follow their accounts by user name.
    const std::optional<UserAccountProperties> selected = selectedAccount();
    // Read before the rows are replaced, since the name behind a row number can be looked up only
    // in the old list. An empty name means that there was no current row to follow.
    const QModelIndex current = m_tableView->currentIndex();
    const QString currentUsername =
        current.isValid() && current.row() < m_model->accounts().size() ? m_model->accounts().at(current.row()).username
                                                                        : QString();
    m_model->setAccounts(accounts);
    // A server that never gives passwords out leaves the column empty: it
    // shows only while some account has one to mask.
    const bool anyPassword = std::any_of(accounts.cbegin(), accounts.cend(), [](const UserAccountProperties &account) {
        return !account.password.isEmpty();
    });
    m_tableView->setColumnHidden(AccountsTableModel::password, !anyPassword);
    QItemSelectionModel *selection = m_tableView->selectionModel();
    // Has to come after setAccounts(), because both currentName() and rowOf() search the new list.
    // Here -1 means that no row was found.
    int currentRow = currentUsername.isEmpty() ? -1 : m_model->rowOf(currentName(currentUsername));
    // The account has left the list, so the keyboard stays at the same position, or on the last
    // row if that position is gone. With five rows and the current row 4, removing that account
    // leaves four rows and gives min(4, 3) = 3.
    if (currentRow < 0 && current.isValid() && m_model->rowCount() > 0)
        currentRow = std::min(current.row(), m_model->rowCount() - 1);
    // NoUpdate moves the keyboard's row without selecting it. The row may be a mere neighbour, and
    // selecting it would aim Edit and Delete at an account the user did not choose.
    if (currentRow >= 0)
        selection->setCurrentIndex(m_model->index(currentRow, 0), QItemSelectionModel::NoUpdate);
    // The selection has no such fallback: an account that is no longer listed is not replaced by
    // another.
    const int selectedRow = selected ? m_model->rowOf(currentName(selected->username)) : -1;
    // The Rows flag selects the full row, which selectedRows() in selectedAccount() needs in order
    // to report it.
    if (selectedRow >= 0)
        selection->select(m_model->index(selectedRow, 0),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Called directly because a selection model that is reset along with its model emits no
    // selectionChanged.
    updateButtonStates();
}

QString UserAccountsViewController::currentName(const QString &username) const
{
    const auto renamed = m_renamedAccounts.constFind(username);
    // A name that is still listed wins over a noted rename. After "anna" became "bea", a listing
    // that still has "anna" keeps "anna", and one without it leads to "bea".
    if (renamed == m_renamedAccounts.constEnd() || m_model->rowOf(username) >= 0)
        return username;
    return *renamed;
}

void UserAccountsViewController::refresh()
{
    // Only sends the request; the rows change when update() is called with the result. The pointer
    // is null once the controller has been destroyed, and then nothing happens.
    if (m_connectionController)
        m_connectionController->listUserAccounts();
}

UserAccountFormViewController *UserAccountsViewController::openForm() const
{
    // Null again once the form has been deleted, since m_form is a QPointer.
    return m_form;
}

void UserAccountsViewController::presentForm(UserAccountFormViewController *form)
{
    // The form deletes itself when it closes, so nobody has to keep or free it, and m_form clears
    // itself.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setWindowModality(Qt::WindowModal);
    m_form = form;
    DialogFocus::returnToOpener(form);
    // Returns at once, unlike exec(), so the outcome comes only through the callback given to the
    // form.
    form->open();
}

void UserAccountsViewController::addAccount()
{
    QPointer<UserAccountsViewController> guard(this);
    auto *form = new UserAccountFormViewController(
        UserAccountFormMode::create(), m_connectionController,
        [guard](const UserAccountProperties &saved, const std::optional<TeamTalkConnectionError> &error,
                bool reportedByForm) {
            if (!guard)
                return;
            // Asks for a new listing after an error too, so the table shows what the server really
            // holds.
            guard->refresh();
            if (!error)
                guard->m_announcer.announce(qtTrId("accounts.announced.created").arg(saved.username));
            else if (!reportedByForm)
                WindowAlerts::showError(guard, qtTrId("accounts.error.saveFailed"), error->errorDescription());
        },
        this);
    presentForm(form);
}

void UserAccountsViewController::editSelected()
{
    const std::optional<UserAccountProperties> account = selectedAccount();
    if (!account)
        return;
    QPointer<UserAccountsViewController> guard(this);
    // Kept apart from the record, because saved.username already carries the new name after a
    // rename.
    const QString originalUsername = account->username;
    auto *form = new UserAccountFormViewController(
        UserAccountFormMode::edit(*account), m_connectionController,
        [guard, originalUsername](const UserAccountProperties &saved,
                                  const std::optional<TeamTalkConnectionError> &error, bool reportedByForm) {
            if (!guard)
                return;
            // The renamed account keeps its place in the selection.
            if (!error && saved.username != originalUsername)
                guard->m_renamedAccounts.insert(originalUsername, saved.username);
            // The rename has to be noted before this request, so that the listing it brings can be
            // matched with the old selection.
            guard->refresh();
            if (!error)
                guard->m_announcer.announce(qtTrId("accounts.announced.updated").arg(originalUsername));
            else if (!reportedByForm)
                WindowAlerts::showError(guard, qtTrId("accounts.error.saveFailed"), error->errorDescription());
        },
        this);
    presentForm(form);
}

void UserAccountsViewController::confirmDeleteSelected()
{
    const std::optional<UserAccountProperties> account = selectedAccount();
    if (!account)
        return;
    // The name is fixed before the question is asked. If the selection moves while the question is
    // open, the account named in it is still the one deleted.
    const QString username = account->username;
    QPointer<UserAccountsViewController> guard(this);
    WindowAlerts::ask(this, QMessageBox::Warning, qtTrId("accounts.delete.title").arg(username),
                      qtTrId("accounts.delete.message"), qtTrId("accounts.delete.confirm"), [guard, username] {
                          // Checked again at the time of the answer, since the widget or the
                          // connection controller may have gone while the question was open.
                          if (!guard || !guard->m_connectionController)
                              return;
                          guard->m_connectionController->deleteUserAccount(
                              username, [guard, username](const std::optional<TeamTalkConnectionError> &error) {
                                  if (!guard)
                                      return;
                                  // An error is shown and ends here, with the rows left as they
                                  // are. Only a deletion the server accepted goes on to the new
                                  // listing and the announcement.
                                  if (error) {
                                      WindowAlerts::showError(guard, qtTrId("accounts.error.deleteFailed").arg(username),
                                                              error->errorDescription());
                                      return;
                                  }
                                  guard->refresh();
                                  guard->m_announcer.announce(qtTrId("accounts.announced.deleted").arg(username));
                              });
                      });
}
