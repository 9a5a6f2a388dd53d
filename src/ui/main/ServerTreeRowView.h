#pragma once

#include <QStyledItemDelegate>

// Draws a row of the channel tree: one line, or for a channel with a topic a
// second, smaller line with the topic (such a row is at least 34 px high).
// Bold marks the current channel and a user who is talking. The screen reader
// reads the row as one element (the row interface of the tree); the custom
// actions belong to that element, the drawing offers none.
class ServerTreeRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ServerTreeRowView(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int topicRowHeight = 34;
    // The least height of a row in the font: of one line, or with a topic.
    static int rowHeight(const QFont &font, bool withTopic);
};
