#include "ui/windows/PrivateMessageDrafts.h"

QString PrivateMessageDrafts::text(const QUuid &connectionID, qint32 peerUserID) const
{
    return connectionID == m_connectionID ? m_texts.value(peerUserID) : QString();
}

void PrivateMessageDrafts::setText(const QUuid &connectionID, qint32 peerUserID, const QString &text)
{
    if (connectionID != m_connectionID) {
        m_texts.clear();
        m_connectionID = connectionID;
    }
    if (text.isEmpty())
        m_texts.remove(peerUserID);
    else
        m_texts.insert(peerUserID, text);
}

void PrivateMessageDrafts::clear()
{
    m_texts.clear();
}
