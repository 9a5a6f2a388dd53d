/*
 * Shows one user's details as a scrolling list of titled, read-only fields, built once from a
 * fixed table of keys. Each update fills the fields from a snapshot, hides the rows whose value is
 * empty and then asks the provider for the user's statistics. The answer comes through a callback
 * and touches only the packet loss row, and only if the same user is still shown. Two flags keep a
 * single question open at a time, so frequent snapshots don't pile up requests.
 */
#include "ui/windows/UserInfoViewController.h"

#include "ui/common/HeadingLabel.h"
#include "ui/common/WindowLayout.h"
#include "ui/common/UserStatusText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Ties a row's fixed key to the id of its title. The title is translated only when the widgets are
// built, so the static table holds no text in a particular language.
struct RowSpec
{
    QString key;
    const char *titleKey;
};

const QList<RowSpec> &rowSpecs()
{
    static const QList<RowSpec> specs{
        {QStringLiteral("id"), QT_TRID_NOOP("userInfo.field.id")},
        {QStringLiteral("nickname"), QT_TRID_NOOP("userInfo.field.nickname")},
        {QStringLiteral("username"), QT_TRID_NOOP("userInfo.field.username")},
        {QStringLiteral("statusMode"), QT_TRID_NOOP("userInfo.field.statusMode")},
        {QStringLiteral("statusMessage"), QT_TRID_NOOP("userInfo.field.statusMessage")},
        {QStringLiteral("gender"), QT_TRID_NOOP("userInfo.field.gender")},
        {QStringLiteral("userType"), QT_TRID_NOOP("userInfo.field.userType")},
        {QStringLiteral("channelOperator"), QT_TRID_NOOP("userInfo.field.channelOperator")},
        {QStringLiteral("ipAddress"), QT_TRID_NOOP("userInfo.field.ipAddress")},
        {QStringLiteral("client"), QT_TRID_NOOP("userInfo.field.client")},
        {QStringLiteral("version"), QT_TRID_NOOP("userInfo.field.version")},
        {QStringLiteral("packetLoss"), QT_TRID_NOOP("userInfo.field.packetLoss")},
    };
    return specs;
}

} // namespace

UserInfoViewController::UserInfoViewController(QWidget *parent) : QWidget(parent)
{
    configureUI();
    // The widgets must exist by now, since update writes into the title label and the rows.
    update(std::nullopt);
}

const QStringList &UserInfoViewController::rowKeys()
{
    // Derived from the row table, so the list of keys and the rows that are built can't drift
    // apart.
    static const QStringList keys = [] {
        QStringList list;
        for (const RowSpec &spec : rowSpecs())
            list.append(spec.key);
        return list;
    }();
    return keys;
}

void UserInfoViewController::configureUI()
{
    auto *outer = new QVBoxLayout(this);
    WindowLayout::setMargin(outer);
    outer->setSpacing(14);

    m_titleLabel = new HeadingLabel(QString(), this);
    m_emptyLabel = new QLabel(qtTrId("userInfo.empty"), this);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *document = new QWidget;
    auto *rows = new QVBoxLayout(document);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    QWidget *previous = nullptr;
    for (const RowSpec &spec : rowSpecs()) {
        auto *row = new QWidget(document);
        auto *rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(2);
        auto *title = new QLabel(qtTrId(spec.titleKey), row);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        // Read-only fields: Tab reaches every value and the screen reader
        // reads it under its title. Values come from the server: plain text.
        auto *value = new QLineEdit(row);
        value->setReadOnly(true);
        value->setFrame(false);
        // A field keeps its text off its edge; without a frame that would set
        // the value in from its title.
        value->setTextMargins(-2, 0, 0, 0);
        value->setAccessibleName(title->text());
        value->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        title->setBuddy(value);
        rowLayout->addWidget(title);
        rowLayout->addWidget(value);
        // Rows start hidden; setRowValue shows a row once it has a value.
        row->setVisible(false);
        rows->addWidget(row);
        m_rows.insert(spec.key, row);
        m_valueFields.insert(spec.key, value);
        if (previous)
            setTabOrder(previous, value);
        previous = value;
    }
    rows->addStretch();
    // The document was made without a parent; the scroll area takes ownership of it here, after
    // its layout is in place.
    scroll->setWidget(document);
    // At the window's smallest the list still shows a few fields.
    if (QWidget *first = m_rows.value(rowSpecs().first().key))
        scroll->setMinimumHeight(3 * first->sizeHint().height() + 2 * rows->spacing());

    outer->addWidget(m_titleLabel);
    outer->addWidget(m_emptyLabel);
    outer->addWidget(scroll, 1);
}

void UserInfoViewController::update(const std::optional<ConnectedServerUser> &user)
{
    // Compared before m_user is overwritten. Both sides must hold a user, so the first user after
    // none counts as a change.
    const bool sameUser = user && m_user && user->id == m_user->id;
    m_user = user;
    m_titleLabel->setText(user ? user->displayName() : qtTrId("userInfo.window.title"));

    // A key left out of this map reads back as an empty string below, which hides its row. Without
    // a user the map stays empty and all rows disappear.
    QMap<QString, QString> values;
    if (user) {
        values.insert(QStringLiteral("id"), QString::number(user->id));
        values.insert(QStringLiteral("nickname"), user->nickname);
        values.insert(QStringLiteral("username"), user->username);
        values.insert(QStringLiteral("statusMode"), UserStatusText::statusMode(user->statusMode));
        values.insert(QStringLiteral("statusMessage"), user->statusMessage);
        values.insert(QStringLiteral("gender"), UserStatusText::gender(user->gender));
        values.insert(QStringLiteral("userType"), user->isAdministrator ? qtTrId("userInfo.value.userType.admin")
                                                                        : qtTrId("userInfo.value.userType.default"));
        values.insert(QStringLiteral("channelOperator"),
                      user->isChannelOperator ? qtTrId("common.yes") : qtTrId("common.no"));
        values.insert(QStringLiteral("ipAddress"), user->ipAddress);
        values.insert(QStringLiteral("client"), user->clientName);
        values.insert(QStringLiteral("version"), user->clientVersion);
        // The figure last received for this very user stays until the new one comes.
        if (m_statistics && m_statisticsUserID == user->id)
            values.insert(QStringLiteral("packetLoss"), packetLossText(*m_statistics));
    }
    // Walks the key table rather than the map, so rows that have no value in this snapshot are
    // cleared too.
    for (const QString &key : rowKeys())
        setRowValue(key, values.value(key));
    updateEmptyLabel();

    if (!user) {
        m_statistics.reset();
        m_statisticsUserID.reset();
        return;
    }
    // The figure of another user is dropped. Switching from one user to a second and back
    // therefore starts without a packet loss until an answer comes.
    if (!sameUser) {
        m_statistics.reset();
        m_statisticsUserID.reset();
    }
    requestStatistics(user->id);
}

// Sends one question and, once it is answered, at most one more, however many snapshots came in
// between. With a question for user 5 open, updates for 7 and 9 only set the flag; the answer for
// 5 is then dropped by applyStatistics and a single question for 9 follows. The provider has to
// answer each question, if need be without a value, because only the answer clears the pending
// flag.
void UserInfoViewController::requestStatistics(qint32 userID)
{
    if (!userStatisticsProvider)
        return;
    // Snapshots come often: one question at a time, and one more afterwards
    // if any came meanwhile.
    if (m_requestPending) {
        m_requestAgain = true;
        return;
    }
    // Set before the call, so that an answer given within the call itself finds the flag and
    // clears it.
    m_requestPending = true;
    QPointer<UserInfoViewController> guard(this);
    userStatisticsProvider(userID, [guard, userID](const std::optional<UserStatisticsData> &statistics) {
        if (!guard)
            return;
        // Cleared before the follow-up below, which would otherwise stop at the pending check.
        guard->m_requestPending = false;
        guard->applyStatistics(userID, statistics);
        // The flag is taken back even when no user is left. The follow-up asks for the user shown
        // now, not for the captured id.
        if (std::exchange(guard->m_requestAgain, false) && guard->m_user)
            guard->requestStatistics(guard->m_user->id);
    });
}

// Ignores an answer whose user is no longer shown. An answer without statistics wipes the earlier
// figure and hides the packet loss row.
void UserInfoViewController::applyStatistics(qint32 userID, const std::optional<UserStatisticsData> &statistics)
{
    if (!m_user || m_user->id != userID)
        return;
    m_statisticsUserID = userID;
    m_statistics = statistics;
    setRowValue(QStringLiteral("packetLoss"), statistics ? packetLossText(*statistics) : QString());
    updateEmptyLabel();
}

void UserInfoViewController::setRowValue(const QString &rowKey, const QString &value)
{
    QLineEdit *field = m_valueFields.value(rowKey);
    QWidget *row = m_rows.value(rowKey);
    if (!field || !row)
        return;
    // Writing only changed text keeps the cursor and selection of someone reading the field when a
    // snapshot repeats the same value. After new text the cursor goes to the start, so a long
    // value shows its beginning.
    if (field->text() != value) {
        field->setText(value);
        field->setCursorPosition(0);
    }
    row->setVisible(!value.isEmpty());
}

// Asks isHidden and not isVisible: a row counts as shown if it wasn't hidden itself, so the result
// also holds before the window is on screen.
void UserInfoViewController::updateEmptyLabel()
{
    bool anyShown = false;
    for (QWidget *row : std::as_const(m_rows))
        anyShown = anyShown || !row->isHidden();
    m_emptyLabel->setVisible(!anyShown);
}

QString UserInfoViewController::packetLossText(const UserStatisticsData &statistics)
{
    const qint64 total = statistics.nVoicePacketsRecv + statistics.nVoicePacketsLost;
    if (total == 0)
        return QStringLiteral("0%");
    // The share is taken of received and lost packets together: 195 received and 5 lost make 200,
    // and 5 * 100 / 200 gives 2.5. The zero total was handled above, so the division is defined.
    const double percent = double(statistics.nVoicePacketsLost) * 100.0 / double(total);
    return QStringLiteral("%1% (%2 / %3)")
        .arg(QString::number(percent, 'f', 1), QString::number(statistics.nVoicePacketsLost),
             QString::number(total));
}

QString UserInfoViewController::heading() const
{
    return m_titleLabel->text();
}

bool UserInfoViewController::isEmptyTextShown() const
{
    return !m_emptyLabel->isHidden();
}

QString UserInfoViewController::value(const QString &rowKey) const
{
    const QLineEdit *field = m_valueFields.value(rowKey);
    return field && isRowShown(rowKey) ? field->text() : QString();
}

bool UserInfoViewController::isRowShown(const QString &rowKey) const
{
    const QWidget *row = m_rows.value(rowKey);
    return row && !row->isHidden();
}

// Gives the field even while its row is hidden, unlike value(), and null for an unknown key.
QLineEdit *UserInfoViewController::valueField(const QString &rowKey) const
{
    return m_valueFields.value(rowKey);
}
