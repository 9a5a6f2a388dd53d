/*
 * Holds a sorted copy of the server's accounts and serves it to a view as a flat, read-only table.
 * New lists replace the whole content through a model reset, after which cells are drawn from the
 * stored rows on demand. The first cell of a row also carries the spoken text for the entire row,
 * built from the same cell texts and headers, except that the password column is replaced by a
 * statement that a password is set.
 */
#include "ui/windows/AccountsTableModel.h"

#include "ui/windows/AccessibleRowText.h"

#include <QCollator>
#include <algorithm>

AccountsTableModel::AccountsTableModel(QObject *parent) : QAbstractTableModel(parent) { }

QList<UserAccountProperties> AccountsTableModel::sortedByUsername(QList<UserAccountProperties> accounts)
{
    // Built once per sort and captured by reference, so the comparisons share one set of locale
    // rules.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names equal but for their letter case keep the server's order.
    std::stable_sort(accounts.begin(), accounts.end(),
                     [&collator](const UserAccountProperties &a, const UserAccountProperties &b) {
                         return collator.compare(a.username, b.username) < 0;
                     });
    return accounts;
}

void AccountsTableModel::setAccounts(const QList<UserAccountProperties> &accounts)
{
    // A reset makes attached views drop their selection and current row; a caller that wants to
    // keep them has to find the account again with rowOf().
    beginResetModel();
    m_accounts = sortedByUsername(accounts);
    endResetModel();
}

// The match is case-sensitive although the sort is not: looking for "bob" passes over "Bob". It
// scans from the top, so the cost grows with the list.
int AccountsTableModel::rowOf(const QString &username) const
{
    for (qsizetype row = 0; row < m_accounts.size(); ++row)
        if (m_accounts.at(row).username == username)
            return int(row);
    return -1;
}

QString AccountsTableModel::typeDisplayName(UserAccountType type)
{
    switch (type) {
    case UserAccountType::admin:
        return qtTrId("accounts.type.admin");
    case UserAccountType::disabled:
        return qtTrId("accounts.type.disabled");
    case UserAccountType::defaultUser:
        // Leaves the switch for the return below, which also catches a value outside the listed
        // ones.
        break;
    }
    return qtTrId("accounts.type.default");
}

const QString &AccountsTableModel::passwordMask()
{
    // Eight bullets whatever the password's real length, so the column does not give the length
    // away. The string is built on the first call and shared afterwards.
    static const QString mask(8, QChar(0x2022));
    return mask;
}

QString AccountsTableModel::passwordState(const UserAccountProperties &account)
{
    return account.password.isEmpty() ? QString() : qtTrId("accounts.password.set");
}

int AccountsTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent has to report zero.
    return parent.isValid() ? 0 : int(m_accounts.size());
}

int AccountsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QString AccountsTableModel::cellText(const UserAccountProperties &account, int column) const
{
    switch (column) {
    case username:
        return account.username;
    case password:
        return account.password.isEmpty() ? QString() : passwordMask();
    case type:
        return typeDisplayName(account.userType);
    case lastLogin:
        return account.lastLoginTime;
    case note:
        return account.note;
    default:
        return QString();
    }
}

QVariant AccountsTableModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row is within m_accounts and the column within the enum, which the at()
    // call below relies on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const UserAccountProperties &account = m_accounts.at(index.row());
    if (role == Qt::DisplayRole)
        return cellText(account, index.column());
    // One cell speaks for the whole row; the other columns return nothing for this role.
    if (role == Qt::AccessibleTextRole && index.column() == 0) {
        QList<std::pair<QString, QString>> columns;
        for (int column = 0; column < columnCount_; ++column) {
            // Where the eye sees the mask the ear hears that a password is
            // set, never the password. An empty cell says nothing: a server
            // that keeps its passwords to itself lists none.
            const QString text = column == password ? passwordState(account) : cellText(account, column);
            // Empty texts are added too and dropped by join(). An account "bob" with no password,
            // login time or note is thus read as "bob" followed by the titled account type alone.
            columns.append({headerData(column, Qt::Horizontal).toString(), text});
        }
        return AccessibleRowText::join(columns);
    }
    return QVariant();
}

QVariant AccountsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case username:
        return qtTrId("accounts.column.username");
    case password:
        return qtTrId("accounts.column.password");
    case type:
        return qtTrId("accounts.column.type");
    case lastLogin:
        return qtTrId("accounts.column.lastLogin");
    case note:
        return qtTrId("accounts.column.note");
    default:
        return QVariant();
    }
}
