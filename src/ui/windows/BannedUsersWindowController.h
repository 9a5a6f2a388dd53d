#pragma once

#include "ui/windows/SecondaryWindowController.h"

class BannedUsersViewController;

// The bans window around its view.
class BannedUsersWindowController : public SecondaryWindowController
{
    Q_OBJECT
public:
    explicit BannedUsersWindowController(BannedUsersViewController *content, QWidget *parent = nullptr);
};
