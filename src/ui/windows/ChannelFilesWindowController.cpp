/*
 * Titles the channel-files window: the constructor gives the base class the plain title, then
 * replaces it with one built from the view's session, if there is a view.
 */
#include "ui/windows/ChannelFilesWindowController.h"

#include "ui/windows/ChannelFilesViewController.h"

ChannelFilesWindowController::ChannelFilesWindowController(ChannelFilesViewController *content, QWidget *parent)
    : SecondaryWindowController(content, QSize(720, 480), qtTrId("files.window.title"), parent)
{
    if (content)
        setWindowTitle(titleFor(content->session()));
}

QString ChannelFilesWindowController::titleFor(const ConnectedServerSession &session)
{
    const QString title = qtTrId("files.window.title");
    // A channel ID below 1 counts as being in no channel.
    if (session.currentChannelID < 1)
        return title;
    const std::optional<ConnectedServerChannel> channel =
        ConnectedServerSession::findChannel(session.currentChannelID, session.rootChannels);
    return channel ? title + QStringLiteral(" — ") + channel->name : title;
}
