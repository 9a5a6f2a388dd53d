/*
 * Hands the accounts view, a size of 640 by 420 and the translated title to the shared secondary
 * window base.
 */
#include "ui/windows/UserAccountsWindowController.h"

#include "ui/windows/UserAccountsViewController.h"

UserAccountsWindowController::UserAccountsWindowController(UserAccountsViewController *content, QWidget *parent)
    : SecondaryWindowController(content, QSize(640, 420), qtTrId("accounts.window.title"), parent)
{
}
