#pragma once

#include "session/UserAccountProperties.h"

#include <QAbstractTableModel>
#include <QList>

// The server's user accounts, sorted by user name. The password column never
// shows a password: a fixed mask when the account has one.
class AccountsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { username, password, type, lastLogin, note, columnCount_ };

    explicit AccountsTableModel(QObject *parent = nullptr);

    // Sorts a copy by user name (localised, case-insensitive, stable) and shows it.
    void setAccounts(const QList<UserAccountProperties> &accounts);
    const QList<UserAccountProperties> &accounts() const { return m_accounts; }
    static QList<UserAccountProperties> sortedByUsername(QList<UserAccountProperties> accounts);
    // The first row of that exact user name, -1 when none.
    int rowOf(const QString &username) const;

    static QString typeDisplayName(UserAccountType type);
    static const QString &passwordMask();
    // What the row says in the password column's place: that one is set, or
    // nothing (empty) when the list holds none.
    static QString passwordState(const UserAccountProperties &account);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cellText(const UserAccountProperties &account, int column) const;

    QList<UserAccountProperties> m_accounts;
};
