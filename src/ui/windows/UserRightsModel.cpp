/*
 * Presents a 32-bit mask of rights as a flat list of check boxes, one bit to a row. A static table
 * supplies each row's label and bit; data tests that bit in the mask, setData sets or clears it,
 * and setRights replaces the mask as a whole. Both ways of writing stay silent when the mask
 * doesn't change, so views aren't updated for nothing.
 */
#include "ui/windows/UserRightsModel.h"

const QList<UserRightsModel::UserRightRow> &UserRightsModel::allUserRights()
{
    static const QList<UserRightRow> rows = [] {
        // The order carries meaning: a key's position is its bit number. The first key gets 0x1,
        // kickUsers at index 5 gets 0x20 and the last, at index 23, gets 0x800000. Inserting or
        // moving a key would shift the bits of the others.
        const char *const keys[] = {
            QT_TRID_NOOP("accounts.rights.multiLogin"),
            QT_TRID_NOOP("accounts.rights.viewAllUsers"),
            QT_TRID_NOOP("accounts.rights.createTemporaryChannel"),
            QT_TRID_NOOP("accounts.rights.modifyChannels"),
            QT_TRID_NOOP("accounts.rights.broadcastMessage"),
            QT_TRID_NOOP("accounts.rights.kickUsers"),
            QT_TRID_NOOP("accounts.rights.banUsers"),
            QT_TRID_NOOP("accounts.rights.moveUsers"),
            QT_TRID_NOOP("accounts.rights.operatorEnable"),
            QT_TRID_NOOP("accounts.rights.uploadFiles"),
            QT_TRID_NOOP("accounts.rights.downloadFiles"),
            QT_TRID_NOOP("accounts.rights.updateServerProperties"),
            QT_TRID_NOOP("accounts.rights.transmitVoice"),
            QT_TRID_NOOP("accounts.rights.transmitVideoCapture"),
            QT_TRID_NOOP("accounts.rights.transmitDesktop"),
            QT_TRID_NOOP("accounts.rights.transmitDesktopInput"),
            QT_TRID_NOOP("accounts.rights.transmitMediaFileAudio"),
            QT_TRID_NOOP("accounts.rights.transmitMediaFileVideo"),
            QT_TRID_NOOP("accounts.rights.lockedNickname"),
            QT_TRID_NOOP("accounts.rights.lockedStatus"),
            QT_TRID_NOOP("accounts.rights.recordVoice"),
            QT_TRID_NOOP("accounts.rights.viewHiddenChannels"),
            QT_TRID_NOOP("accounts.rights.textMessageUser"),
            QT_TRID_NOOP("accounts.rights.textMessageChannel"),
        };
        QList<UserRightRow> list;
        for (int i = 0; i < int(std::size(keys)); ++i)
            list.append({quint32(1) << i, qtTrId(keys[i])});
        return list;
    }();
    return rows;
}

UserRightsModel::UserRightsModel(QObject *parent) : QAbstractListModel(parent) { }

void UserRightsModel::setRights(quint32 rights)
{
    if (m_rights == rights)
        return;
    m_rights = rights;
    // No reset: the keyboard stays on its row.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

int UserRightsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(allUserRights().size());
}

QVariant UserRightsModel::data(const QModelIndex &index, int role) const
{
    // Also turns away an index of another model or past the last row, so the lookup below stays in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const UserRightRow &row = allUserRights().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.label;
    case Qt::CheckStateRole:
        return (m_rights & row.bit) ? Qt::Checked : Qt::Unchecked;
    default:
        return QVariant();
    }
}

bool UserRightsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole
        || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const quint32 bit = allUserRights().at(index.row()).bit;
    // Any value but Checked, partly checked included, clears the bit. With a mask of 0x1607,
    // clearing bit 0x4 leaves 0x1603.
    const quint32 rights = value.toInt() == int(Qt::Checked) ? (m_rights | bit) : (m_rights & ~bit);
    if (rights != m_rights) {
        m_rights = rights;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    // Also true when nothing changed, as the requested state is in place.
    return true;
}

Qt::ItemFlags UserRightsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}
