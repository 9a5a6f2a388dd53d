#include "ui/main/ConnectedServerViewController.h"

#include "session/TeamTalkConnectionController.h"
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
    QPointer<ConnectedServerViewController> self(this);
    m_connectionController.sendChannelMessage(text, [self, text](const std::optional<TeamTalkConnectionError> &error) {
        if (!self)
            return;
        if (error) {
            // The field keeps what was typed.
            self->presentActionError(error->errorDescription());
            return;
        }
        // What was typed after pressing Return is no part of the sent message
        // and stays in the field.
        if (self->m_messageField->text().trimmed() == text)
            self->m_messageField->clear();
        self->updateChatInputState();
        if (self->m_messageField->isEnabled())
            self->m_messageField->setFocus(Qt::OtherFocusReason);
        self->queueAnnouncement(qtTrId("connectedServer.chat.sent"));
    });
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
    if (m_actionErrorPresenter)
        m_actionErrorPresenter(message);
    // The alert ran its own event loop: the view may be gone by now.
    if (self)
        self->queueAnnouncement(message);
}
