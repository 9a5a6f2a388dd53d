/*
 * Opens private conversations, marks them as read and tracks which one the window shows. The
 * public methods put their work on m_queue, where m_privateConversations and the selected and
 * visible ids are changed; opening and reading then publish the session. Selected and visible
 * differ: the selection lasts while the window is hidden, the visible id does not.
 */
#include "session/TeamTalkConnectionController.h"

#include "platform/DispatchQueue.h"
#include "session/SdkRecord.h"
#include "session/SessionTreeBuilder.h"

#include <QDateTime>

// Private conversations and what the private-messages window shows.

void TeamTalkConnectionController::ensurePrivateConversationLocked(qint32 peerUserID, const QString &peerDisplayName)
{
    // A conversation already there only takes the new name; its id, messages and unread flag stay,
    // so opening it twice loses nothing.
    auto it = m_privateConversations.find(peerUserID);
    if (it != m_privateConversations.end()) {
        it->peerDisplayName = peerDisplayName;
        return;
    }
    PrivateConversation conversation;
    conversation.id = QUuid::createUuid();
    conversation.peerUserID = peerUserID;
    conversation.peerDisplayName = peerDisplayName;
    conversation.isPeerCurrentlyOnline = true;
    // The distant past: a new conversation sorts after every active one.
    conversation.lastActivityAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    m_privateConversations.insert(peerUserID, conversation);
}

QString TeamTalkConnectionController::privatePeerDisplayNameLocked(qint32 userID, const QString &fallback,
                                                                   TTInstance *instance) const
{
    User user = zeroedRecord<User>();
    if (TT_GetUser(instance, userID, &user))
        return SessionTreeBuilder::displayName(user);
    // Gone since: named as the user last saw him.
    if (const auto shown = m_treeCache.displayNames().constFind(userID); shown != m_treeCache.displayNames().cend())
        return *shown;
    return fallback;
}

void TeamTalkConnectionController::openPrivateConversation(qint32 userID, const QString &displayName, bool activate)
{
    m_queue->async([this, userID, displayName, activate] {
        // Checked when the work runs, not when it is queued: the session may have ended in
        // between.
        if (m_shuttingDown || !m_instance || !m_connectedRecord)
            return;
        // The caller's displayName is just the last resort: the SDK's current record comes first,
        // then the name in the tree cache.
        ensurePrivateConversationLocked(userID, privatePeerDisplayNameLocked(userID, displayName, m_instance));
        m_selectedPrivateConversationUserID = userID;
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
        publishPrivateMessagesWindowRequest(userID, activate ? PrivateMessagesPresentationReason::userInitiated
                                                             : PrivateMessagesPresentationReason::incomingMessage);
    });
}

void TeamTalkConnectionController::updatePrivateMessagesConsultation(bool isWindowVisible,
                                                                     std::optional<qint32> selectedUserID)
{
    m_queue->async([this, isWindowVisible, selectedUserID] {
        m_isPrivateMessagesWindowVisible = isWindowVisible;
        // With the window hidden no conversation counts as visible, even if selectedUserID holds
        // 12.
        m_visiblePrivateConversationUserID = isWindowVisible ? selectedUserID : std::nullopt;
    });
}

void TeamTalkConnectionController::markPrivateConversationAsRead(qint32 userID)
{
    m_queue->async([this, userID] {
        if (m_shuttingDown)
            return;
        // While reconnecting, the kept conversation the window shows is read,
        // and it is the one the window opens on next.
        if ((!m_instance || !m_connectedRecord) && m_keptSession) {
            // Here userID is the key under which keepSessionForReconnectionLocked filed the
            // conversation, not a live user id. The kept copy is changed because destroyLocked has
            // emptied m_privateConversations.
            auto kept = m_keptSession->conversations.find(userID);
            if (kept == m_keptSession->conversations.end())
                return;
            kept->hasUnreadMessages = false;
            m_keptSession->selectedConversation = userID;
            publishKeptSessionLocked();
            return;
        }
        if (!m_instance || !m_connectedRecord)
            return;
        auto it = m_privateConversations.find(userID);
        if (it == m_privateConversations.end())
            return;
        it->hasUnreadMessages = false;
        m_selectedPrivateConversationUserID = userID;
        // With the window hidden the selection still moves, but the visible id must stay empty.
        if (m_isPrivateMessagesWindowVisible)
            m_visiblePrivateConversationUserID = userID;
        publishSessionLocked(m_instance, *m_connectedRecord, SessionPublishInvalidationFlag::all);
    });
}
