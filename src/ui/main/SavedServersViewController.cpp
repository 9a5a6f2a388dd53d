/*
 * Shows the saved servers as a sortable table and carries out connecting, adding, editing and
 * deleting. The store and the preferences are the source of what is shown: an action changes them
 * first and then calls refresh, which rebuilds the rows, restores a selection by id and updates
 * the help texts and menu state. Selection runs both ways between table and store, and
 * m_isRefreshing keeps the program's own changes from being taken for the user's. Passwords live
 * in a separate store and are written or deleted before the record they belong to, so a failure
 * there leaves the list as it was.
 */
#include "ui/main/SavedServersViewController.h"

#include "platform/UserDefaults.h"
#include "session/TeamTalkConnectOptions.h"
#include "session/TeamTalkConnectionController.h"
#include "settings/AppPreferencesStore.h"
#include "settings/SavedServerDraft.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"
#include "ui/common/SavedServersMenuState.h"
#include "ui/common/TableColumns.h"
#include "ui/main/LineLimitedLabel.h"
#include "ui/main/SavedServerAlerts.h"
#include "ui/main/SavedServerEditorWindowController.h"
#include "ui/main/SavedServersDisplayOrder.h"
#include "ui/main/SavedServersTableView.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

SavedServersViewController::SavedServersViewController(SavedServerStore &store, ServerPasswordStore &passwordStore,
                                                       AppPreferencesStore &preferencesStore,
                                                       SavedServersMenuState &menuState,
                                                       TeamTalkConnectionController &connectionController,
                                                       UserDefaults &importDefaults, const QString &homeDirectory,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_passwordStore(passwordStore)
    , m_preferencesStore(preferencesStore)
    , m_menuState(menuState)
    , m_connectionController(&connectionController)
    , m_configAccessStore(importDefaults)
    , m_configImporter(homeDirectory, m_configAccessStore)
{
    // The widgets and the model have to exist before the refresh, which fills them and brings back
    // the selection the store remembers.
    buildView();
    refresh(m_store.cachedSelectedID());
}

SavedServersViewController::~SavedServersViewController()
{
    // The table is a child widget and is destroyed only by the base class, after this object's own
    // part is gone. Without the delegate it cannot call back into it in the meantime.
    m_tableView->setActionDelegate(nullptr);
}

void SavedServersViewController::buildView()
{
    m_titleLabel = new HeadingLabel(qtTrId("savedServers.title"), this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    m_titleLabel->setFont(titleFont);

    m_subtitleLabel = new LineLimitedLabel(qtTrId("savedServers.subtitle"), 2, this);
    m_hintLabel = new LineLimitedLabel(qtTrId("savedServers.hint"), 2, this);
    m_sortLabel = new QLabel(qtTrId("savedServers.sort.label"), this);
    for (QLabel *label : {m_subtitleLabel, m_hintLabel, m_sortLabel})
        label->setTextFormat(Qt::PlainText);
    m_subtitleLabel->setWordWrap(true);
    m_hintLabel->setWordWrap(true);
    m_subtitleLabel->setForegroundRole(QPalette::PlaceholderText);
    m_sortLabel->setForegroundRole(QPalette::PlaceholderText);
    m_hintLabel->setForegroundRole(QPalette::PlaceholderText);

    // The table is made before the sort pop-ups, so that it is the first Tab
    // stop: the focus chain is a ring, and setTabOrder(table, pop-up) leaves it
    // as it is when the ring already comes round from the table to the pop-up.
    m_model = new SavedServersTableModel(this);
    m_tableView = new SavedServersTableView(this);
    // The view gets a new selection model with setModel, so the selectionChanged connection
    // further down has to be made after this.
    m_tableView->setModel(m_model);
    // One element per server for the screen reader, named by the whole row.
    AccessibleItemRows::install(m_tableView);
    m_tableView->setActionDelegate(this);
    m_tableView->setAccessibleName(qtTrId("savedServers.table.accessibilityLabel"));
    m_tableView->setEmptyText(qtTrId("savedServers.table.emptyHelp"));
    m_tableView->setMinimumSize(600, 300);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The name takes the spare width; the ports and the encryption are never cut.
    TableColumns::install(m_tableView, int(SavedServersTableModel::Column::name),
                          {180, 220, TableColumns::fitContent, TableColumns::fitContent, TableColumns::fitContent});
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this] { editSelectedServer(); });
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SavedServersViewController::tableSelectionChanged);

    m_sortFieldPopUp = new QComboBox(this);
    m_sortFieldPopUp->setAccessibleName(qtTrId("savedServers.sort.field.accessibilityLabel"));
    // The raw value kept as item data is what syncSortPopUps searches for and sortFieldChanged
    // reads back, so neither depends on the translated text or on the position of an item.
    m_sortFieldPopUp->addItem(qtTrId("savedServers.sort.field.manual"), rawValue(SavedServersSortField::manual));
    m_sortFieldPopUp->addItem(qtTrId("savedServers.sort.field.name"), rawValue(SavedServersSortField::name));
    m_sortFieldPopUp->addItem(qtTrId("savedServers.sort.field.host"), rawValue(SavedServersSortField::host));
    m_sortFieldPopUp->addItem(qtTrId("savedServers.sort.field.tcp"), rawValue(SavedServersSortField::tcpPort));
    m_sortFieldPopUp->addItem(qtTrId("savedServers.sort.field.udp"), rawValue(SavedServersSortField::udpPort));
    m_sortLabel->setBuddy(m_sortFieldPopUp);

    m_sortDirectionPopUp = new QComboBox(this);
    m_sortDirectionPopUp->setAccessibleName(qtTrId("savedServers.sort.direction.accessibilityLabel"));
    // On Linux a combo box is named by the label whose buddy it is (its own
    // name is its current text); the direction has no visible label, so an
    // unseen one names it.
    auto *directionLabel = new QLabel(m_sortDirectionPopUp->accessibleName(), this);
    directionLabel->setTextFormat(Qt::PlainText);
    directionLabel->setBuddy(m_sortDirectionPopUp);
    directionLabel->hide();
    // The data is the value of the ascending preference itself: true for ascending, false for
    // descending.
    m_sortDirectionPopUp->addItem(qtTrId("savedServers.sort.direction.ascending"), true);
    m_sortDirectionPopUp->addItem(qtTrId("savedServers.sort.direction.descending"), false);

    // Only choices the user makes: setting the pop-ups from the preferences
    // must not write the preferences back.
    connect(m_sortFieldPopUp, &QComboBox::activated, this, &SavedServersViewController::sortFieldChanged);
    connect(m_sortDirectionPopUp, &QComboBox::activated, this, &SavedServersViewController::sortDirectionChanged);

    auto *headingColumn = new QVBoxLayout;
    headingColumn->setSpacing(6);
    headingColumn->addWidget(m_titleLabel);
    headingColumn->addWidget(m_subtitleLabel);

    auto *sortRow = new QHBoxLayout;
    sortRow->setSpacing(8);
    sortRow->addWidget(m_sortLabel);
    sortRow->addWidget(m_sortFieldPopUp);
    sortRow->addWidget(m_sortDirectionPopUp);

    auto *topRow = new QHBoxLayout;
    topRow->setSpacing(12);
    topRow->addLayout(headingColumn, 1);
    topRow->addStretch(0);
    topRow->addLayout(sortRow, 0);
    topRow->setAlignment(sortRow, Qt::AlignTop);

    auto *stack = new QVBoxLayout(this);
    WindowLayout::setMargin(stack);
    stack->setSpacing(18);
    stack->addLayout(topRow);
    stack->addWidget(m_tableView, 1);
    stack->addWidget(m_hintLabel);

    setTabOrder(m_tableView, m_sortFieldPopUp);
    setTabOrder(m_sortFieldPopUp, m_sortDirectionPopUp);
    // Focus given to this widget as a whole goes on to the table.
    setFocusProxy(m_tableView);
}

// Each time the view is shown the keyboard starts in the table, not where it was when the view was
// hidden.
void SavedServersViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tableView->setFocus(Qt::OtherFocusReason);
}

// Refresh and selection.

void SavedServersViewController::refresh(const std::optional<QUuid> &selectID)
{
    // Rebuilds the rows from the store and the preferences and then selects the given server, or
    // none. Callers change the store or the preferences first, since whatever is there now is what
    // gets shown.
    const SavedServersSortPreferences sort = m_preferencesStore.preferences().savedServersSort;
    // Replacing the rows can change the table's selection, for instance when the selected row is
    // removed. The flag keeps tableSelectionChanged from writing that passing state to the store.
    m_isRefreshing = true;
    m_model->setRecords(SavedServersDisplayOrder::sorted(m_store.cachedRecords(), sort));
    syncSortPopUps();
    m_isRefreshing = false;
    // Comes after the flag is cleared, because selectServer sets and clears it by itself, and
    // after the rows are in place, because it looks the id up in the model.
    selectServer(selectID);
    updateEmptyStateHelp();
    updateMenuState();
}

void SavedServersViewController::syncSortPopUps()
{
    const SavedServersSortPreferences sort = m_preferencesStore.preferences().savedServersSort;
    // A value that no item carries gives -1, and the pop-up then stays as it is.
    const int fieldIndex = m_sortFieldPopUp->findData(rawValue(sort.field));
    if (fieldIndex >= 0)
        m_sortFieldPopUp->setCurrentIndex(fieldIndex);
    const int directionIndex = m_sortDirectionPopUp->findData(sort.ascending);
    if (directionIndex >= 0)
        m_sortDirectionPopUp->setCurrentIndex(directionIndex);
}

void SavedServersViewController::selectServer(const std::optional<QUuid> &id)
{
    // An id that is not among the rows counts as no id: the selection is cleared, in the store as
    // well.
    const std::optional<int> row = id ? m_model->rowOf(*id) : std::nullopt;
    // The store is written directly below, so the signal from the table is ignored here. The menu
    // state is therefore not updated either; refresh does that afterwards.
    m_isRefreshing = true;
    if (!row) {
        m_tableView->selectionModel()->clearSelection();
        m_store.setSelectedServer(std::nullopt);
    } else {
        const QModelIndex index = m_model->index(*row, 0);
        m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                                  | QItemSelectionModel::Rows);
        m_tableView->scrollTo(index);
        m_store.setSelectedServer(id);
    }
    m_isRefreshing = false;
}

// The first selected row, or none if nothing is selected or the row lies outside the model's
// records.
std::optional<int> SavedServersViewController::selectedRow() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = rows.constFirst().row();
    if (row < 0 || row >= m_model->records().size())
        return std::nullopt;
    return row;
}

// Hands out a copy, so a caller may go on using the record after the rows have been replaced.
std::optional<SavedServerRecord> SavedServersViewController::selectedRecord() const
{
    if (const auto row = selectedRow())
        return m_model->records().at(*row);
    return std::nullopt;
}

// The way from the user to the store: a selection made in the table is remembered there by id, and
// a cleared one as none.
void SavedServersViewController::tableSelectionChanged()
{
    if (m_isRefreshing)
        return;
    const auto record = selectedRecord();
    m_store.setSelectedServer(record ? std::optional<QUuid>(record->id) : std::nullopt);
    updateMenuState();
}

void SavedServersViewController::updateMenuState()
{
    // Depends on the rows and the selection being final, so it is called last in a refresh.
    m_menuState.setHasSelection(selectedRow().has_value());
}

void SavedServersViewController::updateEmptyStateHelp()
{
    // Judged by the rows in the model, so the new records have to be set before this runs.
    const bool empty = m_model->records().isEmpty();
    AccessibleText::setDescription(m_tableView, empty ? qtTrId("savedServers.table.emptyHelp")
                                                      : qtTrId("savedServers.table.help"));
    // With no server there is none to select: the subtitle speaks of none,
    // and the hint tells how to add one.
    m_subtitleLabel->setText(empty ? qtTrId("savedServers.subtitle.empty") : qtTrId("savedServers.subtitle"));
    m_hintLabel->setText(empty ? qtTrId("savedServers.hint.empty") : qtTrId("savedServers.hint"));
}

// The server to select again after a re-sort: the one selected in the table or, with none selected
// there, the one the store remembers.
std::optional<QUuid> SavedServersViewController::identifierToKeep() const
{
    if (const auto record = selectedRecord())
        return record->id;
    return m_store.cachedSelectedID();
}

// Sorting.

void SavedServersViewController::sortFieldChanged(int index)
{
    const auto field = savedServersSortFieldFromRawValue(m_sortFieldPopUp->itemData(index).toString());
    if (!field)
        return;
    // Taken before the preference changes and the rows move. The refresh then finds the same
    // server by id, wherever the new order has put it.
    const auto keep = identifierToKeep();
    m_preferencesStore.updateSavedServersSortField(*field);
    refresh(keep);
}

void SavedServersViewController::sortDirectionChanged(int index)
{
    const QVariant ascending = m_sortDirectionPopUp->itemData(index);
    // An item without data would otherwise read as false, which means descending.
    if (!ascending.isValid())
        return;
    const auto keep = identifierToKeep();
    m_preferencesStore.updateSavedServersSortAscending(ascending.toBool());
    refresh(keep);
}

// Connecting.

std::optional<SavedServersViewController::ConnectionPasswords>
SavedServersViewController::readConnectionPasswords(const SavedServerRecord &record)
{
    // A failed read shows the error and gives none, which stops the connection. A password that is
    // merely absent is no error: the server's becomes an empty string, the channel's falls back to
    // the one in the record.
    const ServerPasswordStore::PasswordsReadResult read = m_passwordStore.storedPasswords(record.id);
    if (read.error) {
        presentErrorAlert(read.error->localizedDescription());
        return std::nullopt;
    }
    return ConnectionPasswords{read.passwords.server.value_or(QString()),
                               read.passwords.channel.value_or(record.initialChannelPassword)};
}

void SavedServersViewController::connectSelectedServer()
{
    // Does nothing without a selected server or while an earlier attempt has not reported back.
    const auto record = selectedRecord();
    if (!record || m_isConnecting || !m_connectionController)
        return;
    const auto passwords = readConnectionPasswords(*record);
    if (!passwords || !m_connectionController)
        return;

    // Set before the call, not after it: if the completion ran during the call, setting the flag
    // afterwards would leave it on and block every later attempt.
    m_isConnecting = true;
    // The completion may come after this view is gone. The guarded pointer is null by then, and
    // the callback returns without touching any member.
    const QPointer<SavedServersViewController> self(this);
    TeamTalkConnectOptions options;
    options.initialChannelPath = record->initialChannelPath;
    options.initialChannelPassword = passwords->channel;
    options.preferJoinLastChannelFromServer = false;
    m_connectionController->connect(*record, passwords->server, options,
                                    [self](const std::optional<TeamTalkConnectionError> &error) {
                                        if (!self)
                                            return;
                                        self->m_isConnecting = false;
                                        if (error)
                                            self->presentErrorAlert(error->errorDescription());
                                    });
}

// Adding, editing, deleting.

void SavedServersViewController::addServer(QObject *)
{
    SavedServerDraft draft;
    draft.tcpPort = QStringLiteral("10333");
    draft.udpPort = QStringLiteral("10333");
    // Only a starting value: what counts is the draft that the editor hands back.
    draft.nickname = m_preferencesStore.preferences().defaultNickname;

    SavedServerEditorWindowController::open(
        SavedServerEditorMode::add, draft, window(), this,
        [this](const std::optional<SavedServerDraft> &confirmed) {
            // Without a confirmed draft nothing is stored, so leaving the editor has no effect on
            // the list.
            if (confirmed)
                addConfirmedServer(*confirmed);
        });
}

void SavedServersViewController::addConfirmedServer(const SavedServerDraft &confirmed)
{
    // The id is made here because the passwords and the record are stored separately and are tied
    // together only by it.
    const QUuid id = QUuid::createUuid();
    const auto record = confirmed.makeRecord(id);
    // A draft that yields no record ends here, before anything has been written.
    if (!record)
        return;
    // Nothing is left under the new identifier when this fails.
    if (const auto error = m_passwordStore.setStoredPasswords(
            id, {confirmed.password, confirmed.initialChannelPassword}, {})) {
        presentErrorAlert(error->localizedDescription());
        return;
    }
    // The record follows its passwords, so a server whose passwords could not be stored never
    // appears in the list.
    m_store.add(*record);
    m_store.setSelectedServer(id);
    refresh(id);
    // The keys go on from the new row, where the screen reader is.
    m_tableView->setFocus(Qt::OtherFocusReason);
}

void SavedServersViewController::editSelectedServer(QObject *)
{
    const auto record = selectedRecord();
    if (!record)
        return;
    // Read before the editor opens: if the passwords cannot be read, the error is shown and there
    // is no editing, rather than a form with blank passwords that could be saved over the real
    // ones.
    const ServerPasswordStore::PasswordsReadResult read = m_passwordStore.storedPasswords(record->id);
    if (read.error) {
        presentErrorAlert(read.error->localizedDescription());
        return;
    }
    // A missing server password becomes an empty string, while the channel password is passed on
    // as the optional it was read as, so the draft can tell a missing one from an empty one.
    const SavedServerDraft draft(*record, read.passwords.server.value_or(QString()), read.passwords.channel);
    // The id and the earlier passwords are copied into the callback, so the answer applies to the
    // server the editor was opened for, even if another one is selected by then.
    const QUuid id = record->id;
    const ServerPasswordStore::StoredPasswords previous = read.passwords;
    SavedServerEditorWindowController::open(
        SavedServerEditorMode::edit, draft, window(), this,
        [this, id, previous](const std::optional<SavedServerDraft> &confirmed) {
            if (confirmed)
                applyEditedServer(id, *confirmed, previous);
        });
}

void SavedServersViewController::applyEditedServer(const QUuid &id, const SavedServerDraft &confirmed,
                                                   const ServerPasswordStore::StoredPasswords &previous)
{
    const auto updated = confirmed.makeRecord(id);
    // A server removed meanwhile gets no passwords that nothing would own.
    if (!updated || !m_store.record(id))
        return;
    const ServerPasswordStore::StoredPasswords passwords{confirmed.password, confirmed.initialChannelPassword};
    if (const auto error = m_passwordStore.setStoredPasswords(id, passwords, previous)) {
        presentErrorAlert(error->localizedDescription());
        return;
    }
    // The passwords are already the new ones here. If the store does not take the record, the same
    // call with the two sets exchanged puts the earlier ones back, and the list is not refreshed.
    if (!m_store.update(*updated)) {
        (void)m_passwordStore.setStoredPasswords(id, previous, passwords);
        return;
    }
    // The edited server is selected again by id, as new contents may move it to another row in the
    // sorted list.
    m_store.setSelectedServer(id);
    refresh(id);
    m_tableView->setFocus(Qt::OtherFocusReason);
}

void SavedServersViewController::deleteSelectedServer(QObject *)
{
    const auto record = selectedRecord();
    if (!record)
        return;
    // Nothing is deleted yet: the removal waits for the answer, handled in the callback below.
    QMessageBox *box = SavedServerAlerts::make(QMessageBox::Warning, qtTrId("savedServers.alert.delete.title"),
                                               qtTrId("savedServers.alert.delete.message").arg(record->name), this);
    QPushButton *confirm = box->addButton(qtTrId("savedServers.alert.delete.confirm"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(qtTrId("savedServers.alert.delete.cancel"), QMessageBox::RejectRole);
    // Return answers with the deletion, Escape with cancelling.
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    // The id is fixed when the question is asked, so the answer concerns the server named in it,
    // whatever is selected later.
    const QUuid id = record->id;
    SavedServerAlerts::open(box, this, [this, confirm, id](QAbstractButton *answer) {
        // Any answer but the confirm button leaves the server in place.
        if (answer == confirm)
            deleteServer(id);
    });
}

void SavedServersViewController::deleteServer(const QUuid &id)
{
    // The neighbour in the order shown takes the selection.
    const auto row = m_model->rowOf(id);
    // The server may have gone from the list while the question was open.
    if (!row)
        return;
    // A reference into the model, whose contents the refresh at the end replaces; the neighbour's
    // id is therefore copied out beforehand.
    const QList<SavedServerRecord> &shown = m_model->records();
    std::optional<QUuid> next;
    // With A, B, C shown, deleting B selects C, and deleting C selects B since nothing follows it.
    // Deleting the only server leaves no selection.
    if (*row + 1 < shown.size())
        next = shown.at(*row + 1).id;
    else if (*row > 0)
        next = shown.at(*row - 1).id;

    // The record goes only once its passwords are gone; a half-done removal
    // is undone by the password store, so record and passwords stay together.
    if (const auto error = m_passwordStore.deleteStoredPasswords(id)) {
        presentErrorAlert(error->localizedDescription());
        return;
    }
    m_store.remove(id);
    // The neighbour is remembered before the refresh, which then selects it in the shortened list
    // and updates the menu state.
    m_store.setSelectedServer(next);
    refresh(next);
}

// Context menu and alerts.

QMenu *SavedServersViewController::contextMenu()
{
    // The menu is built on the first request and kept as a child of this view; later requests get
    // the same one.
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(qtTrId("savedServers.menu.title"), this);
        m_editAction = m_contextMenu->addAction(qtTrId("savedServers.menu.edit"), this, [this] { editSelectedServer(); });
        m_deleteAction =
            m_contextMenu->addAction(qtTrId("savedServers.menu.delete"), this, [this] { deleteSelectedServer(); });
        m_exportAction =
            m_contextMenu->addAction(qtTrId("savedServers.menu.exportTT"), this, [this] { exportSelectedTTFile(); });
        // Whether an item is enabled is worked out anew at each opening, because the menu outlives
        // the selection it was first opened for.
        connect(m_contextMenu, &QMenu::aboutToShow, this, [this] {
            for (QAction *action : m_contextMenu->actions())
                action->setEnabled(validateUserInterfaceItem(action));
        });
    }
    return m_contextMenu;
}

bool SavedServersViewController::validateUserInterfaceItem(const QAction *item) const
{
    // Editing and deleting need a selected row; any other item, and a null one, is reported as
    // enabled.
    if (item && (item == m_editAction || item == m_deleteAction))
        return selectedRow().has_value();
    return true;
}

// Shows one message with a single OK button, which is also the default. No answer handler is
// passed, as there is nothing to decide.
void SavedServersViewController::presentErrorAlert(const QString &message)
{
    QMessageBox *box =
        SavedServerAlerts::make(QMessageBox::Critical, qtTrId("savedServers.alert.error.title"), message, this);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    SavedServerAlerts::open(box, this);
}
