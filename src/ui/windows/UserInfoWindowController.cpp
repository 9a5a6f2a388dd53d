/*
 * Keeps the window title and the shown details in step: setUser derives the title from the user,
 * or takes the plain one without a user, and hands the same user on to the view.
 */
#include "ui/windows/UserInfoWindowController.h"

#include "ui/windows/UserInfoViewController.h"

UserInfoWindowController::UserInfoWindowController(UserInfoViewController *content, QWidget *parent)
    : SecondaryWindowController(content, QSize(460, 360), qtTrId("userInfo.window.title"), parent)
{
}

QString UserInfoWindowController::titleFor(const std::optional<ConnectedServerUser> &user)
{
    if (!user)
        return qtTrId("userInfo.window.title");
    return qtTrId("userInfo.window.title.withName").arg(user->displayName());
}

void UserInfoWindowController::setUser(const std::optional<ConnectedServerUser> &user)
{
    setWindowTitle(titleFor(user));
    // The title is set even if the content turns out to be another kind of widget.
    if (auto *view = qobject_cast<UserInfoViewController *>(content()))
        view->update(user);
}
