/*
 * Declares a secondary window whose constructor takes the user accounts view as its content, known
 * here by forward declaration alone.
 */
#pragma once

#include "ui/windows/SecondaryWindowController.h"

class UserAccountsViewController;

// The user-accounts window around its view.
class UserAccountsWindowController : public SecondaryWindowController
{
    Q_OBJECT
public:
    explicit UserAccountsWindowController(UserAccountsViewController *content, QWidget *parent = nullptr);
};
