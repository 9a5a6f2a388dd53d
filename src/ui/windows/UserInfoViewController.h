#pragma once

#include "model/ConnectedServerUser.h"
#include "session/UserStatisticsData.h"

#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

// The details of one user, read only. Rows without a value are hidden; with no
// row left, an explanation shows instead. The packet loss is asked for without
// blocking and shown once it arrives; until then the last figure known for
// the same user stays.
class UserInfoViewController : public QWidget
{
    Q_OBJECT
public:
    using UserStatisticsAnswer = std::function<void(const std::optional<UserStatisticsData> &)>;
    // Asks for one user's statistics; the answer may come later, on the GUI thread.
    using UserStatisticsProvider = std::function<void(qint32 userID, UserStatisticsAnswer)>;

    explicit UserInfoViewController(QWidget *parent = nullptr);

    UserStatisticsProvider userStatisticsProvider;

    void update(const std::optional<ConnectedServerUser> &user);

    // "2.5% (5 / 200)", "0%" without packets.
    static QString packetLossText(const UserStatisticsData &statistics);
    // The row keys in display order.
    static const QStringList &rowKeys();

    QString heading() const;
    bool isEmptyTextShown() const;
    // The row's value, empty when the row is hidden.
    QString value(const QString &rowKey) const;
    bool isRowShown(const QString &rowKey) const;
    QLineEdit *valueField(const QString &rowKey) const;

private:
    void configureUI();
    void requestStatistics(qint32 userID);
    void applyStatistics(qint32 userID, const std::optional<UserStatisticsData> &statistics);
    void setRowValue(const QString &rowKey, const QString &value);
    void updateEmptyLabel();

    QLabel *m_titleLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QMap<QString, QLineEdit *> m_valueFields;
    QMap<QString, QWidget *> m_rows;
    std::optional<ConnectedServerUser> m_user;
    // The last statistics received, for the user they belong to.
    std::optional<qint32> m_statisticsUserID;
    std::optional<UserStatisticsData> m_statistics;
    bool m_requestPending = false;
    bool m_requestAgain = false;
};
