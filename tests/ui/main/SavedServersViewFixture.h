#pragma once

#include "session/ControllerTestSupport.h"
#include "settings/SavedServerStore.h"
#include "settings/ServerPasswordStore.h"
#include "ui/common/SavedServersMenuState.h"
#include "ui/main/SavedServersViewController.h"

#include <QStringList>
#include <memory>

// The saved-servers list over real stores (a temporary settings file, the test
// keyring under a service of its own) and the real controller, which reaches
// the fixture's in-process conference server.
class SavedServersViewFixture : public ControllerFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Made on first use, so a test can fill the store first.
    SavedServersViewController &view();
    SavedServerRecord addServer(const QString &name, int tcpPort = 10333, const QString &password = QString(),
                                const QString &channelPassword = QString());
    // A server of the fixture's conference server with the given login.
    SavedServerRecord addConferenceServer(const QString &username, const QString &password,
                                          const QString &initialChannelPath = QString(),
                                          const QString &initialChannelPassword = QString());

    QStringList shownNames();
    std::optional<QString> selectedName();
    void selectRow(int row);
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // What the keychain itself holds, past the store's cache.
    std::optional<QString> keychainPassword(const QUuid &id, ServerPasswordStore::Kind kind) const;

    QString m_home;
    QString m_service;
    std::unique_ptr<SavedServerStore> m_store;
    std::unique_ptr<ServerPasswordStore> m_passwords;
    SavedServersMenuState m_menuState;
    std::unique_ptr<SavedServersViewController> m_view;
};
