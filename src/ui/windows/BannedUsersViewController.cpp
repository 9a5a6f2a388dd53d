/*
 * Shows the server's bans in a table and sends requests to lift or add them. Asking and showing
 * are separate: refresh() only requests a listing, and the rows change when update() is called
 * with a list. Server answers arrive in callbacks that may outlive the view, so these hold a
 * guarded pointer and check it before touching anything. Button state follows the table's
 * selection, which update() restores by ban after each model reset.
 */
#include "ui/windows/BannedUsersViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/common/DialogFocus.h"
#include "ui/common/WindowLayout.h"
#include "ui/windows/AddBanDialog.h"
#include "ui/windows/BansTableModel.h"
#include "ui/windows/ProportionalColumns.h"
#include "ui/windows/WindowAlerts.h"
#include "ui/windows/WindowTableView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

BannedUsersViewController::BannedUsersViewController(TeamTalkConnectionController *connectionController,
                                                     AccessibilityAnnouncer &announcer, QWidget *parent)
    : QWidget(parent), m_connectionController(connectionController), m_announcer(announcer)
{
    // The order is needed: setupButtons() places the table in the layout and in the tab order, and
    // updateButtonStates() uses both the table and the unban button.
    setupTable();
    setupButtons();
    updateButtonStates();
}

void BannedUsersViewController::setupTable()
{
    m_model = new BansTableModel(this);
    m_tableView = new WindowTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setAccessibleName(qtTrId("bans.table.accessibilityLabel"));
    m_tableView->setAlternatingRowColors(true);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // All seven columns stand in the window at once: each shows its content
    // whole while the contents fit, the spare width shared in these proportions.
    ProportionalColumns::install(m_tableView, {120, 120, 90, 130, 90, 100, 100});
    keepRowsShown();
    // The list comes newest first, and the date column says so. A header
    // click changes nothing: the list has no other order.
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setSortIndicator(BansTableModel::date, Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(false);
    // The key handler is a stored callback, not a signal connection that Qt would cut when this
    // object dies, hence the guard.
    QPointer<BannedUsersViewController> guard(this);
    m_tableView->onDeleteKey = [guard] {
        if (guard)
            guard->confirmUnban();
    };
    // Must come after setModel(), which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BannedUsersViewController::updateButtonStates);
}

void BannedUsersViewController::setupButtons()
{
    m_refreshButton = new QPushButton(qtTrId("bans.button.refresh"), this);
    m_addButton = new QPushButton(qtTrId("bans.button.add"), this);
    m_unbanButton = new QPushButton(qtTrId("bans.button.unban"), this);
    // In a dialog, an auto-default button with the focus would also be pressed by Return.
    for (QPushButton *button : {m_refreshButton, m_addButton, m_unbanButton})
        button->setAutoDefault(false);
    connect(m_refreshButton, &QPushButton::clicked, this, &BannedUsersViewController::refresh);
    connect(m_addButton, &QPushButton::clicked, this, &BannedUsersViewController::addBan);
    connect(m_unbanButton, &QPushButton::clicked, this, &BannedUsersViewController::confirmUnban);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_refreshButton);
    buttons->addStretch();
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_unbanButton);
    QVBoxLayout *layout = WindowLayout::column(this);
    WindowLayout::addHeading(layout, qtTrId("bans.window.title"), this);
    layout->setSpacing(8);
    layout->addWidget(m_tableView, 1);
    layout->addLayout(buttons);
    setTabOrder(m_tableView, m_refreshButton);
    setTabOrder(m_refreshButton, m_addButton);
    setTabOrder(m_addButton, m_unbanButton);
}

void BannedUsersViewController::keepRowsShown()
{
    // At the window's smallest the table still shows four bans, above a
    // sideways scroll bar should the user have widened a column past the table.
    constexpr int rows = 4;
    // With a header of 24 pixels, rows of 30, a scroll bar of 16 and a frame of 1, this gives 24 +
    // 120 + 16 + 2 = 162. Room for the scroll bar is kept even while it is hidden.
    m_tableView->setMinimumHeight(m_tableView->horizontalHeader()->sizeHint().height() +
                                  rows * m_tableView->verticalHeader()->defaultSectionSize() +
                                  m_tableView->horizontalScrollBar()->sizeHint().height() +
                                  2 * m_tableView->frameWidth());
}

void BannedUsersViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both changes can alter the header, row and scroll bar sizes from which the minimum height
    // was worked out.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        keepRowsShown();
}

QList<BannedUserProperties> BannedUsersViewController::selectedBans() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model promises no row order, so the rows are sorted to return the bans in the
    // order the table shows them.
    std::sort(rows.begin(), rows.end());
    QList<BannedUserProperties> bans;
    for (int row : rows)
        if (row >= 0 && row < m_model->bans().size())
            bans.append(m_model->bans().at(row));
    return bans;
}

void BannedUsersViewController::update(const QList<BannedUserProperties> &bans)
{
    // The selection and the keyboard's row follow their bans, not row numbers.
    const QList<BannedUserProperties> selected = selectedBans();
    // Everything worth keeping is read before setBans(), whose reset clears both the selection and
    // the current index.
    const QModelIndex current = m_tableView->currentIndex();
    std::optional<BannedUserProperties> currentBan;
    if (current.isValid() && current.row() < m_model->bans().size())
        currentBan = m_model->bans().at(current.row());
    m_model->setBans(bans);
    const int currentRow = currentBan ? m_model->rowOf(*currentBan) : -1;
    // If the current ban has gone, its old row number is passed instead, so the keyboard stays
    // near the same place; -1 means there was no current row.
    selectBans(selected, currentRow >= 0 ? currentRow : (current.isValid() ? current.row() : -1));
    // Called explicitly because a model reset clears the selection without emitting
    // selectionChanged. If nothing is selected again, no signal would disable the unban button.
    updateButtonStates();
}

void BannedUsersViewController::selectBans(const QList<BannedUserProperties> &bans, int currentRow)
{
    QItemSelectionModel *selection = m_tableView->selectionModel();
    QItemSelection rows;
    for (const BannedUserProperties &ban : bans) {
        const int row = m_model->rowOf(ban);
        // Bans missing from the new list are skipped. The range covers all columns because
        // selectedBans() counts only fully selected rows.
        if (row >= 0)
            rows.select(m_model->index(row, 0), m_model->index(row, BansTableModel::columnCount_ - 1));
    }
    if (m_model->rowCount() > 0 && currentRow >= 0) {
        // If the last of six bans was current at row 5 and five remain, row 5 becomes 4.
        currentRow = std::min(currentRow, m_model->rowCount() - 1);
        // Moves the keyboard's row without touching the selection, which is replaced in a single
        // step at the end.
        selection->setCurrentIndex(m_model->index(currentRow, 0), QItemSelectionModel::NoUpdate);
        // None of the selected bans is left: the row the keys are on is the
        // one the actions take, as everywhere.
        if (rows.isEmpty())
            rows.select(m_model->index(currentRow, 0), m_model->index(currentRow, BansTableModel::columnCount_ - 1));
    }
    // An empty range still clears whatever was selected.
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
}

void BannedUsersViewController::updateButtonStates()
{
    m_unbanButton->setEnabled(m_tableView->selectionModel()->hasSelection());
}

void BannedUsersViewController::refresh()
{
    // Without a connection controller the request is silently dropped and the rows stay as they
    // are.
    if (m_connectionController)
        m_connectionController->listBans();
}

QString BannedUsersViewController::subject(const QList<BannedUserProperties> &bans)
{
    // Anything but exactly one ban takes this path, so first() below is never called on an empty
    // list.
    if (bans.size() != 1)
        return QString::number(bans.size()) + QStringLiteral(" utilisateurs");
    const BannedUserProperties &ban = bans.first();
    if (!ban.nickname.isEmpty())
        return ban.nickname;
    // An address-only ban is named by its address.
    return ban.username.isEmpty() ? ban.ipAddress : ban.username;
}

void BannedUsersViewController::confirmUnban()
{
    // The bans are copied now and captured by the answer's handler. A listing that arrives while
    // the question is open therefore cannot change which bans are lifted.
    const QList<BannedUserProperties> bans = selectedBans();
    if (bans.isEmpty())
        return;
    const QString name = subject(bans);
    QPointer<BannedUsersViewController> guard(this);
    WindowAlerts::ask(this, QMessageBox::Warning, qtTrId("bans.unban.title").arg(name),
                      qtTrId("bans.unban.message"), qtTrId("bans.unban.confirm"), [guard, bans] {
                          // The answer may come much later, when the view or the connection
                          // controller no longer exists.
                          if (!guard || !guard->m_connectionController)
                              return;
                          // Each ban is reported for what happened to it: the lifted
                          // ones are spoken, the refused ones shown.
                          struct Join
                          {
                              qsizetype remaining;
                              QList<BannedUserProperties> lifted;
                              QList<BannedUserProperties> refused;
                              std::optional<TeamTalkConnectionError> firstError;
                          };
                          // One record is shared by all the callbacks. The counter starts at the
                          // full number before the first request goes out, so an early answer
                          // cannot be mistaken for the last one.
                          auto join = std::make_shared<Join>(Join{bans.size(), {}, {}, std::nullopt});
                          for (const BannedUserProperties &ban : bans) {
                              guard->m_connectionController->removeBan(
                                  ban, [guard, join, ban](const std::optional<TeamTalkConnectionError> &error) {
                                      if (error) {
                                          join->refused.append(ban);
                                          if (!join->firstError)
                                              join->firstError = error;
                                      } else {
                                          join->lifted.append(ban);
                                      }
                                      // The count goes down first, even when the view is gone.
                                      // Only the last answer goes further, so there is one refresh
                                      // and at most one announcement and one error for the whole
                                      // batch.
                                      if (--join->remaining > 0 || !guard)
                                          return;
                                      guard->refresh();
                                      // Of three bans with one refused, the announcement speaks of
                                      // "2 utilisateurs" and the error names the refused ban
                                      // alone.
                                      if (!join->lifted.isEmpty())
                                          guard->m_announcer.announce(
                                              qtTrId("bans.announced.unbanned").arg(subject(join->lifted)));
                                      // Several refusals share one message, which carries the text
                                      // of the first error received.
                                      if (join->firstError)
                                          WindowAlerts::showError(
                                              guard, qtTrId("bans.error.unbanFailed").arg(subject(join->refused)),
                                              join->firstError->errorDescription());
                                  });
                          }
                      });
}

void BannedUsersViewController::addBan()
{
    auto *dialog = new AddBanDialog(this);
    // The dialog frees itself after closing, so nothing here may keep its pointer beyond the
    // accepted handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<BannedUsersViewController> guard(this);
    connect(dialog, &QDialog::accepted, this, [guard, dialog] {
        // Read while the dialog still exists. The server's answer comes through a later callback,
        // which uses only the copied value.
        const std::optional<BannedUserProperties> ban = dialog->ban();
        if (!guard || !ban || !guard->m_connectionController)
            return;
        const QString value = ban->ipAddress.isEmpty() ? ban->username : ban->ipAddress;
        guard->m_connectionController->addBan(*ban, [guard, value](const std::optional<TeamTalkConnectionError> &error) {
            if (!guard)
                return;
            // The list is requested again after a refusal as well as after a success.
            guard->refresh();
            if (error)
                WindowAlerts::showError(guard, qtTrId("bans.error.addFailed").arg(value), error->errorDescription());
            else
                guard->m_announcer.announce(qtTrId("bans.announced.banned").arg(value));
        });
    });
    DialogFocus::returnToOpener(dialog);
    // Returns at once without waiting for the user; the result comes through the accepted signal.
    dialog->open();
}
