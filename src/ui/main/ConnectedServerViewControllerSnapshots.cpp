#include "ui/main/ConnectedServerViewController.h"

#include "settings/AppPreferencesStore.h"
#include "ui/common/AccessibleItemRows.h"
#include "ui/common/AccessibleText.h"
#include "ui/common/FocusKeepingEnabler.h"
#include "ui/common/HeadingLabel.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/common/TimestampText.h"
#include "ui/main/ChannelChatModel.h"
#include "ui/main/ConnectedServerOutlineView.h"
#include "ui/main/ServerTreeModel.h"
#include "ui/main/SessionHistoryModel.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <utility>

// Applying snapshots: labels, chat and history rows, the tree with its
// selection and expansion, the chat input, the reconnecting notice and the
// relative time stamps.

bool ConnectedServerViewController::isNewConnection(const ConnectedServerSession &previous,
                                                    const ConnectedServerSession &next)
{
    // Not by the history: it drops its oldest entries in a long session, and
    // a burst of events may replace all of it between two snapshots.
    return previous.connectionID != next.connectionID || previous.savedServer.id != next.savedServer.id;
}

void ConnectedServerViewController::applySession(const ConnectedServerSession &session, bool preserveSelection)
{
    const ConnectedServerSession previous = m_session;
    // A snapshot of another connection (a server file opened while connected,
    // a reconnection) starts over like the first one.
    const bool fresh = !preserveSelection || isNewConnection(previous, session);
    if (fresh) {
        m_selectedKey.reset();
        m_localMuteState.clear();
        m_pendingMutes.clear();
        m_lastAnnouncedChannelID = 0;
        m_lastAnnouncedChannelName.clear();
        m_lastAnnouncedChannelMessageID.reset();
        m_lastAnnouncedHistoryEntryID.reset();
        if (std::exchange(m_pendingChannelTransition, std::nullopt))
            m_pendingAnnouncements.removeIf([](const PendingAnnouncement &pending) {
                return pending.topic == AnnouncementTopic::channelTransition;
            });
    }
    m_session = session;
    // A snapshot takes the gains from the preferences of the moment it was
    // built on the controller's queue; one built before the user moved a
    // gain control would move it back. The preferences hold the gain in force.
    const AppPreferences preferences = m_preferencesStore.preferences();
    m_session.inputGainDB = preferences.inputGainDB;
    m_session.outputGainDB = preferences.outputGainDB;

    m_titleLabel->setText(session.displayName);
    m_statusLabel->setText(session.statusText);
    m_audioStatusLabel->setText(session.audioStatusText);
    AccessibleText::setDescription(m_audioStatusLabel, session.audioStatusText);

    if (fresh) {
        m_chatModel->replaceAll(session.channelChatHistory);
        m_historyModel->replaceAll(session.sessionHistory);
        scrollChatToBottom();
        scrollHistoryToBottom();
    } else {
        if (m_chatModel->apply(session.channelChatHistory) != ChannelChatModel::Change::unchanged)
            scrollChatToBottom();
        const bool scrollHistory = shouldScrollHistoryToBottomAfterReload();
        if (m_historyModel->apply(session.sessionHistory) != SessionHistoryModel::Change::unchanged
            && scrollHistory)
            scrollHistoryToBottom();
    }

    updateChatInputState();
    updateAudioControls();

    if (fresh) {
        m_restoreKey.reset();
        m_selectingForReload = true;
        m_treeModel->reset(session.rootChannels);
        expandCurrentChannelPath();
        selectDefaultRow();
        // The tree may have no size yet: the row is shown again once it has.
        m_outlineView->revealCurrentRow();
        m_selectingForReload = false;
        m_needsInitialFocus = true;
    } else if (previous.rootChannels != session.rootChannels) {
        const bool channelChanged = previous.currentChannelID != session.currentChannelID;
        std::optional<SelectionKey> key = channelChanged ? m_restoreKey : std::nullopt;
        if (!key)
            key = currentSelectionKey();
        if (!key)
            key = m_selectedKey;
        m_selectingForReload = true;
        m_treeModel->apply(session.rootChannels);
        if (channelChanged) {
            // The user went elsewhere: show where, with the user's row kept.
            expandCurrentChannelPath();
        }
        if (channelChanged || currentSelectionKey() != key) {
            // The selected row may have gone (a user left or moved): find it again.
            const bool found = key && selectNode(*key);
            if (!found)
                selectDefaultRow();
            // Between two channels the user is briefly in none, where nothing
            // but the top row shows: the row is sought again once there.
            if (channelChanged)
                m_restoreKey = !found && session.currentChannelID <= 0 ? key : std::nullopt;
        }
        m_selectingForReload = false;
    }

    updateMenuState();

    announceChannelChangeIfNeeded(m_lastAnnouncedChannelID, session.currentChannelID);
    announceNewChannelMessageIfNeeded(previous, session, !fresh);
    if (!fresh)
        giveBackUndeliveredChannelMessages(previous, session);
    // The first display of a connection announces no entry of its history.
    announceNewHistoryEntryIfNeeded(fresh ? session : previous, session);
    m_lastAnnouncedChannelID = session.currentChannelID;
    m_lastAnnouncedChannelName = spokenChannelName(session.currentChannelID);

    giveInitialFocusIfNeeded();
}

void ConnectedServerViewController::scrollChatToBottom()
{
    m_chatTableView->scrollToLastRow();
}

void ConnectedServerViewController::scrollHistoryToBottom()
{
    m_historyTableView->scrollToLastRow();
}

bool ConnectedServerViewController::shouldScrollHistoryToBottomAfterReload() const
{
    if (m_historyModel->rowCount() == 0 || !isInWindow() || !window()->isVisible())
        return true;
    QWidget *focus = window()->focusWidget();
    if (!focus || focus != m_historyTableView)
        return true;
    const QScrollBar *bar = m_historyTableView->verticalScrollBar();
    return bar->value() >= bar->maximum() - 12;
}

void ConnectedServerViewController::updateChatInputState()
{
    const bool inChannel = m_session.currentChannelID > 0;
    // Out of a channel the field is disabled but keeps what was typed: a draft
    // survives leaving or losing the channel. Neither takes the focus away
    // from the user when it is disabled.
    FocusKeepingEnabler::setEnabled(m_messageField, inChannel);
    FocusKeepingEnabler::setEnabled(m_sendButton, inChannel && !m_messageField->text().trimmed().isEmpty());
}

void ConnectedServerViewController::showReconnecting()
{
    m_statusLabel->setText(qtTrId("connectedServer.reconnecting"));
    QAccessibleEvent event(m_statusLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

std::optional<ConnectedServerViewController::SelectionKey> ConnectedServerViewController::currentSelectionKey() const
{
    const QItemSelectionModel *selection = m_outlineView->selectionModel();
    QModelIndex row = m_outlineView->currentIndex();
    if (!row.isValid() || !selection->isSelected(row)) {
        const QModelIndexList rows = selection->selectedRows();
        if (rows.isEmpty())
            return std::nullopt;
        row = rows.last();
    }
    const std::optional<ServerTreeNode> node = m_treeModel->node(row);
    if (!node)
        return std::nullopt;
    if (const ConnectedServerUser *user = node->user())
        return SelectionKey::user(user->id);
    return SelectionKey::channel(node->channel()->id);
}

bool ConnectedServerViewController::isDisplayed(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        if (!m_outlineView->isExpanded(parent))
            return false;
    }
    return true;
}

void ConnectedServerViewController::selectIndex(const QModelIndex &index)
{
    m_outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                                | QItemSelectionModel::Rows);
    m_outlineView->scrollTo(index);
}

bool ConnectedServerViewController::selectNode(const SelectionKey &key)
{
    const QModelIndex index = key.kind == SelectionKey::Kind::user ? m_treeModel->indexForUser(key.id)
                                                                   : m_treeModel->indexForChannel(key.id);
    if (!isDisplayed(index))
        return false;
    selectIndex(index);
    m_selectedKey = key;
    return true;
}

void ConnectedServerViewController::selectDefaultRow()
{
    if (m_session.currentChannelID > 0) {
        const QModelIndex current = m_treeModel->indexForChannel(m_session.currentChannelID);
        if (isDisplayed(current)) {
            selectIndex(current);
            m_selectedKey = SelectionKey::channel(m_session.currentChannelID);
            return;
        }
    }
    if (m_treeModel->rowCount() > 0)
        selectIndex(m_treeModel->index(0, 0));
}

void ConnectedServerViewController::expandCurrentChannelPath()
{
    // The view arranges its branches; the user expanded nothing.
    const AccessibleItemRows::QuietExpansion quiet(m_outlineView);
    m_outlineView->collapseAll();
    if (m_session.currentChannelID <= 0)
        return;
    for (qint32 id : channelPathToRoot(m_session.currentChannelID, m_session.rootChannels)) {
        const QModelIndex item = findOutlineItem(id);
        if (item.isValid())
            m_outlineView->expand(item);
    }
}

QModelIndex ConnectedServerViewController::findOutlineItem(qint32 channelID) const
{
    return m_treeModel->indexForChannel(channelID);
}

QList<qint32> ConnectedServerViewController::channelPathToRoot(qint32 channelID,
                                                               const QList<ConnectedServerChannel> &channels)
{
    for (const ConnectedServerChannel &channel : channels) {
        if (channel.id == channelID)
            return {channelID};
        QList<qint32> below = channelPathToRoot(channelID, channel.children);
        if (!below.isEmpty()) {
            below.prepend(channel.id);
            return below;
        }
    }
    return {};
}

void ConnectedServerViewController::startRelativeTimestampTimerIfNeeded()
{
    if (m_relativeTimestampTimer) {
        m_relativeTimestampTimer->stop();
        m_relativeTimestampTimer->deleteLater();
        m_relativeTimestampTimer = nullptr;
    }
    if (!m_preferencesStore.preferences().useRelativeTimestamps)
        return;
    m_relativeTimestampTimer = new QTimer(this);
    m_relativeTimestampTimer->setInterval(m_relativeTimestampIntervalMs);
    connect(m_relativeTimestampTimer, &QTimer::timeout, this, [this] { refreshRelativeTimestamps(); });
    m_relativeTimestampTimer->start();
}

void ConnectedServerViewController::refreshRelativeTimestamps()
{
    if (!m_preferencesStore.preferences().useRelativeTimestamps) {
        if (m_relativeTimestampTimer) {
            m_relativeTimestampTimer->stop();
            m_relativeTimestampTimer->deleteLater();
            m_relativeTimestampTimer = nullptr;
        }
        return;
    }
    // The rows read their times anew; nothing is reset, the place is kept.
    m_chatModel->refreshAll();
    m_historyModel->refreshAll();
}

QString ConnectedServerViewController::formattedTime(const QDateTime &date) const
{
    return TimestampText::format(date, m_preferencesStore.preferences().useRelativeTimestamps);
}
