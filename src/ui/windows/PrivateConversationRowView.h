#pragma once

#include <QStyledItemDelegate>

// A row of the conversation list: the peer's name in bold on the first line,
// the state and the last message below it in the secondary colour, with room
// between the rows. The row's text is the name, a line break and the rest.
class PrivateConversationRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PrivateConversationRowView(QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    static constexpr int padding = 6;
};
