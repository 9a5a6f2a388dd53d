#include "ui/windows/StatsViewController.h"

#include "ui/common/WindowLayout.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kNoValue = QStringLiteral("—");

// A field is never narrower than its figure: the window stops shrinking
// before a value is cut.
void fitToText(QLineEdit *field)
{
    const QMargins margins = field->textMargins() + field->contentsMargins();
    // The field keeps 2 px of its own on either side of its text, and room for the caret.
    const int need = qMax(field->minimumSizeHint().width(),
                          field->fontMetrics().horizontalAdvance(field->text()) + margins.left() + margins.right() + 6);
    if (field->minimumWidth() != need)
        field->setMinimumWidth(need);
}

QString pingText(qint32 milliseconds)
{
    // The SDK reports -1 until it has measured a round trip.
    if (milliseconds < 0)
        return kNoValue;
    return QString::number(milliseconds) + QStringLiteral(" ms");
}

} // namespace

StatsViewController::StatsViewController(QWidget *parent) : QWidget(parent), m_refreshTimer(new QTimer(this))
{
    m_refreshTimer->setInterval(5000);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        if (onRefreshNeeded)
            onRefreshNeeded();
    });
    configureUI();
}

void StatsViewController::configureUI()
{
    // The grid stands in the middle of the window both ways, at least 20 px
    // from its edges: the labels' column ends where the values' begins.
    QVBoxLayout *outer = WindowLayout::column(this);
    WindowLayout::addHeading(outer, qtTrId("stats.window.title"), this);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(12);
    outer->addStretch();
    outer->addLayout(grid);
    outer->setAlignment(grid, Qt::AlignHCenter);
    outer->addStretch();

    // The round-trip rows are laid out from the start so that update() has
    // somewhere to write them.
    const QList<Row> rows = buildRows(ServerStatisticsData{}, ClientStatisticsData{});
    QWidget *previous = nullptr;
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(rows.at(i).label + QStringLiteral(" :"), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);

        // A read-only field, so that Tab reaches every figure and the screen
        // reader reads it with its name.
        auto *value = new QLineEdit(kNoValue, this);
        value->setReadOnly(true);
        value->setFrame(false);
        value->setAccessibleName(rows.at(i).label);
        value->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        // Its own width, so that the grid keeps its size and stands centred.
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        fitToText(value);
        label->setBuddy(value);
        grid->addWidget(label, i, 0);
        grid->addWidget(value, i, 1);
        m_valueFields.append(value);
        if (previous)
            setTabOrder(previous, value);
        previous = value;
    }
}

void StatsViewController::setRefreshIntervalMs(int milliseconds)
{
    m_refreshTimer->setInterval(milliseconds);
}

bool StatsViewController::isRefreshing() const
{
    return m_refreshTimer->isActive();
}

QString StatsViewController::valueAt(int row) const
{
    return row >= 0 && row < m_valueFields.size() ? m_valueFields.at(row)->text() : QString();
}

QLineEdit *StatsViewController::valueField(int row) const
{
    return row >= 0 && row < m_valueFields.size() ? m_valueFields.at(row) : nullptr;
}

void StatsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_refreshTimer->isActive())
        return;
    m_refreshTimer->start();
    if (onRefreshNeeded)
        onRefreshNeeded();
}

void StatsViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refreshTimer->stop();
}

void StatsViewController::update(const ServerStatisticsData &stats)
{
    m_lastStats = stats;
    applyRows(buildRows(stats, m_clientStats));
    requestClientStatistics();
}

void StatsViewController::requestClientStatistics()
{
    // One question at a time; the answer writes the latest server figures too.
    if (!clientStatisticsProvider || m_clientRequestPending)
        return;
    m_clientRequestPending = true;
    QPointer<StatsViewController> guard(this);
    clientStatisticsProvider([guard](const std::optional<ClientStatisticsData> &clientStats) {
        if (!guard)
            return;
        guard->m_clientRequestPending = false;
        guard->m_clientStats = clientStats;
        if (guard->m_lastStats)
            guard->applyRows(buildRows(*guard->m_lastStats, clientStats));
    });
}

void StatsViewController::applyRows(const QList<Row> &rows)
{
    for (int i = 0; i < rows.size() && i < m_valueFields.size(); ++i) {
        QLineEdit *field = m_valueFields.at(i);
        if (field->text() != rows.at(i).value) {
            field->setText(rows.at(i).value);
            field->setCursorPosition(0);
            fitToText(field);
        }
    }
}

QList<StatsViewController::Row> StatsViewController::buildRows(const ServerStatisticsData &stats,
                                                               const std::optional<ClientStatisticsData> &clientStats)
{
    QList<Row> rows{
        {qtTrId("stats.uptime"), formatUptime(stats.nUptimeMSec)},
        {qtTrId("stats.usersServed"), QString::number(stats.nUsersServed)},
        {qtTrId("stats.usersPeak"), QString::number(stats.nUsersPeak)},
        {qtTrId("stats.totalTX"), formatBytes(stats.nTotalBytesTX)},
        {qtTrId("stats.totalRX"), formatBytes(stats.nTotalBytesRX)},
        {qtTrId("stats.voiceTX"), formatBytes(stats.nVoiceBytesTX)},
        {qtTrId("stats.voiceRX"), formatBytes(stats.nVoiceBytesRX)},
    };
    if (clientStats) {
        rows.append({qtTrId("stats.pingUDP"), pingText(clientStats->nUdpPingTimeMs)});
        rows.append({qtTrId("stats.pingTCP"), pingText(clientStats->nTcpPingTimeMs)});
    }
    return rows;
}

QString StatsViewController::formatUptime(qint64 milliseconds)
{
    if (milliseconds < 1)
        return kNoValue;
    const qint64 seconds = milliseconds / 1000;
    const qint64 days = milliseconds / 86'400'000;
    const QString hours = QString::number((seconds % 86400) / 3600);
    const QString minutes = QString::number((seconds % 3600) / 60);
    if (days >= 1)
        return QStringLiteral("%1j %2h %3min").arg(QString::number(days), hours, minutes);
    if (milliseconds < 3'600'000)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1h %2min").arg(hours, minutes);
}

QString StatsViewController::formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 o");
    constexpr double kilo = 1024.0;
    const double value = double(bytes);
    // 'f' formatting ignores the locale: always a decimal point.
    if (value >= kilo * kilo * kilo)
        return QString::number(value / (kilo * kilo * kilo), 'f', 1) + QStringLiteral(" Go");
    if (value >= kilo * kilo)
        return QString::number(value / (kilo * kilo), 'f', 1) + QStringLiteral(" Mo");
    return QString::number(value / kilo, 'f', 1) + QStringLiteral(" Ko");
}
