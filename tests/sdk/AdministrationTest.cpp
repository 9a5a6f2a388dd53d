/*
 * Drives the administrator's commands of the client SDK against a running test server: accounts,
 * kicks, moves, bans, saving the configuration, server properties and statistics. The fixture
 * gives each test a started server and a client logged in as admin; tests add ordinary users as
 * the victims or as the ones to be refused. A TT_Do call sends a command and returns its ID;
 * succeeds() and answer() take that ID and wait for the outcome, waitFor() waits for an event.
 * Effects are then checked from the other side, by what another client hears, a new listing or a
 * new login.
 */
#include "SdkClient.h"
#include "TestServer.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class AdministrationTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes googletest skip the test's body, so the tests can rely on a
    // running server and a logged-in admin.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        ASSERT_TRUE(admin.connectAndLogin(server.port(), "admin", "adminpw", "Admin"));
    }

    // Rows of a listing until its command's success; none when it failed.
    template <typename Row>
    std::optional<std::vector<Row>> rows(SdkClient &client, INT32 commandId, ClientEvent rowEvent,
                                         Row TTMessage::*field)
    {
        // Command IDs start at 1; a smaller value means the command was not sent, so no answer
        // would come.
        if (commandId < 1)
            return std::nullopt;
        const std::optional<TTMessage> done = client.answer(commandId);
        if (!done || done->nEvent != TT_EVENT_CMD_SUCCESS)
            return std::nullopt;
        // Rows come before the answer, so they are all waiting already.
        std::vector<Row> result;
        // A wait of 0 ends the loop once no row is left. field must name the record that rowEvent
        // carries. A listing without rows gives an empty vector, which callers can tell from
        // nullopt.
        while (const std::optional<TTMessage> row = client.waitFor(rowEvent, {}, 0))
            result.push_back((*row).*field);
        return result;
    }

    // Declared before admin, so it is destroyed after it: the client goes while its server still
    // exists.
    TestServer server;
    SdkClient admin;
};

TEST_F(AdministrationTest, AccountsAreListedCreatedAndUpdatedInPlace)
{
    UserAccount account;
    std::memset(&account, 0, sizeof account);
    std::strcpy(account.szUsername, "carol");
    std::strcpy(account.szPassword, "carolpw");
    account.uUserType = USERTYPE_DEFAULT;
    account.uUserRights = USERRIGHT_DEFAULT;
    std::strcpy(account.szNote, "first");
    ASSERT_TRUE(admin.succeeds(TT_DoNewUserAccount(admin.tt(), &account)));

    // Same user name again: an update; the empty password keeps the old one.
    std::memset(account.szPassword, 0, sizeof account.szPassword);
    std::strcpy(account.szNote, "second");
    ASSERT_TRUE(admin.succeeds(TT_DoNewUserAccount(admin.tt(), &account)));

    const auto listed = rows(admin, TT_DoListUserAccounts(admin.tt(), 0, 100000), TT_EVENT_USERACCOUNT,
                             &TTMessage::useraccount);
    ASSERT_TRUE(listed.has_value());
    std::vector<std::string> names;
    std::string carolNote;
    for (const UserAccount &row : *listed) {
        names.push_back(row.szUsername);
        if (std::strcmp(row.szUsername, "carol") == 0)
            carolNote = row.szNote;
    }
    // One carol row shows that the second call changed the account instead of adding another;
    // alice, whom this test did not create, shows that other accounts are listed too.
    EXPECT_EQ(std::count(names.begin(), names.end(), "carol"), 1);
    EXPECT_EQ(carolNote, "second");
    EXPECT_EQ(std::count(names.begin(), names.end(), "alice"), 1);

    SdkClient carol;
    EXPECT_TRUE(carol.connectAndLogin(server.port(), "carol", "carolpw"));

    ASSERT_TRUE(admin.succeeds(TT_DoDeleteUserAccount(admin.tt(), "carol")));
    const std::optional<TTMessage> missing = admin.answer(TT_DoDeleteUserAccount(admin.tt(), "carol"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->nEvent, TT_EVENT_CMD_ERROR);

    // Listing is for administrators only.
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    EXPECT_FALSE(rows(alice, TT_DoListUserAccounts(alice.tt(), 0, 100000), TT_EVENT_USERACCOUNT,
                      &TTMessage::useraccount)
                     .has_value());
}

TEST_F(AdministrationTest, KickAndBanReachTheVictim)
{
    SdkClient bob;
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    ASSERT_TRUE(bob.join("/Lobby/"));
    // Kept from the start, since the commands below name bob by this ID. It holds through the
    // channel kick and the move, as he stays logged in until the kick with channel 0.
    const INT32 bobId = bob.myId();
    const INT32 lobby = TT_GetMyChannelID(bob.tt());

    ASSERT_GT(TT_DoKickUser(admin.tt(), bobId, lobby), 0);
    const std::optional<TTMessage> kicked = bob.waitFor(TT_EVENT_MYSELF_KICKED);
    ASSERT_TRUE(kicked.has_value());
    EXPECT_EQ(kicked->nSource, lobby);
    ASSERT_EQ(kicked->ttType, TTTYPE_USER);
    EXPECT_STREQ(kicked->user.szUsername, "admin");
    // The channel ID is read after bob's own leave has arrived; right after the kick event it
    // could still be the old one.
    ASSERT_TRUE(bob.waitFor(TT_EVENT_USER_LEFT, [&](const TTMessage &m) { return m.user.nUserID == bobId; }));
    EXPECT_EQ(TT_GetMyChannelID(bob.tt()), 0);

    const INT32 secret = TT_GetChannelIDFromPath(admin.tt(), "/Secret/");
    ASSERT_GT(TT_DoMoveUser(admin.tt(), bobId, secret), 0);
    const std::optional<TTMessage> moved = bob.waitFor(TT_EVENT_USER_JOINED, [&](const TTMessage &m) {
        return m.user.nUserID == bobId && m.user.nChannelID == secret;
    });
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->user.nChannelID, secret);
    EXPECT_EQ(TT_GetMyChannelID(bob.tt()), secret);

    // The ban comes first, while bob's ID still belongs to a logged-in user. The kick with channel
    // 0, meaning the whole server, then ends his session.
    ASSERT_GT(TT_DoBanUserEx(admin.tt(), bobId, BANTYPE_USERNAME), 0);
    ASSERT_GT(TT_DoKickUser(admin.tt(), bobId, 0), 0);
    const std::optional<TTMessage> offServer = bob.waitFor(TT_EVENT_MYSELF_KICKED);
    ASSERT_TRUE(offServer.has_value());
    EXPECT_EQ(offServer->nSource, 0);
    EXPECT_TRUE(bob.waitFor(TT_EVENT_MYSELF_LOGGEDOUT).has_value());

    const auto bans = rows(admin, TT_DoListBans(admin.tt(), 0, 0, 100000), TT_EVENT_BANNEDUSER, &TTMessage::banneduser);
    ASSERT_TRUE(bans.has_value());
    ASSERT_EQ(bans->size(), 1u);
    EXPECT_STREQ((*bans)[0].szUsername, "bob");
    // Masked, so further type bits in the record would not fail the test.
    EXPECT_EQ((*bans)[0].uBanTypes & BANTYPE_USERNAME, UINT32(BANTYPE_USERNAME));
    EXPECT_STREQ((*bans)[0].szOwner, "admin");

    SdkClient again;
    // Connecting still works for a banned user name, because the name is first given at login. The
    // refused login leaves this connection usable, and it logs in after the ban is lifted.
    ASSERT_EQ(again.connect(server.port()), TT_EVENT_CON_SUCCESS);
    ClientErrorMsg error{};
    EXPECT_FALSE(again.login("bob", "bobpw", "Bob", &error));
    EXPECT_EQ(error.nErrorNo, TT_ERR_SERVER_BANNED);

    BannedUser ban = (*bans)[0];
    ASSERT_TRUE(admin.succeeds(TT_DoUnBanUserEx(admin.tt(), &ban)));
    EXPECT_TRUE(again.login("bob", "bobpw"));
}

TEST_F(AdministrationTest, AKickOffTheServerLogsTheVictimOutRatherThanLosingTheConnection)
{
    SdkClient bob;
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    bob.drain();
    ASSERT_GT(TT_DoKickUser(admin.tt(), bob.myId(), 0), 0);

    // Everything the victim hears until its connection is closed.
    std::vector<INT32> events;
    QDeadlineTimer deadline(SdkClient::kWaitMs);
    TTMessage m;
    // Short waits of 100 ms let the loop look at the flags again even when no message comes.
    while (!deadline.hasExpired() && TT_GetFlags(bob.tt()) != TT_FLAG_CLOSED)
        if (TT_GetMessage(bob.tt(), &m, 100))
            events.push_back(m.nEvent);
    ASSERT_EQ(TT_GetFlags(bob.tt()), UINT32(TT_FLAG_CLOSED));
    // A lost connection would be queued together with the closed state.
    while (TT_GetMessage(bob.tt(), &m, 0))
        events.push_back(m.nEvent);
    // Gives the first place of an event in the order of arrival, or end(). Both events are
    // asserted to be there before their order is compared: a missing logout would be end(), and
    // the kick would count as earlier than that.
    const auto at = [&](INT32 event) { return std::find(events.begin(), events.end(), event); };
    ASSERT_NE(at(TT_EVENT_MYSELF_KICKED), events.end());
    ASSERT_NE(at(TT_EVENT_MYSELF_LOGGEDOUT), events.end());
    EXPECT_LT(at(TT_EVENT_MYSELF_KICKED), at(TT_EVENT_MYSELF_LOGGEDOUT));
    EXPECT_EQ(at(TT_EVENT_CON_LOST), events.end()) << "a kicked client would reconnect";
}

TEST_F(AdministrationTest, BansGivenAsRecordsAreListedInOrderAndLifted)
{
    // An empty text leaves that condition out of the ban. Owner and time stay empty too, and the
    // listing must show them filled in by the server.
    const auto banRecord = [](const char *ip, const char *username, const char *path, UINT32 types) {
        BannedUser ban;
        std::memset(&ban, 0, sizeof ban);
        std::strcpy(ban.szIPAddress, ip);
        std::strcpy(ban.szUsername, username);
        std::strcpy(ban.szChannelPath, path);
        ban.uBanTypes = types;
        return ban;
    };
    const std::vector<BannedUser> given = {
        banRecord("", "alice", "", BANTYPE_USERNAME),
        banRecord("10.9.8.7", "", "", BANTYPE_IPADDR),
        banRecord("", "bob", "/Lobby/", BANTYPE_CHANNEL | BANTYPE_USERNAME),
    };

    SdkClient bob;
    ASSERT_TRUE(bob.connectAndLogin(server.port(), "bob", "bobpw"));
    const std::optional<TTMessage> notAllowed = bob.answer(TT_DoBan(bob.tt(), &given[0]));
    ASSERT_TRUE(notAllowed.has_value());
    EXPECT_EQ(notAllowed->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_EQ(notAllowed->clienterrormsg.nErrorNo, TT_ERR_NOT_AUTHORIZED);

    for (const BannedUser &ban : given)
        ASSERT_TRUE(admin.succeeds(TT_DoBan(admin.tt(), &ban)));
    const auto listed = rows(admin, TT_DoListBans(admin.tt(), 0, 0, 100000), TT_EVENT_BANNEDUSER, &TTMessage::banneduser);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        const BannedUser &row = (*listed)[i];
        EXPECT_STREQ(row.szIPAddress, given[i].szIPAddress) << i;
        EXPECT_STREQ(row.szUsername, given[i].szUsername) << i;
        EXPECT_STREQ(row.szChannelPath, given[i].szChannelPath) << i;
        EXPECT_EQ(row.uBanTypes, given[i].uBanTypes) << i;
        EXPECT_STREQ(row.szOwner, "admin") << i;
        EXPECT_GT(std::strlen(row.szBanTime), 0u) << i;
    }

    SdkClient alice;
    ASSERT_EQ(alice.connect(server.port()), TT_EVENT_CON_SUCCESS);
    ClientErrorMsg error{};
    EXPECT_FALSE(alice.login("alice", "alicepw", "Alice", &error));
    EXPECT_EQ(error.nErrorNo, TT_ERR_SERVER_BANNED);
    // A channel ban keeps bob out of that channel only.
    const std::optional<TTMessage> kept = bob.answer(
        TT_DoJoinChannelByID(bob.tt(), TT_GetChannelIDFromPath(bob.tt(), "/Lobby/"), ""));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->nEvent, TT_EVENT_CMD_ERROR);
    EXPECT_TRUE(bob.join("/Secret/", "pw"));

    for (BannedUser row : *listed)
        ASSERT_TRUE(admin.succeeds(TT_DoUnBanUserEx(admin.tt(), &row)));
    const auto none = rows(admin, TT_DoListBans(admin.tt(), 0, 0, 100000), TT_EVENT_BANNEDUSER, &TTMessage::banneduser);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    // This ban was lifted in the loop above, so a second attempt finds none.
    const std::optional<TTMessage> gone = admin.answer(TT_DoUnBanUserEx(admin.tt(), &given[0]));
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(gone->clienterrormsg.nErrorNo, TT_ERR_BAN_NOT_FOUND);
    EXPECT_TRUE(alice.login("alice", "alicepw"));
}

TEST_F(AdministrationTest, SavingTheConfigurationReportsTheServersOutcome)
{
    // This server has no configuration file to write: an error, never a success.
    const std::optional<TTMessage> unsaved = admin.answer(TT_DoSaveConfig(admin.tt()));
    ASSERT_TRUE(unsaved.has_value());
    EXPECT_EQ(unsaved->nEvent, TT_EVENT_CMD_ERROR);
    // The error numbers tell the two refusals apart: admin passes the check of rights and fails at
    // the writing, alice below already fails the check.
    EXPECT_EQ(unsaved->clienterrormsg.nErrorNo, TT_ERR_SERVER_INTERNAL);

    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    const std::optional<TTMessage> refused = alice.answer(TT_DoSaveConfig(alice.tt()));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->clienterrormsg.nErrorNo, TT_ERR_NOT_AUTHORIZED);
}

TEST_F(AdministrationTest, ServerUpdateReachesEveryone)
{
    SdkClient alice;
    ASSERT_TRUE(alice.connectAndLogin(server.port(), "alice", "alicepw"));
    ServerProperties properties;
    // Starting from the current properties leaves the settings other than the name and the user
    // limit as they were.
    ASSERT_TRUE(TT_GetServerProperties(admin.tt(), &properties));
    std::memset(properties.szServerName, 0, sizeof properties.szServerName);
    std::strcpy(properties.szServerName, "Renamed");
    properties.nMaxUsers = 42;
    ASSERT_TRUE(admin.succeeds(TT_DoUpdateServer(admin.tt(), &properties)));
    const std::optional<TTMessage> update = alice.waitFor(TT_EVENT_SERVER_UPDATE);
    ASSERT_TRUE(update.has_value());
    EXPECT_STREQ(update->serverproperties.szServerName, "Renamed");
    // The event was taken first, so the copy kept by alice's client must already hold the new
    // values.
    ServerProperties seen;
    ASSERT_TRUE(TT_GetServerProperties(alice.tt(), &seen));
    EXPECT_STREQ(seen.szServerName, "Renamed");
    EXPECT_EQ(seen.nMaxUsers, 42);

    const std::optional<TTMessage> refused = alice.answer(TT_DoUpdateServer(alice.tt(), &properties));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->nEvent, TT_EVENT_CMD_ERROR);
}

TEST_F(AdministrationTest, StatisticsArriveAsAnEvent)
{
    ASSERT_TRUE(admin.succeeds(TT_DoQueryServerStats(admin.tt())));
    const std::optional<TTMessage> stats = admin.waitFor(TT_EVENT_SERVER_STATISTICS);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->ttType, TTTYPE_SERVERSTATISTICS);
    // admin's login is at least one user served. The uptime may still be 0 ms right after the
    // start, so it is checked with GE.
    EXPECT_GE(stats->serverstatistics.nUsersServed, 1);
    EXPECT_GT(stats->serverstatistics.nTotalBytesRX, 0);
    EXPECT_GE(stats->serverstatistics.nUptimeMSec, 0);

    // These two are read from the client directly, with no command and no answer to wait for; an
    // ID no user has gives false.
    ClientStatistics client;
    EXPECT_TRUE(TT_GetClientStatistics(admin.tt(), &client));
    UserStatistics user;
    EXPECT_TRUE(TT_GetUserStatistics(admin.tt(), admin.myId(), &user));
    EXPECT_FALSE(TT_GetUserStatistics(admin.tt(), 999999, &user));
}

} // namespace
