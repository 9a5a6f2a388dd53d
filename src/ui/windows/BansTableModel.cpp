/*
 * Keeps the bans sorted newest first and presents them as a flat, read-only table. A new list
 * replaces the old one in a model reset, and rowOf() then lets a caller find a ban again at its
 * new position. Cell text feeds the display, the tooltips and the sentence spoken for a row, which
 * the first column alone provides.
 */
#include "ui/windows/BansTableModel.h"

#include "ui/windows/AccessibleRowText.h"

#include <algorithm>

BansTableModel::BansTableModel(QObject *parent) : QAbstractTableModel(parent) { }

QList<BannedUserProperties> BansTableModel::sortedByTime(QList<BannedUserProperties> bans)
{
    // Compared as text by code points after canonical normalisation, never by
    // the locale's collation, so year-first time texts sort chronologically.
    std::stable_sort(bans.begin(), bans.end(), [](const BannedUserProperties &a, const BannedUserProperties &b) {
        // Greater-than puts the latest first: on the same day, 10:00 stands above 09:59. Equal
        // times keep the order they came in, and a ban without a time sinks to the end.
        return a.banTime.normalized(QString::NormalizationForm_D).toUcs4()
            > b.banTime.normalized(QString::NormalizationForm_D).toUcs4();
    });
    return bans;
}

void BansTableModel::setBans(const QList<BannedUserProperties> &bans)
{
    // Views lose their selection and current row here, so BannedUsersViewController::update()
    // saves both beforehand.
    beginResetModel();
    m_bans = sortedByTime(bans);
    endResetModel();
}

int BansTableModel::rowOf(const BannedUserProperties &ban) const
{
    // Found by the record's own equality, not by a key. The result is the first match, or -1 when
    // there is none.
    return int(m_bans.indexOf(ban));
}

int BansTableModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : int(m_bans.size());
}

int BansTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString BansTableModel::cellText(const BannedUserProperties &ban, int column) const
{
    switch (column) {
    case nickname:
        return ban.nickname;
    case username:
        return ban.username;
    case type:
        // The translator's words as written: changing a letter's case is not
        // the same in every language.
        return ban.displayBanType();
    case date:
        return ban.banTime;
    case owner:
        return ban.owner;
    case channel:
        return ban.channelPath;
    case ip:
        return ban.ipAddress;
    default:
        return QString();
    }
}

QVariant BansTableModel::data(const QModelIndex &index, int role) const
{
    // Guarantees that the row lies within m_bans for the at() call below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const BannedUserProperties &ban = m_bans.at(index.row());
    // The tooltip repeats the cell's text, so a value cut short by a narrow column can still be
    // read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cellText(ban, index.column());
    if (role == Qt::AccessibleTextRole && index.column() == 0) {
        QList<std::pair<QString, QString>> columns;
        for (int column = 0; column < columnCount_; ++column)
            columns.append({headerData(column, Qt::Horizontal).toString(), cellText(ban, column)});
        // A ban without a nickname is named by what it bans.
        if (ban.nickname.isEmpty())
            columns.prepend({QString(), ban.username.isEmpty() ? ban.ipAddress : ban.username});
        // join() leaves the entry at index 0 untitled, so the prepended name opens the sentence
        // and the empty nickname after it is skipped. A ban on user "bob" without a nickname
        // starts with "bob", then gives "bob" again after the user name column's title.
        return AccessibleRowText::join(columns);
    }
    return QVariant();
}

QVariant BansTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case nickname:
        return qtTrId("bans.column.nickname");
    case username:
        return qtTrId("bans.column.username");
    case type:
        return qtTrId("bans.column.type");
    case date:
        return qtTrId("bans.column.date");
    case owner:
        return qtTrId("bans.column.owner");
    case channel:
        return qtTrId("bans.column.channel");
    case ip:
        return qtTrId("bans.column.ip");
    default:
        return QVariant();
    }
}
