#pragma once

#include "model/ConnectedServerSession.h"
#include "model/ServerTreeNode.h"
#include "session/ChannelProperties.h"
#include "session/ConnectedServerAudioRuntimeUpdate.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/main/ConnectedServerOutlineViewActionDelegate.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class AccessibilityAnnouncer;
class AppPreferencesStore;
class AudioGainControlView;
class ChannelChatModel;
class ChannelChatTableCellView;
class ConnectedServerOutlineView;
class ConnectedServerPanes;
class HeadingLabel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class MeasuredRowsTableView;
class SavedServersMenuState;
class ServerTreeModel;
class SessionHistoryModel;
class TeamTalkConnectionController;
class TeamTalkConnectionError;

// The main window's content while a server is connected: the server's title
// and status, the audio status, the microphone button, the channel tree, the
// output and input gains, the channel chat with the message field and the
// session history. One per connection, made with its first snapshot; every
// later snapshot and audio update is applied to it in place, changing only the
// rows that changed. Everything it wants spoken goes through its announcement
// queue: the texts of one 0.3 s moment are spoken as one, joined with ". ".
//
// Its sources are split by concern: construction and layout here, snapshots
// (…Snapshots.cpp), announcements (…Announcements.cpp), audio (…Audio.cpp),
// the tree's selection, actions and menu state (…Tree.cpp), chat and history
// (…Chat.cpp).
class ConnectedServerViewController : public QWidget, public ConnectedServerOutlineViewActionDelegate
{
    Q_OBJECT
public:
    // A tree row's identity across snapshots: a channel or a user by id.
    struct SelectionKey
    {
        enum class Kind { channel, user };
        Kind kind = Kind::channel;
        qint32 id = 0;

        static SelectionKey channel(qint32 id) { return {Kind::channel, id}; }
        static SelectionKey user(qint32 id) { return {Kind::user, id}; }
        bool operator==(const SelectionKey &) const = default;
    };

    ConnectedServerViewController(const ConnectedServerSession &session, AppPreferencesStore &preferencesStore,
                                  TeamTalkConnectionController &connectionController,
                                  SavedServersMenuState &menuState, AccessibilityAnnouncer &announcer,
                                  QWidget *parent = nullptr);
    ~ConnectedServerViewController() override;

    const ConnectedServerSession &session() const { return m_session; }

    // Snapshots. The delegate passes preserveSelection true for every snapshot
    // after the first; a snapshot of another connection is still applied as a
    // fresh one (nothing of the old selection, mute states, announcements or
    // chat and history positions carries over).
    void applySession(const ConnectedServerSession &session, bool preserveSelection);
    void showReconnecting();
    std::optional<SelectionKey> currentSelectionKey() const;
    bool selectNode(const SelectionKey &key);
    void selectDefaultRow();
    void expandCurrentChannelPath();
    QModelIndex findOutlineItem(qint32 channelID) const;
    static QList<qint32> channelPathToRoot(qint32 channelID, const QList<ConnectedServerChannel> &channels);
    bool shouldScrollHistoryToBottomAfterReload() const;
    void updateChatInputState();
    void startRelativeTimestampTimerIfNeeded();
    QString formattedTime(const QDateTime &date) const;

    // Announcements: queue a text; the flush speaks what the moment gathered.
    void queueAnnouncement(const QString &text);
    void scheduleAnnouncementFlush();
    void flushAnnouncements();
    void announceChannelChangeIfNeeded(qint32 previousChannelID, qint32 newChannelID);
    void announceNewChannelMessageIfNeeded(const ConnectedServerSession &previousSession,
                                           const ConnectedServerSession &newSession, bool preserveSelection);
    void announceNewHistoryEntryIfNeeded(const ConnectedServerSession &previousSession,
                                         const ConnectedServerSession &newSession);
    void giveBackUndeliveredChannelMessages(const ConnectedServerSession &previousSession,
                                            const ConnectedServerSession &newSession);

    // Audio controls and the audio-only updates between snapshots.
    void applyInputGain(double decibels);
    void applyOutputGain(double decibels);
    void updateAudioControls();
    void toggleMicrophone();
    void applyAudioRuntimeUpdate(const ConnectedServerAudioRuntimeUpdate &update);
    static QList<ConnectedServerChannel> updateAudioState(const QList<ConnectedServerChannel> &channels,
                                                          const QHash<qint32, ConnectedUserAudioState> &updates,
                                                          QSet<qint32> &changedUserIDs);
    void reloadVisibleUserRows(const QSet<qint32> &userIDs);
    void announceAudioStateAction();

    // The tree: texts, selection, the rows' own actions and the menu state.
    static QString visualChannelText(const ConnectedServerChannel &channel);
    // A channel's name as announcements say it: the root channel by its
    // generic name, as the session history names it.
    static QString spokenChannelName(const ConnectedServerChannel &channel);
    QString spokenChannelName(qint32 channelID) const;
    static QString visualUserText(const ConnectedServerUser &user);
    static QString accessibilityText(const ServerTreeNode &node);
    std::optional<ServerTreeNode> selectedNode() const;
    std::optional<ConnectedServerChannel> selectedChannel() const;
    QList<ConnectedServerUser> selectedUserNodes() const;
    // The custom actions of a row, each acting on that row's own channel or user.
    QList<AccessibleItemRows::Action> customActions(const ServerTreeNode &node);
    // Whether the user counts as muted: the mute last chosen here, else the snapshot's.
    bool isUserMuted(const ConnectedServerUser &user) const;
    void updateMenuState();
    QMenu *contextMenu();

    // Channel and user operations of the rows, of Return and of the context menu.
    void performDefaultAction() override;
    void performDefaultAction(const ServerTreeNode &node);
    void joinSelectedChannel();
    void joinChannel(const ConnectedServerChannel &channel);
    void joinChannel(const ConnectedServerChannel &channel, const QString &password);
    void promptAndJoinProtectedChannel(const ConnectedServerChannel &channel, const QString &initialPassword,
                                       const QString &errorMessage);
    void leaveCurrentChannel();
    void openPrivateConversation(const ConnectedServerUser &user);
    void toggleMuteUser(const ConnectedServerUser &user);
    QMenu *connectedServerOutlineView(ConnectedServerOutlineView *outlineView, const QModelIndex &row) override;

    // Channels (…ChannelActions.cpp). The forms without an argument act on the
    // selection; each fixes its channel when it starts.
    void promptCreateChannel();
    void promptCreateChannel(qint32 parentID);
    void promptUpdateChannel();
    void promptUpdateChannel(qint32 channelID);
    void promptDeleteChannel();
    void promptDeleteChannel(const ConnectedServerChannel &channel);
    void presentChannelDialog(const QString &title, const ChannelProperties &properties, bool isCreate,
                              std::function<void(const ChannelProperties &, bool joinAfterCreate)> completion);

    // Users (…UserActions.cpp). The forms without an argument act on the
    // selected row's user; each keeps the user's values from when it started.
    void toggleMuteUserAction();
    void kickUserAction();
    void kickUserFromServerAction();
    void kickUser(const ConnectedServerUser &user, bool fromServer);
    void kickBanUserAction();
    void kickBanUser(const ConnectedServerUser &user);
    void moveUserAction();
    void moveUsers(const QList<ConnectedServerUser> &users);
    // The channel tree in pre-order, each channel before its sub-channels.
    static QList<ConnectedServerChannel> flatChannels(const QList<ConnectedServerChannel> &channels);
    void adjustUserVolume();
    void adjustUserVolume(const ConnectedServerUser &user);
    void toggleChannelOperatorAction();
    void toggleChannelOperator(const ConnectedServerUser &user);
    void setSelectedUsersSubscription(UserSubscriptionOption option, bool enabled);

    // Prompts and export (…Prompts.cpp).
    void promptChangeNickname();
    void promptChangeStatus();
    void promptBroadcastMessage();
    void exportChatHistory();
    // One line per message: "[date time] sender : message".
    static QString chatExportText(const QList<ChannelChatMessage> &messages);

    // Chat sending, copying, and the report of a failed action.
    void sendCurrentMessage();
    // The user's own messages with the text that the chat shows as not delivered.
    QSet<QUuid> undeliveredOwnMessages(const QString &text) const;
    void copySelectedChatMessage();
    void presentActionError(const QString &message);

    // The controls, for the window, the menu commands and tests.
    ConnectedServerOutlineView *outlineView() const { return m_outlineView; }
    MeasuredRowsTableView *chatTableView() const { return m_chatTableView; }
    MeasuredRowsTableView *historyTableView() const { return m_historyTableView; }
    QLineEdit *messageField() const { return m_messageField; }
    QPushButton *sendButton() const { return m_sendButton; }
    QPushButton *microphoneButton() const { return m_microphoneButton; }
    AudioGainControlView *inputGainControl();
    AudioGainControlView *outputGainControl();
    QLabel *statusLabel() const;
    QLabel *audioStatusLabel() const { return m_audioStatusLabel; }
    ServerTreeModel *treeModel() const { return m_treeModel; }
    ChannelChatTableCellView *chatCell() const { return m_chatCell; }

    // Seams for tests and for the application: how an action error is shown
    // (a critical alert by default; `dismissed` is called once the user has
    // read it), how a channel password is asked for (a dialog by default;
    // `answer` gets the password, or none for Cancel), whether the application
    // is active, and the length of the announcement moment. Neither runs a
    // nested event loop: the view may be retired while they are open.
    using ActionErrorPresenter = std::function<void(const QString &message, std::function<void()> dismissed)>;
    using ChannelPasswordAnswer = std::function<void(const std::optional<QString> &password)>;
    using ChannelPasswordPrompt = std::function<void(const QString &title, const QString &message,
                                                     const QString &initial, ChannelPasswordAnswer answer)>;
    void setActionErrorPresenter(ActionErrorPresenter presenter);
    void setChannelPasswordPrompt(ChannelPasswordPrompt prompt);
    void setApplicationActiveProvider(std::function<bool()> provider);
    void setAnnouncementDelay(int milliseconds);
    // How a failed kick or move is shown (an alert that announces nothing by
    // default) and where the chat is exported to (a save panel by default;
    // `chosen` gets the path, an empty one for Cancel).
    using SaveFileNameProvider = std::function<void(const QString &title, const QString &suggestedName,
                                                    std::function<void(const QString &path)> chosen)>;
    void setErrorPresenter(std::function<void(const QString &)> presenter);
    void setSaveFileNameProvider(SaveFileNameProvider provider);
    void setRelativeTimestampInterval(int milliseconds);

    // The most height the screen leaves the view (its window gives it). At
    // the smallest size the tree, the chat and the history each keep three
    // rows where that fits; where it does not, they give up rows in turn, the
    // history first and the tree last, down to one each, and scroll. 0 or
    // less: no limit.
    void setHeightAvailable(int height);
    // The rows the tree, the chat and the history keep at the smallest size.
    QList<int> leastRows() const { return m_leastRows; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What a queued text is about. The user's own change of channel can be
    // told by the command that made it, by the history and by the change of
    // the current channel; within one announcement it is said once.
    enum class AnnouncementTopic
    {
        other,
        channelTransition, // a place held for the change of the current channel
        channelHistory,    // the history's entry of the user's own join, leave or kick
        channelAction,     // the answer to the user's own join or leave
    };
    void queueAnnouncement(const QString &text, AnnouncementTopic topic);
    void configureUI();
    void configureKeyViewLoop();
    void configureTree();
    void configureChatAndHistory();
    // The lists' and the message field's least sizes and the gain titles'
    // common width, from the fonts in force.
    void fitLeastSizesToFont();
    // The lists' least heights: as many rows as the height available allows.
    void fitLeastRowsToHeight();
    void forgetLeastHeights();
    void giveInitialFocusIfNeeded();
    // Placed in a window: not a view on its own, nor a content the main window
    // retired (hidden by hand until it goes). A content just set waits for its
    // showing, hidden but in its window. Prompts and dialogs need a window.
    bool isInWindow() const
    {
        return window() != this && !(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    bool isDisplayed(const QModelIndex &index) const;
    void selectIndex(const QModelIndex &index);
    void handleTreeSelectionChanged();
    void scrollChatToBottom();
    void scrollHistoryToBottom();
    void refreshRelativeTimestamps();
    bool isPrivileged() const;
    bool isApplicationActive() const;
    static bool isNewConnection(const ConnectedServerSession &previous, const ConnectedServerSession &next);
    void showChatContextMenu(const QPoint &position);
    // Which user operations a row offers, by who the user is and the own rights.
    struct UserActionStates
    {
        bool isOther = false;
        bool canKick = false;
        bool canKickFromServer = false;
        bool canMove = false;
    };
    UserActionStates userActionStates(const ConnectedServerUser &user) const;
    // Queues successText once the command succeeded; shows and says a failure.
    std::function<void(const std::optional<TeamTalkConnectionError> &)>
    announcingCompletion(const QString &successText, AnnouncementTopic topic = AnnouncementTopic::other);
    // A failed kick or move: shown, not announced.
    void presentError(const QString &message);

    AppPreferencesStore &m_preferencesStore;
    TeamTalkConnectionController &m_connectionController;
    SavedServersMenuState &m_menuState;
    AccessibilityAnnouncer &m_announcer;

    ConnectedServerOutlineView *m_outlineView = nullptr;
    MeasuredRowsTableView *m_chatTableView = nullptr;
    MeasuredRowsTableView *m_historyTableView = nullptr;
    ConnectedServerPanes *m_panes = nullptr;
    // The height of a row of the tree, the chat and the history in the font
    // (the tallest the tree has, the least the others have).
    QList<int> m_rowHeights{0, 0, 0};
    QList<int> m_leastRows{3, 3, 3};
    int m_heightAvailable = 0;
    bool m_rowFitScheduled = false;
    HeadingLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_audioStatusLabel = nullptr;
    HeadingLabel *m_chatTitleLabel = nullptr;
    HeadingLabel *m_historyTitleLabel = nullptr;
    QLineEdit *m_messageField = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_microphoneButton = nullptr;
    AudioGainControlView *m_inputGainControl = nullptr;
    AudioGainControlView *m_outputGainControl = nullptr;
    QMenu *m_contextMenu = nullptr;
    QMenu *m_chatMenu = nullptr;
    ServerTreeModel *m_treeModel = nullptr;
    ChannelChatModel *m_chatModel = nullptr;
    SessionHistoryModel *m_historyModel = nullptr;
    ChannelChatTableCellView *m_chatCell = nullptr;

    ConnectedServerSession m_session;
    QHash<qint32, bool> m_localMuteState;
    // Mute commands still on their way, by user: the state the latest asks
    // for and how many have not been answered. A press meanwhile toggles
    // from that state, so two quick presses mute and unmute.
    struct PendingMute
    {
        bool mute = false;
        int outstanding = 0;
    };
    QHash<qint32, PendingMute> m_pendingMutes;
    std::optional<SelectionKey> m_selectedKey;
    // The row the user had chosen when a channel change left the user in no
    // channel for a moment: the next channel change seeks it first. A
    // selection the user makes forgets it.
    std::optional<SelectionKey> m_restoreKey;
    bool m_selectingForReload = false;
    bool m_needsInitialFocus = true;
    bool m_gaveInitialFocus = false;
    qint32 m_lastAnnouncedChannelID = 0;
    std::optional<QUuid> m_lastAnnouncedChannelMessageID;
    std::optional<QUuid> m_lastAnnouncedHistoryEntryID;
    QString m_lastAnnouncedChannelName;
    struct PendingAnnouncement
    {
        QString text;
        AnnouncementTopic topic = AnnouncementTopic::other;
    };
    QList<PendingAnnouncement> m_pendingAnnouncements;
    // A change of channel waiting in the queue: from which channel and to
    // which, with their names as spoken. Moving between channels can pass
    // through a moment in no channel; within one announcement that is still
    // one change.
    struct ChannelTransition
    {
        qint32 from = 0;
        QString fromName;
        qint32 to = 0;
        QString toName;
    };
    std::optional<ChannelTransition> m_pendingChannelTransition;
    QTimer *m_announcementTimer = nullptr;
    QTimer *m_relativeTimestampTimer = nullptr;
    int m_announcementDelayMs = 300;
    int m_relativeTimestampIntervalMs = 60 * 1000;
    // The chat row a context menu was opened on, for its copy command.
    QPersistentModelIndex m_chatClickedRow;

    ActionErrorPresenter m_actionErrorPresenter;
    ChannelPasswordPrompt m_channelPasswordPrompt;
    std::function<bool()> m_applicationActiveProvider;
    std::function<void(const QString &)> m_errorPresenter;
    SaveFileNameProvider m_saveFileNameProvider;
};
