#pragma once

#include "model/PrivateChatMessage.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <functional>

// The messages of the conversation shown, oldest first, with the roles of the
// chat row cell. Messages appended to the list are inserted as new rows, and
// the same messages in a new state (one the server refused) change their rows
// alone; any other change reloads the list. A message the server refused
// says so after its time, on screen and to the screen reader.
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
    // The time as the row shows it, with the refusal after it.
    QString timeText(const PrivateChatMessage &message) const;

    TimeFormatter m_formatter;
    QList<PrivateChatMessage> m_messages;
};
