/*
 * Shows a sorted table of the channel's files above a footer for one running transfer, and turns
 * clicks, keys and menu items into calls on the connection controller. The widget keeps its own
 * copy of the session: update replaces it whole and updateActiveTransfers replaces only its
 * transfers, after which the table, buttons and footer are derived from it again. The file actions
 * work on the selected file and copy it before opening a dialog, because new snapshots can arrive
 * while the dialog is open. Their callbacks check a guarded pointer first, since the widget may be
 * gone when an answer comes.
 */
#include "ui/windows/ChannelFilesViewController.h"

#include "platform/AccessibilityAnnouncer.h"
#include "session/SafeFileName.h"
#include "session/TeamTalkConnectionController.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/FilePanel.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"
#include "ui/common/TableColumns.h"
#include "ui/windows/ChannelFilesTableModel.h"
#include "ui/windows/TransferFooterText.h"
#include "ui/windows/WindowAlerts.h"
#include "ui/windows/WindowTableView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Key = ChannelFilesViewController::SortDescriptor::Key;

// Both the header clicks and the menu checks go through this mapping, so a column and its sort key
// agree in both places.
Key keyOfColumn(int column)
{
    switch (column) {
    case ChannelFilesTableModel::size:
        return Key::size;
    case ChannelFilesTableModel::uploader:
        return Key::uploader;
    default:
        return Key::name;
    }
}

// Negative, zero or positive, as for a string comparison. Names that differ only in case count as
// equal, which leaves the decision to the next descriptor or to the snapshot's order. Sizes are
// compared, not subtracted, so a large difference is not squeezed into an int.
int compareFiles(const ChannelFile &a, const ChannelFile &b, Key key)
{
    switch (key) {
    case Key::name:
        return QString::compare(a.name, b.name, Qt::CaseInsensitive);
    case Key::size:
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    case Key::uploader:
        return QString::compare(a.uploader, b.uploader, Qt::CaseInsensitive);
    }
    return 0;
}

QString sortAnnouncement(const ChannelFilesViewController::SortDescriptor &descriptor)
{
    switch (descriptor.key) {
    case Key::name:
        return descriptor.ascending ? qtTrId("files.sorted.name.ascending") : qtTrId("files.sorted.name.descending");
    case Key::size:
        return descriptor.ascending ? qtTrId("files.sorted.size.ascending") : qtTrId("files.sorted.size.descending");
    case Key::uploader:
        return descriptor.ascending ? qtTrId("files.sorted.uploader.ascending")
                                    : qtTrId("files.sorted.uploader.descending");
    }
    return QString();
}

// The timer starts at the first call and is shared by all instances. Only differences between two
// readings mean something, and a change of the system's time does not disturb them.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

ChannelFilesViewController::ChannelFilesViewController(const ConnectedServerSession &session,
                                                       TeamTalkConnectionController *connectionController,
                                                       AccessibilityAnnouncer &announcer, QWidget *parent)
    : QWidget(parent), m_connectionController(connectionController), m_announcer(announcer), m_session(session),
      m_clock(monotonicMs)
{
    // The widgets must exist first: the two calls after this one use the table, buttons and footer
    // without checking their pointers.
    configureUI();
    reloadFiles();
    updateTransferFooter();
}

void ChannelFilesViewController::configureUI()
{
    m_titleLabel = new HeadingLabel(qtTrId("files.window.title"), this);
    m_emptyLabel = new QLabel(qtTrId("files.empty"), this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);

    m_model = new ChannelFilesTableModel(this);
    m_tableView = new WindowTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->setAccessibleName(qtTrId("files.table.accessibilityLabel"));
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setMinimumHeight(300);
    // The name takes the spare width; the size is never cut.
    TableColumns::install(m_tableView, ChannelFilesTableModel::name, {280, TableColumns::fitContent, 160});
    QHeaderView *header = m_tableView->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 puts the arrow on no column, which matches the empty descriptor list: the files
    // start in the snapshot's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, &ChannelFilesViewController::sortByColumn);
    // The three handlers below are plain function objects stored in the table, not connections
    // that Qt ends together with the receiver, so each one checks that this widget still exists.
    QPointer<ChannelFilesViewController> guard(this);
    // The header takes no keyboard focus: the table's context menu (Shift+F10,
    // the Menu key) sorts by each column as a click on its header does.
    m_tableView->onContextMenu = [guard](QMenu *menu, const QModelIndex &) {
        if (guard)
            guard->addSortItems(menu);
    };
    m_tableView->onReturnKey = [guard] {
        if (guard)
            guard->downloadSelectedFile();
    };
    m_tableView->onDeleteKey = [guard] {
        if (guard)
            guard->deleteSelectedFile();
    };
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, &ChannelFilesViewController::downloadSelectedFile);
    // setModel gives the view a new selection model, so this connection has to come after it. A
    // model set later would need the connection again.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ChannelFilesViewController::updateButtonStates);

    m_uploadButton = new QPushButton(qtTrId("files.action.upload"), this);
    m_uploadButton->setAccessibleName(qtTrId("files.action.upload.accessibilityLabel"));
    m_downloadButton = new QPushButton(qtTrId("files.action.download"), this);
    m_downloadButton->setAccessibleName(qtTrId("files.action.download.accessibilityLabel"));
    m_deleteButton = new QPushButton(qtTrId("files.action.delete"), this);
    m_deleteButton->setAccessibleName(qtTrId("files.action.delete.accessibilityLabel"));
    // Inside a dialog, an auto-default button can take the Return key, which in the table means
    // download.
    for (QPushButton *button : {m_uploadButton, m_downloadButton, m_deleteButton})
        button->setAutoDefault(false);
    m_downloadButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    connect(m_uploadButton, &QPushButton::clicked, this, &ChannelFilesViewController::promptUpload);
    connect(m_downloadButton, &QPushButton::clicked, this, &ChannelFilesViewController::downloadSelectedFile);
    connect(m_deleteButton, &QPushButton::clicked, this, &ChannelFilesViewController::deleteSelectedFile);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_uploadButton);
    buttons->addWidget(m_downloadButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch();

    // Built before the layout and the tab order below, since both use the footer's widgets.
    configureTransferFooter();

    auto *layout = new QVBoxLayout(this);
    WindowLayout::setMargin(layout);
    layout->setSpacing(12);
    layout->addWidget(m_titleLabel);
    // The table and the empty label have the same stretch and reloadFiles shows only one of them,
    // so whichever is visible fills the same space.
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_emptyLabel, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_transferFooterView);

    // The footer's Cancel is part of the round, after the actions.
    setTabOrder(m_tableView, m_uploadButton);
    setTabOrder(m_uploadButton, m_downloadButton);
    setTabOrder(m_downloadButton, m_deleteButton);
    setTabOrder(m_deleteButton, m_transferCancelButton);
}

// Builds the footer once and leaves it hidden. Later updates only change its texts and its
// visibility, so the keyboard focus can stay on Cancel while progress comes in.
void ChannelFilesViewController::configureTransferFooter()
{
    auto *footer = new QFrame(this);
    footer->setFrameShape(QFrame::StyledPanel);
    m_transferFooterView = footer;
    m_transferNameLabel = new QLabel(footer);
    // A file name is shown letter for letter. With the automatic format, a name that looks like
    // HTML would be rendered as such.
    m_transferNameLabel->setTextFormat(Qt::PlainText);
    m_transferNameLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont nameFont = m_transferNameLabel->font();
    nameFont.setWeight(QFont::Medium);
    m_transferNameLabel->setFont(nameFont);
    m_transferStatsLabel = new QLabel(footer);
    m_transferStatsLabel->setTextFormat(Qt::PlainText);
    m_transferCancelButton = new QPushButton(qtTrId("files.transfer.cancel"), footer);
    m_transferCancelButton->setAutoDefault(false);
    connect(m_transferCancelButton, &QPushButton::clicked, this, &ChannelFilesViewController::cancelActiveTransfer);
    m_transferProgressBar = new QProgressBar(footer);
    m_transferProgressBar->setRange(0, 100);
    m_transferProgressBar->setValue(0);
    m_transferProgressBar->setTextVisible(false);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(m_transferNameLabel, 1);
    line->addWidget(m_transferStatsLabel);
    line->addWidget(m_transferCancelButton);
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->addLayout(line);
    layout->addWidget(m_transferProgressBar);
    footer->hide();
}

void ChannelFilesViewController::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    // Readings of two different clocks cannot be subtracted from each other, so the old samples go
    // before the footer takes its first one from the new clock.
    m_speedMeter.reset();
    updateTransferFooter();
}

void ChannelFilesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tableView->setFocus(Qt::OtherFocusReason);
}

// Descriptors are asked in order and the first one that finds a difference decides. With size
// descending, then name ascending, the files b (10), a (10) and c (20) become c, a, b: c wins by
// size, and the tie between a and b falls to the name.
QList<ChannelFile> ChannelFilesViewController::sortedFiles(QList<ChannelFile> files,
                                                         const QList<SortDescriptor> &descriptors)
{
    if (descriptors.isEmpty())
        return files;
    std::stable_sort(files.begin(), files.end(), [&descriptors](const ChannelFile &a, const ChannelFile &b) {
        for (const SortDescriptor &descriptor : descriptors) {
            const int order = compareFiles(a, b, descriptor.key);
            // Both directions use a strict comparison, and full equality ends in false below. The
            // sort requires this: negating the ascending result for descending order would put
            // equal files before each other.
            if (order != 0)
                return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    return files;
}

// An upload is matched to the list by its exact name, as a transfer and a file are not compared by
// id here. An upload under a name the channel already lists therefore gets no row of its own and
// shows only in the footer.
QList<FileTransferProgress> ChannelFilesViewController::pendingUploads(const ConnectedServerSession &session)
{
    QSet<QString> listed;
    for (const ChannelFile &file : session.channelFiles)
        listed.insert(file.name);
    QList<FileTransferProgress> uploads;
    for (const FileTransferProgress &transfer : session.activeTransfers)
        if (!transfer.isDownload && !listed.contains(transfer.fileName))
            uploads.append(transfer);
    return uploads;
}

QString ChannelFilesViewController::suggestedDownloadName(const QString &serverName)
{
    // No folder, no control character, and no leading dot that would hide
    // the file or make it a configuration file.
    QString name = SafeFileName::baseName(serverName);
    // Dots and spaces are skipped in one loop, so a mix of them cannot leave a dot in front. A
    // base name of ". .notes " becomes "notes", while "..." becomes empty and falls back to
    // "file".
    qsizetype start = 0;
    while (start < name.size() && (name.at(start) == QLatin1Char('.') || name.at(start).isSpace()))
        ++start;
    name = name.mid(start).trimmed();
    return name.isEmpty() ? QStringLiteral("file") : name;
}

// Returns a copy, because the model's pointer is good only until its list is replaced. A selected
// upload row gives no file, and so download and delete do nothing for it.
std::optional<ChannelFile> ChannelFilesViewController::selectedFile() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const ChannelFile *file = m_model->fileAt(rows.first().row());
    return file ? std::optional<ChannelFile>(*file) : std::nullopt;
}

void ChannelFilesViewController::reloadFiles()
{
    // The selected file stays selected by its id, wherever its row goes.
    const std::optional<ChannelFile> selected = selectedFile();
    m_model->setContent(sortedFiles(m_session.channelFiles, m_sortDescriptors), pendingUploads(m_session));
    if (selected) {
        const int row = m_model->rowOfFile(selected->id);
        QItemSelectionModel *selection = m_tableView->selectionModel();
        if (row >= 0) {
            const QModelIndex index = m_model->index(row, 0);
            // After a content change without a reset the row is still selected, and selecting it
            // again is skipped.
            if (!selection->isRowSelected(row, QModelIndex()))
                selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // The current row is what the arrow keys start from. NoUpdate moves it without
            // touching the selection made above.
            if (m_tableView->currentIndex().row() != row)
                selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
    // Pending uploads count as rows, so the first upload into an empty channel already brings up
    // the table.
    const bool empty = m_model->rowCount() == 0;
    m_emptyLabel->setVisible(empty);
    m_tableView->setVisible(!empty);
    updateButtonStates();
}

// The list runs from the deciding key to the weakest. Clicking size, then name, then name again
// gives size up; then name up, size up; then name down, size up.
void ChannelFilesViewController::sortByColumn(int column)
{
    const Key key = keyOfColumn(column);
    if (!m_sortDescriptors.isEmpty() && m_sortDescriptors.first().key == key) {
        m_sortDescriptors.first().ascending = !m_sortDescriptors.first().ascending;
    } else {
        // Dropping the older entry keeps each key in the list at most once. A column that returns
        // to the front starts ascending, whatever its direction was before.
        m_sortDescriptors.removeIf([key](const SortDescriptor &d) { return d.key == key; });
        m_sortDescriptors.prepend({key, true});
    }
    const bool ascending = m_sortDescriptors.first().ascending;
    m_tableView->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    reloadFiles();
    // The header's arrow is not read out: the new order is said.
    m_announcer.announce(sortAnnouncement(m_sortDescriptors.first()));
}

void ChannelFilesViewController::addSortItems(QMenu *menu)
{
    const bool sorted = !m_sortDescriptors.isEmpty();
    // Key{} is only a filler and equals the name key. The check of sorted below keeps the name
    // item from looking chosen before any sort.
    const Key primary = sorted ? m_sortDescriptors.first().key : Key{};
    // Indexed by column number, so the order must follow the model's Column values from name to
    // uploader.
    const QString titles[] = {qtTrId("files.sort.name"), qtTrId("files.sort.size"), qtTrId("files.sort.uploader")};
    for (int column = ChannelFilesTableModel::name; column <= ChannelFilesTableModel::uploader; ++column) {
        QAction *item = menu->addAction(titles[column]);
        item->setCheckable(true);
        item->setChecked(sorted && primary == keyOfColumn(column));
        QPointer<ChannelFilesViewController> guard(this);
        connect(item, &QAction::triggered, this, [guard, column] {
            if (guard)
                guard->sortByColumn(column);
        });
    }
}

void ChannelFilesViewController::update(const ConnectedServerSession &session)
{
    // Both comparisons need the old session, so they are prepared before it is overwritten.
    const bool filesChanged = session.channelFiles != m_session.channelFiles;
    const QList<FileTransferProgress> uploadsBefore = pendingUploads(m_session);
    m_session = session;
    if (filesChanged || pendingUploads(m_session) != uploadsBefore)
        reloadFiles();
    else
        updateButtonStates();
    updateTransferFooter();
}

void ChannelFilesViewController::updateActiveTransfers(const QList<FileTransferProgress> &transfers,
                                                       qint32 currentChannelID)
{
    // Transfers for another channel than the snapshot's are dropped, because the stored file list
    // they would be compared with belongs to the old channel.
    if (currentChannelID != m_session.currentChannelID)
        return;
    const QList<FileTransferProgress> uploadsBefore = pendingUploads(m_session);
    m_session.activeTransfers = transfers;
    // Download progress stays out of this comparison and refreshes only the footer. A changed
    // pending upload does reload, and setContent then limits the signals to the rows that differ.
    if (pendingUploads(m_session) != uploadsBefore)
        reloadFiles();
    updateTransferFooter();
}

// Runs after each selection change and after new session data, as both decide what is allowed.
// Upload needs a channel id above 0, download a selected file, and delete also a right to that
// file.
void ChannelFilesViewController::updateButtonStates()
{
    m_uploadButton->setEnabled(m_session.currentChannelID > 0);
    const std::optional<ChannelFile> file = selectedFile();
    m_downloadButton->setEnabled(file.has_value());
    bool canDelete = false;
    if (file) {
        if (const std::optional<ConnectedServerUser> me = ConnectedServerSession::findUser(m_session.rootChannels))
            canDelete = me->isAdministrator || me->isChannelOperator || me->username == file->uploader;
    }
    m_deleteButton->setEnabled(canDelete);
}

// The first transfer not cancelled here is shown. With transfers 7 and 8, the footer shows 7, and
// after a cancel of 7 it shows 8, even while 7 is still listed.
std::optional<FileTransferProgress> ChannelFilesViewController::footerTransfer() const
{
    for (const FileTransferProgress &transfer : m_session.activeTransfers)
        if (!m_cancelledTransferIDs.contains(transfer.transferID))
            return transfer;
    return std::nullopt;
}

void ChannelFilesViewController::updateTransferFooter()
{
    QSet<qint32> listed;
    for (const FileTransferProgress &transfer : std::as_const(m_session.activeTransfers))
        listed.insert(transfer.transferID);
    // An id is remembered only while its transfer is listed. This keeps the set small, and a later
    // transfer with the same id is not hidden.
    m_cancelledTransferIDs.intersect(listed);

    const std::optional<FileTransferProgress> transfer = footerTransfer();
    if (!transfer) {
        // Asked before hiding, because a hidden button loses the focus and the answer would then
        // be false.
        const bool hadFocus = m_transferCancelButton->hasFocus();
        m_transferFooterView->hide();
        // A transfer that starts after a pause gets a fresh measurement instead of one stretched
        // over the idle time.
        m_speedMeter.reset();
        // The focus leaves the vanished button for the table, not for nowhere.
        if (hadFocus)
            m_tableView->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Sampled once per update and used for both the visible and the spoken line, so the two give
    // the same speed. The id goes along because the footer can move from one transfer to another
    // between samples.
    const double speed = m_speedMeter.sample(transfer->transferID, transfer->transferred, m_clock());
    m_transferProgressBar->setValue(TransferFooterText::percent(*transfer));
    m_transferNameLabel->setText(TransferFooterText::nameLine(*transfer));
    m_transferStatsLabel->setText(TransferFooterText::statsLine(*transfer, speed));
    const QString spoken = TransferFooterText::accessibleLine(*transfer, speed);
    AccessibleText::setName(m_transferFooterView, spoken);
    // Read after the button's name when the keyboard reaches it.
    AccessibleText::setDescription(m_transferCancelButton, spoken);
    AccessibleText::setName(m_transferProgressBar, TransferFooterText::nameLine(*transfer));
    m_transferFooterView->show();
}

void ChannelFilesViewController::cancelActiveTransfer()
{
    const std::optional<FileTransferProgress> transfer = footerTransfer();
    if (!transfer)
        return;
    // Marked before the footer is updated, so the transfer vanishes from it at once, without
    // waiting for the next transfer list.
    m_cancelledTransferIDs.insert(transfer->transferID);
    if (m_connectionController)
        m_connectionController->cancelFileTransfer(transfer->transferID);
    updateTransferFooter();
}

// The panel answers through a callback. By then the widget or the connection controller may be
// gone, and an empty path means there is nothing to send.
void ChannelFilesViewController::promptUpload()
{
    QFileDialog *panel = FilePanel::make(qtTrId("files.upload.panelTitle"));
    panel->setObjectName(QStringLiteral("uploadPanel"));
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, qtTrId("files.upload.panelPrompt"));
    QPointer<ChannelFilesViewController> guard(this);
    FilePanel::open(panel, this, this, [guard](const QString &path) {
        if (!guard || path.isEmpty() || !guard->m_connectionController)
            return;
        const QString name = QFileInfo(path).fileName();
        // The channel id is read when the path arrives, not when the panel opens, so the upload
        // goes to the channel of the latest snapshot.
        guard->m_connectionController->sendFile(
            guard->m_session.currentChannelID, path, [guard, name](const std::optional<TeamTalkConnectionError> &error) {
                if (!guard)
                    return;
                // Spoken only once the server took the upload.
                if (error)
                    guard->presentActionError(error->errorDescription());
                else
                    guard->m_announcer.announce(qtTrId("files.transfer.uploadStarted").arg(name));
            });
    });
}

void ChannelFilesViewController::downloadSelectedFile()
{
    const std::optional<ChannelFile> file = selectedFile();
    if (!file)
        return;
    QFileDialog *panel = FilePanel::make(qtTrId("files.download.panelTitle"));
    panel->setObjectName(QStringLiteral("downloadPanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, qtTrId("files.download.panelPrompt"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Without an existing download folder the panel keeps its own starting folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        panel->setDirectory(folder);
    // Only a suggestion: the file is written to the path the panel returns, while the announcement
    // uses the server's name unchanged.
    panel->selectFile(suggestedDownloadName(file->name));
    QPointer<ChannelFilesViewController> guard(this);
    // The file's ids are fixed here, so a new selection or a reload while the panel is open does
    // not change which file is fetched.
    const ChannelFile chosen = *file;
    FilePanel::open(panel, this, this, [guard, chosen](const QString &path) {
        if (!guard || path.isEmpty() || !guard->m_connectionController)
            return;
        guard->m_connectionController->receiveFile(
            chosen.channelID, chosen.id, path, [guard, chosen](const std::optional<TeamTalkConnectionError> &error) {
                // This answer covers only the start of the download. The end of a transfer is
                // spoken by announceTransferResult.
                if (!guard)
                    return;
                if (error)
                    guard->presentActionError(error->errorDescription());
                else
                    guard->m_announcer.announce(qtTrId("files.transfer.downloadStarted").arg(chosen.name));
            });
    });
}

void ChannelFilesViewController::deleteSelectedFile()
{
    const std::optional<ChannelFile> file = selectedFile();
    if (!file)
        return;
    QPointer<ChannelFilesViewController> guard(this);
    // The file named in the question is the one that is deleted, even if the selection moves
    // before the user confirms.
    const ChannelFile chosen = *file;
    WindowAlerts::ask(this, QMessageBox::Critical, qtTrId("files.delete.title").arg(chosen.name),
                      qtTrId("files.delete.message"), qtTrId("files.delete.confirm"), [guard, chosen] {
                          if (!guard || !guard->m_connectionController)
                              return;
                          guard->m_connectionController->deleteChannelFile(
                              chosen.channelID, chosen.id, [guard](const std::optional<TeamTalkConnectionError> &error) {
                                  // Success is silent and removes no row here. The file leaves the
                                  // table when update brings a snapshot without it.
                                  if (guard && error)
                                      guard->presentActionError(error->errorDescription());
                              });
                      });
}

void ChannelFilesViewController::announceTransferResult(const QString &fileName, bool isDownload, bool success)
{
    // Only from a window on screen (a minimized one is not): the shell says
    // the result otherwise.
    if (!window()->isVisible() || window()->isMinimized())
        return;
    // The direction picks the pair and the outcome picks the text: a failed download gives
    // "files.transfer.downloadFailed".
    const char *key = isDownload ? (success ? "files.transfer.downloaded" : "files.transfer.downloadFailed")
                                 : (success ? "files.transfer.uploaded" : "files.transfer.uploadFailed");
    m_announcer.announce(qtTrId(key).arg(fileName));
}

// Upload, download and delete all report their errors here, under one title, with the text of the
// connection error.
void ChannelFilesViewController::presentActionError(const QString &text)
{
    WindowAlerts::showError(this, qtTrId("connectedServer.action.error.title"), text);
}
