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
    const QString typed = m_messageField->text();
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return;
    QPointer<ConnectedServerViewController> self(this);
    m_connectionController.sendChannelMessage(text, [self, typed](const std::optional<TeamTalkConnectionError> &error) {
        if (!self)
            return;
        if (error) {
            // The field keeps what was typed.
            self->presentActionError(error->errorDescription());
            return;
        }
        // The sent text leaves the field, so that it is not sent twice; what
        // was typed after pressing Return stays for the next message.
        const QString now = self->m_messageField->text();
        if (now.startsWith(typed)) {
            const QString rest = now.mid(typed.size());
            qsizetype blanks = 0;
            while (blanks < rest.size() && rest.at(blanks).isSpace())
                ++blanks;
            self->m_messageField->setText(rest.mid(blanks));
            // What is left was typed after Return and is not sent: still typed text.
            self->m_messageField->setModified(blanks < rest.size());
        }
        self->updateChatInputState();
        if (FocusKeepingEnabler::isEnabled(self->m_messageField))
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
