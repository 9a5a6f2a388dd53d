#include "ui/main/ConnectedServerViewController.h"

#include "session/TeamTalkConnectionController.h"
#include "ui/common/FocusKeepingEnabler.h"
#include "ui/common/MeasuredRowsTableView.h"
#include "ui/main/ChannelChatModel.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>

// Sending to the channel, copying a chat message, and the report of a failed
// action.

void ConnectedServerViewController::sendCurrentMessage()
{
    const QString text = m_messageField->text().trimmed();
    if (text.isEmpty())
        return;
    // The text leaves the field as it goes: what is typed now is the next
    // message, and what went is never offered (or sent) again.
    const QSet<QUuid> undeliveredBefore = undeliveredOwnMessages(text);
    m_messageField->clear();
    m_messageField->setModified(false);
    // Sent with the button, the keys go back to the field, which the
    // emptied field's disabled button would not give them.
    if (FocusKeepingEnabler::isEnabled(m_messageField))
        m_messageField->setFocus(Qt::OtherFocusReason);
    updateChatInputState();
    QPointer<ConnectedServerViewController> self(this);
    m_connectionController.sendChannelMessage(
        text, [self, text, undeliveredBefore](const std::optional<TeamTalkConnectionError> &error) {
            if (!self)
                return;
            if (error) {
                // Kept in the chat, marked, it was given back and told when
                // its snapshot came.
                if (!(self->undeliveredOwnMessages(text) - undeliveredBefore).isEmpty())
                    return;
                if (self->m_messageField->text().trimmed().isEmpty()) {
                    self->m_messageField->setText(text);
                    self->m_messageField->setModified(true);
                    self->updateChatInputState();
                }
                self->presentActionError(error->errorDescription());
                return;
            }
            self->updateChatInputState();
            if (FocusKeepingEnabler::isEnabled(self->m_messageField))
                self->m_messageField->setFocus(Qt::OtherFocusReason);
            self->queueAnnouncement(qtTrId("connectedServer.chat.sent"));
        });
}

QSet<QUuid> ConnectedServerViewController::undeliveredOwnMessages(const QString &text) const
{
    QSet<QUuid> ids;
    for (const ChannelChatMessage &message : m_session.channelChatHistory)
        if (message.isOwnMessage && message.isUndelivered() && message.message == text)
            ids.insert(message.id);
    return ids;
}

void ConnectedServerViewController::showChatContextMenu(const QPoint &position)
{
    QModelIndex row = m_chatTableView->indexAt(position);
    QPoint anchor = position;
    if (!row.isValid()) {
        // From the keyboard: the current row.
        row = m_chatTableView->currentIndex();
        if (row.isValid())
            anchor = m_chatTableView->visualRect(row).center();
    }
    m_chatClickedRow = row;
    m_chatMenu->popup(m_chatTableView->viewport()->mapToGlobal(anchor));
}

void ConnectedServerViewController::copySelectedChatMessage()
{
    QModelIndex row = m_chatClickedRow;
    if (!row.isValid()) {
        const QModelIndexList selected = m_chatTableView->selectionModel()->selectedRows();
        row = selected.isEmpty() ? QModelIndex() : selected.first();
    }
    m_chatClickedRow = QPersistentModelIndex();
    if (!row.isValid() || row.row() >= m_chatModel->items().size())
        return;
    QApplication::clipboard()->setText(m_chatModel->items().at(row.row()).message);
    queueAnnouncement(qtTrId("chat.contextMenu.copied"));
}

void ConnectedServerViewController::presentActionError(const QString &message)
{
    QPointer<ConnectedServerViewController> self(this);
    const auto announce = [self, message] {
        if (self)
            self->queueAnnouncement(message);
    };
    // Said once the alert is dismissed; without an alert, at once.
    if (m_actionErrorPresenter)
        m_actionErrorPresenter(message, announce);
    else
        announce();
}
