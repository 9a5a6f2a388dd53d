#pragma once

#include "model/PrivateChatMessage.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <functional>

// The messages of the conversation shown, oldest first, with the roles of the
// chat row cell. Messages appended to the list are inserted as new rows; any
// other change reloads the list.
class PrivateMessagesModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using TimeFormatter = std::function<QString(const QDateTime &)>;

    explicit PrivateMessagesModel(TimeFormatter formatter, QObject *parent = nullptr);

    void setMessages(const QList<PrivateChatMessage> &messages);
    const QList<PrivateChatMessage> &messages() const { return m_messages; }
    // The times are formatted anew (relative times move on); no row is reset.
    void refreshTimes();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    TimeFormatter m_formatter;
    QList<PrivateChatMessage> m_messages;
};
