/*
 * Declares just a constructor of its own, so the window's behaviour is inherited from the
 * secondary window base.
 */
#pragma once

#include "ui/windows/SecondaryWindowController.h"

class PrivateMessagesViewController;

// The private-messages window around its view.
class PrivateMessagesWindowController : public SecondaryWindowController
{
    Q_OBJECT
public:
    explicit PrivateMessagesWindowController(PrivateMessagesViewController *content, QWidget *parent = nullptr);
};
