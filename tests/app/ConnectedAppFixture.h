#pragma once

// An application delegate launched for a test, with the way into a session
// as the administrator in the Lobby that the window tests share.
#include "AppDelegateTestSupport.h"

#include <QApplication>
#include <QTest>

class ConnectedAppFixture : public AppDelegateFixture
{
protected:
    void SetUp() override
    {
        AppDelegateFixture::SetUp();
        launch();
    }

    void connectAsAdminInLobby()
    {
        const SavedServerRecord admin = saveServer(QStringLiteral("admin"), QStringLiteral("adminpw"),
                                                   QStringLiteral("/Lobby/"));
        ASSERT_TRUE(connectAs(admin, QStringLiteral("adminpw")));
        ASSERT_TRUE(waitForHandledSession([](const ConnectedServerSession &s) {
            const auto channel = ConnectedServerSession::findChannel(s.currentChannelID, s.rootChannels);
            return channel && channel->name == QStringLiteral("Lobby");
        }));
    }

    ConnectedServerSession session() { return *delegate().connectionController().sessionSnapshot(); }

    void activate(QWidget *window)
    {
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};
