#pragma once

#include "core/ConferenceServer.h"
#include "core/ServerConfig.h"
#include "TestClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A server on 127.0.0.1, any free port, with two channels and three accounts:
// admin/adminpw (administrator), ann/annpw and bob/bobpw (default rights).
// "/Secret/" needs the password "sesame".
class ServerFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();

    void SetUp() override;
    void TearDown() override;

    ServerConfig baseConfig() const;
    // The account of anonymous logins (empty user name and password), default rights.
    static ServerAccount anonymousAccount(const ServerConfig &config);
    // Starts (or restarts) the server with the given configuration.
    void startServer(const ServerConfig &config);
    std::unique_ptr<TestClient> connect();
    std::unique_ptr<TestClient> loggedIn(const QString &username, const QString &password);
    qint32 channelId(TestClient &client, const QString &path);

    QTemporaryDir m_dir;
    std::unique_ptr<ConferenceServer> m_server;
};
