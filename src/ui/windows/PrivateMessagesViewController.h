#pragma once

#include "model/ConnectedServerSession.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class AccessibilityAnnouncer;
class AppPreferencesStore;
class ChannelChatTableCellView;
class PrivateConversationsModel;
class PrivateMessageDrafts;
class PrivateMessagesModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QTimer;
class TeamTalkConnectionController;

// The private conversations: the list of peers on the left, the messages of
// the one selected and the message field on the right. It draws from the
// snapshots it is given and never edits a conversation itself: it tells the
// controller what it shows, asks it to mark read and sends through it. New
// incoming messages are spoken while the window is shown and the application
// active. What the user types stays with the conversation it was typed in, as
// its draft, until it is sent or cleared: the field shows the draft of the
// conversation shown, and of no other.
class PrivateMessagesViewController : public QWidget
{
    Q_OBJECT
public:
    PrivateMessagesViewController(const ConnectedServerSession &session,
                                  TeamTalkConnectionController *connectionController,
                                  AppPreferencesStore &preferencesStore, AccessibilityAnnouncer &announcer,
                                  PrivateMessageDrafts *drafts = nullptr, QWidget *parent = nullptr);

    void applySession(const ConnectedServerSession &session, bool keepSelection, bool markRead);
    void selectConversation(std::optional<qint32> peerUserID, bool markRead, bool focusInput);
    void sendCurrentMessage();
    // The user closed the window: says that what the field holds is kept.
    void announceKeptDraft();
    // The window is on screen and its field holds the draft of that conversation.
    bool showsDraftOf(const QUuid &conversationID) const;

    // Where the text of the user's message that did not go can be found now.
    enum class UndeliveredTextPlace { messageField, draft, conversation, nowhere };
    static QString notDeliveredText(const QString &peerName, const QString &reason, UndeliveredTextPlace place);

    void copySelectedPrivateMessage();

    // The shell's focus commands while this window is the key window.
    void focusPrimaryArea();
    void focusSecondaryArea();
    void focusMessageArea();

    // Whether the application counts as active; the platform's state unless a test sets it.
    void setApplicationActiveProvider(std::function<bool()> provider) { m_isApplicationActive = std::move(provider); }
    void setRelativeTimestampIntervalMs(int milliseconds);

    std::optional<qint32> selectedConversationUserID() const { return m_selectedConversationUserID; }
    const ConnectedServerSession &session() const { return m_session; }
    // A message of the conversation shown is on its way.
    bool isSending() const;
    bool isRelativeTimestampTimerActive() const;

    QListView *conversationsTableView() const { return m_conversationsTableView; }
    QListView *messagesTableView() const { return m_messagesTableView; }
    PrivateConversationsModel *conversationsModel() const { return m_conversationsModel; }
    PrivateMessagesModel *messagesModel() const { return m_messagesModel; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    // The heading over the messages: the name of the person the conversation is with.
    QLabel *conversationLabel() const { return m_conversationLabel; }
    QLineEdit *messageField() const { return m_messageField; }
    QPushButton *sendButton() const { return m_sendButton; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void configureUI();
    // The snapshot's own choice, else its first conversation.
    static std::optional<qint32> defaultSelection(const ConnectedServerSession &session);
    const PrivateConversation *selectedConversation() const;
    void reloadConversationsSelection();
    void reloadMessages();
    void updateInputState();
    // Puts the draft of the conversation now shown in the field, when that
    // is not the one whose draft it holds.
    void showDraftOfShownConversation();
    void showDraft(const QString &draft);
    void storeDraft(const QString &text);
    void reportConsultation(bool markRead);
    void conversationSelectionChanged();
    void startRelativeTimestampTimerIfNeeded();
    QString formattedTime(const QDateTime &date) const;
    bool isWindowVisible() const;
    void showMessagesMenu(const QModelIndex &index, const QPoint &globalPosition);

    QPointer<TeamTalkConnectionController> m_connectionController;
    AppPreferencesStore &m_preferencesStore;
    AccessibilityAnnouncer &m_announcer;
    ConnectedServerSession m_session;
    std::optional<qint32> m_selectedConversationUserID;
    QSet<QUuid> m_knownPrivateMessageIDs;
    std::function<bool()> m_isApplicationActive;
    PrivateMessageDrafts *m_drafts = nullptr;
    // The conversation whose draft the field holds.
    std::optional<QUuid> m_draftOwner;
    bool m_showingDraft = false;
    bool m_updatingSelection = false;
    bool m_headingSyncScheduled = false;
    int m_relativeTimestampIntervalMs = 60000;

    PrivateConversationsModel *m_conversationsModel = nullptr;
    PrivateMessagesModel *m_messagesModel = nullptr;
    QListView *m_conversationsTableView = nullptr;
    QListView *m_messagesTableView = nullptr;
    ChannelChatTableCellView *m_messageCell = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitleLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_conversationLabel = nullptr;
    QWidget *m_leftPane = nullptr;
    QLineEdit *m_messageField = nullptr;
    QPushButton *m_sendButton = nullptr;
    QTimer *m_relativeTimestampTimer = nullptr;
    QPersistentModelIndex m_menuRow;
};
