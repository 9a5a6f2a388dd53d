#pragma once

#include "model/ConnectedServerUser.h"
#include "ui/windows/SecondaryWindowController.h"

#include <optional>

class UserInfoViewController;

// The user-information window: its content, size and title.
class UserInfoWindowController : public SecondaryWindowController
{
    Q_OBJECT
public:
    explicit UserInfoWindowController(UserInfoViewController *content, QWidget *parent = nullptr);

    // "Information on <display name>", or the plain title without a user.
    static QString titleFor(const std::optional<ConnectedServerUser> &user);
    void setUser(const std::optional<ConnectedServerUser> &user);
};
