#pragma once

#include "model/ConnectedServerSession.h"
#include "ui/windows/SecondaryWindowController.h"

class ChannelFilesViewController;

// The channel-files window around its view.
class ChannelFilesWindowController : public SecondaryWindowController
{
    Q_OBJECT
public:
    explicit ChannelFilesWindowController(ChannelFilesViewController *content, QWidget *parent = nullptr);

    // "Channel files — <channel>" while the user is in a channel the tree holds.
    static QString titleFor(const ConnectedServerSession &session);
};
