/*
 * Gives each test its own record store and password store, fills them with saved servers, and
 * drives the list through row selection and key presses. The helpers that read or act on the list
 * all go through one accessor, which builds the view on first use. A record and its stored
 * passwords are written separately and tied together by the record's id.
 */
#include "SavedServersViewFixture.h"

#include "SavedServersTestSupport.h"

#include "platform/Keychain.h"
#include "ui/main/SavedServersTableView.h"

#include <QDir>
#include <QTest>

void SavedServersViewFixture::SetUp()
{
    ControllerFixture::SetUp();
    m_home = m_dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(m_home));
    // The random part keeps one test's keychain entries apart from another's.
    m_service = QStringLiteral("org.quillmere.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_store = std::make_unique<SavedServerStore>(*m_defaults);
    m_passwords = std::make_unique<ServerPasswordStore>(m_service);
}

void SavedServersViewFixture::TearDown()
{
    saved_servers_test::expectNoPendingModalWaits();
    // The view was built from the store and the base fixture's objects, so it goes before either
    // is torn down.
    m_view.reset();
    m_store.reset();
    ControllerFixture::TearDown();
}

SavedServersViewController &SavedServersViewFixture::view()
{
    if (!m_view) {
        m_view = std::make_unique<SavedServersViewController>(*m_store, *m_passwords, *m_preferences, m_menuState,
                                                              *m_controller, *m_defaults, m_home);
        m_view->resize(760, 480);
        m_view->show();
    }
    return *m_view;
}

SavedServerRecord SavedServersViewFixture::addServer(const QString &name, int tcpPort, const QString &password,
                                                     const QString &channelPassword)
{
    SavedServerRecord record;
    record.id = QUuid::createUuid();
    record.name = name;
    // The name "Alpha" gives the host "host-alpha.example".
    record.host = QStringLiteral("host-") + name.toLower() + QStringLiteral(".example");
    record.tcpPort = tcpPort;
    record.udpPort = tcpPort;
    m_store->add(record);
    // EXPECT does not return early, so a failed write marks the test as failed but the record is
    // still returned.
    EXPECT_FALSE(m_passwords->setStoredPassword(password, record.id, ServerPasswordStore::Kind::server));
    EXPECT_FALSE(m_passwords->setStoredPassword(channelPassword, record.id, ServerPasswordStore::Kind::channel));
    return record;
}

SavedServerRecord SavedServersViewFixture::addConferenceServer(const QString &username, const QString &password,
                                                               const QString &initialChannelPath,
                                                               const QString &initialChannelPassword)
{
    // The channel password goes into the record here; only the login password is written to the
    // password store.
    SavedServerRecord conference = record(username, initialChannelPath, initialChannelPassword);
    m_store->add(conference);
    EXPECT_FALSE(m_passwords->setStoredPassword(password, conference.id, ServerPasswordStore::Kind::server));
    return conference;
}

QStringList SavedServersViewFixture::shownNames()
{
    QStringList names;
    for (const SavedServerRecord &record : view().records())
        names << record.name;
    return names;
}

std::optional<QString> SavedServersViewFixture::selectedName()
{
    const QModelIndexList rows = view().tableView()->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    // The table row is used directly as an index into records(), so both must keep the same order.
    return view().records().at(rows.constFirst().row()).name;
}

void SavedServersViewFixture::selectRow(int row)
{
    view().tableView()->selectRow(row);
}

void SavedServersViewFixture::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(view().tableView(), key, modifiers);
}

std::optional<QString> SavedServersViewFixture::keychainPassword(const QUuid &id, ServerPasswordStore::Kind kind) const
{
    // Both kinds share the account derived from the id, so the service name alone tells them
    // apart.
    const QString service = kind == ServerPasswordStore::Kind::server ? m_passwords->serviceName()
                                                                      : m_passwords->channelServiceName();
    const Keychain::Result result = Keychain::read(service, ServerPasswordStore::account(id));
    // Any failed read gives nullopt, while an entry that exists but is empty gives an empty
    // string.
    if (!result.ok())
        return std::nullopt;
    return QString::fromUtf8(result.data);
}
