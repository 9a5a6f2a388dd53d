#pragma once

#include "session/BannedUserProperties.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class AccessibilityAnnouncer;
class BansTableModel;
class QPushButton;
class TeamTalkConnectionController;
class WindowTableView;

// The server's bans: lift one or several after a question, ban an IP address
// or a user name. The list comes in through update() when a listing
// completes; every change asks for it again. Success is spoken only once the
// server agreed; a refusal is shown with the server's words.
class BannedUsersViewController : public QWidget
{
    Q_OBJECT
public:
    BannedUsersViewController(TeamTalkConnectionController *connectionController, AccessibilityAnnouncer &announcer,
                              QWidget *parent = nullptr);

    void update(const QList<BannedUserProperties> &bans);

    void refresh();
    void confirmUnban();
    void addBan();

    // The subject of an unban question: a nickname, else the user name, else
    // the address; for several bans their count and " utilisateurs".
    static QString subject(const QList<BannedUserProperties> &bans);

    WindowTableView *tableView() const { return m_tableView; }
    BansTableModel *model() const { return m_model; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *unbanButton() const { return m_unbanButton; }
    QList<BannedUserProperties> selectedBans() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupTable();
    void keepRowsShown();
    void setupButtons();
    void updateButtonStates();
    void selectBans(const QList<BannedUserProperties> &bans, int fallbackRow);

    QPointer<TeamTalkConnectionController> m_connectionController;
    AccessibilityAnnouncer &m_announcer;
    BansTableModel *m_model = nullptr;
    WindowTableView *m_tableView = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_unbanButton = nullptr;
    QPushButton *m_addButton = nullptr;
};
