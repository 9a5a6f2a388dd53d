/*
 * Puts the bans view in a secondary window with a translated title and a size of 940 by 460.
 */
#include "ui/windows/BannedUsersWindowController.h"

#include "ui/windows/BannedUsersViewController.h"

BannedUsersWindowController::BannedUsersWindowController(BannedUsersViewController *content, QWidget *parent)
    : SecondaryWindowController(content, QSize(940, 460), qtTrId("bans.window.title"), parent)
{
}
