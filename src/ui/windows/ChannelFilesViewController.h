#pragma once

#include "model/ConnectedServerSession.h"
#include "ui/windows/TransferSpeedMeter.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class AccessibilityAnnouncer;
class ChannelFilesTableModel;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class TeamTalkConnectionController;
class WindowTableView;

// The files of the user's channel: upload, download, delete, and the running
// transfers in a footer with their progress and a Cancel button. It follows
// the snapshots the owner hands it and the transfer progress between them.
class ChannelFilesViewController : public QWidget
{
    Q_OBJECT
public:
    struct SortDescriptor
    {
        enum class Key { name, size, uploader };
        Key key;
        bool ascending = true;

        bool operator==(const SortDescriptor &) const = default;
    };

    ChannelFilesViewController(const ConnectedServerSession &session, TeamTalkConnectionController *connectionController,
                               AccessibilityAnnouncer &announcer, QWidget *parent = nullptr);

    void update(const ConnectedServerSession &session);
    void updateActiveTransfers(const QList<FileTransferProgress> &transfers, qint32 currentChannelID);
    // Speaks the end of a transfer while the window is shown.
    void announceTransferResult(const QString &fileName, bool isDownload, bool success);

    void promptUpload();
    void downloadSelectedFile();
    void deleteSelectedFile();
    void cancelActiveTransfer();

    // As a click on a column's header: that column's order first, reversed by
    // a second click; the other columns keep deciding between equal files.
    // The new order is announced.
    void sortByColumn(int column);
    // The table's context menu: one item per column, the deciding one checked.
    void addSortItems(QMenu *menu);
    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }

    // Stable; no descriptor keeps the snapshot's order.
    static QList<ChannelFile> sortedFiles(QList<ChannelFile> files, const QList<SortDescriptor> &descriptors);
    // The uploads that the channel does not list yet, in the snapshot's order.
    static QList<FileTransferProgress> pendingUploads(const ConnectedServerSession &session);
    // A name from the server reduced to a plain file name for the save dialog.
    static QString suggestedDownloadName(const QString &serverName);

    // Monotonic milliseconds, for the speed; tests drive their own clock. The
    // measurement starts again with it.
    void setClock(std::function<qint64()> clock);

    const ConnectedServerSession &session() const { return m_session; }
    std::optional<ChannelFile> selectedFile() const;
    WindowTableView *tableView() const { return m_tableView; }
    ChannelFilesTableModel *model() const { return m_model; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QPushButton *uploadButton() const { return m_uploadButton; }
    QPushButton *downloadButton() const { return m_downloadButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QWidget *transferFooterView() const { return m_transferFooterView; }
    QLabel *transferNameLabel() const { return m_transferNameLabel; }
    QLabel *transferStatsLabel() const { return m_transferStatsLabel; }
    QProgressBar *transferProgressBar() const { return m_transferProgressBar; }
    QPushButton *transferCancelButton() const { return m_transferCancelButton; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void configureUI();
    void configureTransferFooter();
    void reloadFiles();
    void updateTransferFooter();
    void updateButtonStates();
    void presentActionError(const QString &text);
    std::optional<FileTransferProgress> footerTransfer() const;

    QPointer<TeamTalkConnectionController> m_connectionController;
    AccessibilityAnnouncer &m_announcer;
    ConnectedServerSession m_session;
    QList<SortDescriptor> m_sortDescriptors;
    TransferSpeedMeter m_speedMeter;
    QSet<qint32> m_cancelledTransferIDs;
    std::function<qint64()> m_clock;

    ChannelFilesTableModel *m_model = nullptr;
    WindowTableView *m_tableView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_uploadButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QWidget *m_transferFooterView = nullptr;
    QProgressBar *m_transferProgressBar = nullptr;
    QLabel *m_transferNameLabel = nullptr;
    QLabel *m_transferStatsLabel = nullptr;
    QPushButton *m_transferCancelButton = nullptr;
};
