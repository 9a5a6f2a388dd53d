/*
 * Passes the private messages view to the secondary window base with a size of 860 by 560 and a
 * translated title.
 */
#include "ui/windows/PrivateMessagesWindowController.h"

#include "ui/windows/PrivateMessagesViewController.h"

PrivateMessagesWindowController::PrivateMessagesWindowController(PrivateMessagesViewController *content,
                                                                 QWidget *parent)
    : SecondaryWindowController(content, QSize(860, 560), qtTrId("privateMessages.window.title"), parent)
{
}
