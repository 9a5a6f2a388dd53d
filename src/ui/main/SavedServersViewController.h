#pragma once

#include "model/SavedServerRecord.h"
#include "settings/TTFileService.h"
#include "settings/TeamTalkConfigAccessStore.h"
#include "settings/TeamTalkConfigImporter.h"
#include "settings/ServerPasswordStore.h"
#include "settings/TeamTalkImportResult.h"
#include "ui/main/SavedServersTableModel.h"
#include "ui/main/SavedServersTableViewActionDelegate.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppPreferencesStore;
class HeadingLabel;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class SavedServerDraft;
class SavedServerStore;
class SavedServersMenuState;
class SavedServersTableView;
class TeamTalkConnectionController;
class UserDefaults;

// The main window's content while no server is connected: the saved servers in
// a sortable table, with add, edit, delete, connect, import of the official
// client's servers and export to .tt files. Every action is reached from the
// keyboard: the menu bar (through the application delegate), Return and
// Delete in the table, and the table's context menu. Main thread only.
class SavedServersViewController : public QWidget, public SavedServersTableViewActionDelegate
{
    Q_OBJECT

public:
    using Column = SavedServersTableModel::Column;

    // The importer looks for the official client's files under `homeDirectory`
    // and keeps its bookmark in `importDefaults`, the application's settings
    // (which must outlive the list).
    SavedServersViewController(SavedServerStore &store, ServerPasswordStore &passwordStore,
                               AppPreferencesStore &preferencesStore, SavedServersMenuState &menuState,
                               TeamTalkConnectionController &connectionController, UserDefaults &importDefaults,
                               const QString &homeDirectory, QWidget *parent = nullptr);
    ~SavedServersViewController() override;

    // Actions; the sender is ignored.
    void addServer(QObject *sender = nullptr);
    void editSelectedServer(QObject *sender = nullptr);
    void deleteSelectedServer(QObject *sender = nullptr) override;
    void importTeamTalkServers(QObject *sender = nullptr);
    void exportSelectedTTFile(QObject *sender = nullptr);
    void connectSelectedServer() override;

    void sortFieldChanged(int index);
    void sortDirectionChanged(int index);

    // Whether an action of the context menu applies now.
    bool validateUserInterfaceItem(const QAction *item) const;
    QMenu *contextMenu() override;

    void presentErrorAlert(const QString &message);
    // Asks for the file to import in an open panel; `chosen` gets it, and
    // is not called when the user cancels.
    void promptForImportFile(std::function<void(const QString &)> chosen);
    void presentImportSummary(const TeamTalkImportResult &result);

    // The name proposed when a server is exported: the server's name made a
    // safe file name, with ".tt".
    static QString proposedExportFileName(const QString &serverName);

    SavedServersTableView *tableView() const { return m_tableView; }
    const QList<SavedServerRecord> &records() const { return m_model->records(); }
    bool isConnecting() const { return m_isConnecting; }
    QComboBox *sortFieldPopUp() const { return m_sortFieldPopUp; }
    QComboBox *sortDirectionPopUp() const { return m_sortDirectionPopUp; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct ConnectionPasswords
    {
        QString server;
        QString channel;
    };

    void buildView();
    void refresh(const std::optional<QUuid> &selectID);
    void selectServer(const std::optional<QUuid> &id);
    std::optional<int> selectedRow() const;
    std::optional<SavedServerRecord> selectedRecord() const;
    void tableSelectionChanged();
    void updateMenuState();
    void updateEmptyStateHelp();
    void syncSortPopUps();
    std::optional<QUuid> identifierToKeep() const;
    // The passwords to connect or export with; alerts and gives none on failure.
    std::optional<ConnectionPasswords> readConnectionPasswords(const SavedServerRecord &record);
    bool writeExport(const QString &filePath, const QByteArray &contents);
    // The second halves of the operations that wait for the user's answer.
    void addConfirmedServer(const SavedServerDraft &confirmed);
    void applyEditedServer(const QUuid &id, const SavedServerDraft &confirmed,
                           const ServerPasswordStore::StoredPasswords &previous);
    void deleteServer(const QUuid &id);
    void importServersFrom(const QString &file);

    SavedServerStore &m_store;
    ServerPasswordStore &m_passwordStore;
    AppPreferencesStore &m_preferencesStore;
    SavedServersMenuState &m_menuState;
    QPointer<TeamTalkConnectionController> m_connectionController;
    TeamTalkConfigAccessStore m_configAccessStore;
    TeamTalkConfigImporter m_configImporter;
    TTFileService m_ttFileService;
    bool m_isConnecting = false;
    bool m_isRefreshing = false;

    HeadingLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QLabel *m_hintLabel = nullptr;
    QLabel *m_sortLabel = nullptr;
    SavedServersTableView *m_tableView = nullptr;
    SavedServersTableModel *m_model = nullptr;
    QComboBox *m_sortFieldPopUp = nullptr;
    QComboBox *m_sortDirectionPopUp = nullptr;
    QMenu *m_contextMenu = nullptr;
    QAction *m_editAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_exportAction = nullptr;
};
