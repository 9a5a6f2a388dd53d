/*
 * Gives window tests a connected controller whose callbacks are recorded, along with free helpers
 * that read widgets and build a session without a server. SetUp installs the routing delegate, and
 * connectAs then logs in and waits for a snapshot. userNamed and channelID search the last
 * snapshot recorded, so what they return is only as fresh as that snapshot.
 */
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>

namespace {

std::optional<ConnectedServerUser> findByName(const QList<ConnectedServerChannel> &channels, const QString &username)
{
    for (const ConnectedServerChannel &channel : channels) {
        for (const ConnectedServerUser &user : channel.users)
            if (user.username == username)
                return user;
        // Depth first: a channel's own users come before those of its children, and the first
        // match wins.
        if (std::optional<ConnectedServerUser> found = findByName(channel.children, username))
            return found;
    }
    return std::nullopt;
}

qint32 findChannelID(const QList<ConnectedServerChannel> &channels, const QString &name)
{
    for (const ConnectedServerChannel &channel : channels) {
        if (channel.name == name)
            return channel.id;
        // An id of 0 counts as not found, so the search goes on with the next sibling.
        if (const qint32 id = findChannelID(channel.children, name))
            return id;
    }
    return 0;
}

} // namespace

void WindowFixture::SetUp()
{
    ControllerFixture::SetUp();
    m_routing = std::make_shared<WindowRoutingDelegate>();
    // Both pointers share one object, so the sessions read through m_delegate are those the
    // routing delegate records.
    m_delegate = m_routing;
    m_controller->setDelegate(m_routing);
    QObject::connect(&m_announcer, &AccessibilityAnnouncer::announced,
                     [this](const QString &text) { m_announced.append(text); });
}

void WindowFixture::TearDown()
{
    // Disconnects while the fixture is still whole, before the base class tears down its part.
    if (m_controller)
        m_controller->disconnectSynchronously();
    ControllerFixture::TearDown();
}

void WindowFixture::connectAs(const QString &username, const QString &password, const QString &initialPath)
{
    // A false result means success here. A failed ASSERT leaves only this method, so the calling
    // test runs on unless it checks for the failure.
    ASSERT_FALSE(connectAndWait(record(username, initialPath), password));
    ASSERT_TRUE(waitForSession([](const ConnectedServerSession &) { return true; }));
}

std::optional<ConnectedServerUser> WindowFixture::userNamed(const QString &username) const
{
    if (m_delegate->sessions.isEmpty())
        return std::nullopt;
    return findByName(m_delegate->last().rootChannels, username);
}

qint32 WindowFixture::channelID(const QString &name) const
{
    return m_delegate->sessions.isEmpty() ? 0 : findChannelID(m_delegate->last().rootChannels, name);
}

bool WindowFixture::canLogIn(const QString &username, const QString &password) const
{
    // Logs in with a client of its own, leaving the fixture's controller as it is.
    PeerClient client;
    return client.login(m_server->tcpPort(), username, password, username);
}

bool heard(const SpeechLog &log, const QString &text, int timeoutMs)
{
    // Without a speech log this is true at once, with no wait.
    return !SpeechLog::available() || log.waitFor(text, timeoutMs);
}

void flushWindowEvents()
{
    // Handling one event can post others, so a single pass could leave some queued.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QWidget *nextTabStop(QWidget *widget)
{
    // The focus chain is a ring: coming back to the start means no other widget qualifies.
    for (QWidget *next = widget->nextInFocusChain(); next && next != widget; next = next->nextInFocusChain()) {
        // Qt::StrongFocus (11) contains the TabFocus bit (1) and passes; Qt::ClickFocus (2) does
        // not.
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isVisibleTo(next->window())
            && next->isEnabled() && !next->focusProxy())
            return next;
    }
    return nullptr;
}

QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

QString labelOf(QWidget *control)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    if (!iface)
        return QString();
    // Returns in the first pass, so further labels are ignored.
    for (const auto &relation : iface->relations(QAccessible::Label))
        return relation.first->text(QAccessible::Name);
    return QString();
}

ConnectedServerSession sessionInChannelWithFiles(const QList<ChannelFile> &files,
                                                 const QList<FileTransferProgress> &transfers, const QString &username,
                                                 bool admin, bool op)
{
    ConnectedServerSession session;
    session.currentChannelID = 7;
    ConnectedServerChannel channel;
    channel.id = 7;
    channel.name = QStringLiteral("Lobby");
    ConnectedServerUser me;
    me.id = 1;
    me.username = username;
    me.isCurrentUser = true;
    me.isAdministrator = admin;
    me.isChannelOperator = op;
    // Copies the user, as the next line copies the channel: fill each in before it is stored.
    channel.users = {me};
    session.rootChannels = {channel};
    session.channelFiles = files;
    session.activeTransfers = transfers;
    return session;
}
