#pragma once

#include "session/BannedUserProperties.h"

#include <QAbstractTableModel>
#include <QList>

// The bans in display order: the newest ban time first, bans of equal time in
// the server's order.
class BansTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { nickname, username, type, date, owner, channel, ip, columnCount_ };

    explicit BansTableModel(QObject *parent = nullptr);

    // Sorts a copy and shows it.
    void setBans(const QList<BannedUserProperties> &bans);
    const QList<BannedUserProperties> &bans() const { return m_bans; }
    // The stable sort by ban time text, greatest first.
    static QList<BannedUserProperties> sortedByTime(QList<BannedUserProperties> bans);
    // -1 when the ban is not listed.
    int rowOf(const BannedUserProperties &ban) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const BannedUserProperties &ban, int column) const;

    QList<BannedUserProperties> m_bans;
};
