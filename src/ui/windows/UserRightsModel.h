#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// The 24 user rights that the account form offers, each a check box row.
// The mask may hold further bits; toggling a row keeps them.
class UserRightsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    struct UserRightRow
    {
        quint32 bit;
        QString label;
    };
    static constexpr quint32 defaultRights = 0xC01607;
    static constexpr quint32 allRights = 0xFFFFFF;

    // Built once, at first use, with the labels of the current language.
    static const QList<UserRightRow> &allUserRights();

    explicit UserRightsModel(QObject *parent = nullptr);

    quint32 rights() const { return m_rights; }
    // Replaces the whole mask; the rows report their new states.
    void setRights(quint32 rights);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    quint32 m_rights = defaultRights;
};
