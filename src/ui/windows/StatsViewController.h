#pragma once

#include "session/ClientStatisticsData.h"
#include "session/ServerStatisticsData.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTimer;

// The server's statistics in a grid of labels and read-only values, refreshed
// every few seconds while shown. The values come in through update(stats:);
// the client's own round-trip times are asked for without blocking.
class StatsViewController : public QWidget
{
    Q_OBJECT
public:
    struct Row
    {
        QString label;
        QString value;

        bool operator==(const Row &) const = default;
    };

    using ClientStatisticsAnswer = std::function<void(const std::optional<ClientStatisticsData> &)>;
    // Asks for the client's statistics; the answer may come later, on the GUI thread.
    using ClientStatisticsProvider = std::function<void(ClientStatisticsAnswer)>;

    explicit StatsViewController(QWidget *parent = nullptr);

    // Asks for fresh server statistics; set by the owner before the view shows.
    std::function<void()> onRefreshNeeded;
    ClientStatisticsProvider clientStatisticsProvider;

    void update(const ServerStatisticsData &stats);

    // The seven server rows, then the two round-trip rows when client
    // statistics are given.
    static QList<Row> buildRows(const ServerStatisticsData &stats,
                                const std::optional<ClientStatisticsData> &clientStats);
    static QString formatUptime(qint64 milliseconds);
    static QString formatBytes(qint64 bytes);

    // The refresh period; 5 s unless a test changes it.
    void setRefreshIntervalMs(int milliseconds);
    bool isRefreshing() const;
    // The value shown in a row, by its position in buildRows.
    QString valueAt(int row) const;
    QLineEdit *valueField(int row) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void configureUI();
    void applyRows(const QList<Row> &rows);
    void requestClientStatistics();

    QTimer *m_refreshTimer = nullptr;
    QList<QLineEdit *> m_valueFields;
    std::optional<ServerStatisticsData> m_lastStats;
    std::optional<ClientStatisticsData> m_clientStats;
    bool m_clientRequestPending = false;
};
