#pragma once

#include "ui/common/MeasuredRowCell.h"

#include <QStyledItemDelegate>
#include <functional>

struct ChannelChatMessage;
struct PrivateChatMessage;
class QUrl;

// Draws one chat message as a row of an item view: a line with the sender and
// the time, then the message with its links. The row is one accessible element
// (the model's Qt::AccessibleTextRole, see accessibilityLabel()); nothing inside
// it is a separate element. A click on a link opens it (web and mail links
// only) and does not select the row; a click elsewhere selects the row.
//
// The model gives each row the texts through the roles below. Used by the
// channel chat of the connected-server view and by the private messages.
class ChannelChatTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Role {
        // The sender as shown: "You" for the user's own messages.
        SenderRole = Qt::UserRole + 300,
        MessageRole,
        // The time as the row shows it (absolute or relative).
        TimeRole,
    };

    explicit ChannelChatTableCellView(QObject *parent = nullptr);

    // What opens a link; the desktop's handler unless a test replaces it. It is
    // only ever given web and mail links.
    void setLinkOpener(std::function<void(const QUrl &)> opener);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The sender shown for a message: the text of "chat.sender.you" for the
    // user's own, else the sender's name.
    static QString senderText(bool isOwnMessage, const QString &senderDisplayName);
    // The row's accessible text: sender, message and time.
    static QString accessibilityLabel(const ChannelChatMessage &message, const QString &formattedTime);
    static QString accessibilityLabel(const PrivateChatMessage &message, const QString &formattedTime);

    // The width the texts of a row are measured at for a view this wide.
    static qreal measuringWidth(int viewWidth);
    // The view width whose rows measure their texts at this width (over 100 px).
    static int viewWidthFor(int textWidth);
    // A row's height for a view this wide: the header (sender and time) in the
    // header font and the message in the body font, plus the margins.
    static int rowHeight(const QString &sender, const QString &time, const QString &message, int viewWidth,
                         const QFont &bodyFont);
    static QFont headerFont(const QFont &bodyFont);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    std::function<void(const QUrl &)> m_linkOpener;
    mutable MeasuredRowCell m_measured;
    QPersistentModelIndex m_pressedIndex;
    int m_pressedLink = -1;
};
