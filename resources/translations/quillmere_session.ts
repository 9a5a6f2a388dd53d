<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="teamtalk.connection.error.sdkUnavailable">
        <source>The conferencing library is not available.</source>
        <translation>The conferencing library is not available.</translation>
    </message>
    <message id="teamtalk.connection.error.connectionStartFailed">
        <source>The connection could not be started.</source>
        <translation>The connection could not be started.</translation>
    </message>
    <message id="teamtalk.connection.error.loginStartFailed">
        <source>The login could not be sent.</source>
        <translation>The login could not be sent.</translation>
    </message>
    <message id="teamtalk.connection.error.connectionFailed">
        <source>The connection to the server failed.</source>
        <translation>The connection to the server failed.</translation>
    </message>
    <message id="teamtalk.connection.error.timeout">
        <source>The server did not answer in time.</source>
        <translation>The server did not answer in time.</translation>
    </message>
    <message id="teamtalk.connection.error.loginFailed">
        <source>The login failed.</source>
        <translation>The login failed.</translation>
    </message>
    <message id="teamtalk.connection.error.internal">
        <source>An internal error occurred.</source>
        <translation>An internal error occurred.</translation>
    </message>
    <message id="connectedServer.channelPassword.error.incorrect">
        <source>The channel password is incorrect.</source>
        <translation>The channel password is incorrect.</translation>
    </message>
    <message id="connectedServer.disconnect.connectionLost">
        <source>The connection to the server was lost.</source>
        <translation>The connection to the server was lost.</translation>
    </message>
    <message id="connectedServer.disconnect.kickedFromServer">
        <source>You were kicked off the server by %1.</source>
        <translation>You were kicked off the server by %1.</translation>
    </message>
    <message id="connectedServer.disconnect.reconnectRefused">
        <source>The server refused the reconnection: %1</source>
        <translation>The server refused the reconnection: %1</translation>
    </message>
    <message id="connectedServer.disconnect.outputFailed">
        <source>Reconnected, but the sound output could not be opened: %1</source>
        <translation>Reconnected, but the sound output could not be opened: %1</translation>
    </message>
    <message id="connectedServer.audio.error.outputUnavailable">
        <source>The sound output device could not be opened.</source>
        <translation>The sound output device could not be opened.</translation>
    </message>
    <message id="connectedServer.chat.sender.unknown">
        <source>User %1</source>
        <translation>User %1</translation>
    </message>
    <message id="connectedServer.statusMode.available">
        <source>available</source>
        <translation>available</translation>
    </message>
    <message id="connectedServer.statusMode.away">
        <source>away</source>
        <translation>away</translation>
    </message>
    <message id="connectedServer.statusMode.question">
        <source>question</source>
        <translation>question</translation>
    </message>
    <message id="connectedServer.identity.summary.withMessage">
        <source>%1, %2: %3</source>
        <translation>%1, %2: %3</translation>
    </message>
    <message id="connectedServer.identity.summary.modeOnly">
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message id="connectedServer.channel.rootName">
        <source>Root channel</source>
        <translation>Root channel</translation>
    </message>
    <message id="connectedServer.status.inChannel">
        <source>%1, in %2</source>
        <translation>%1, in %2</translation>
    </message>
    <message id="connectedServer.status.connected">
        <source>%1, connected</source>
        <translation>%1, connected</translation>
    </message>
    <message id="connectedServer.chat.error.emptyMessage">
        <source>The message is empty.</source>
        <translation>The message is empty.</translation>
    </message>
    <message id="connectedServer.chat.error.notInChannel">
        <source>You are not in a channel.</source>
        <translation>You are not in a channel.</translation>
    </message>
    <message id="connectedServer.chat.error.sendFailed">
        <source>The message could not be sent.</source>
        <translation>The message could not be sent.</translation>
    </message>
    <message id="privateMessages.error.emptyMessage">
        <source>The private message is empty.</source>
        <translation>The private message is empty.</translation>
    </message>
    <message id="privateMessages.error.sendFailed">
        <source>The private message could not be sent.</source>
        <translation>The private message could not be sent.</translation>
    </message>
    <message id="broadcast.error.emptyMessage">
        <source>The broadcast message is empty.</source>
        <translation>The broadcast message is empty.</translation>
    </message>
    <message id="broadcast.error.sendFailed">
        <source>The broadcast message could not be sent.</source>
        <translation>The broadcast message could not be sent.</translation>
    </message>
    <message id="connectedServer.identity.error.emptyNickname">
        <source>The nickname is empty.</source>
        <translation>The nickname is empty.</translation>
    </message>
    <message id="history.connected">
        <source>Connected to %1</source>
        <translation>Connected to %1</translation>
    </message>
    <message id="connectedServer.message.unanswered">
        <source>The connection to the server was lost before the server confirmed it.</source>
        <translation>The connection to the server was lost before the server confirmed it.</translation>
    </message>
    <message id="history.reconnected">
        <source>Reconnected to %1</source>
        <translation>Reconnected to %1</translation>
    </message>
    <message id="history.connected.statusRefused">
        <source>Connected to %1; the server refused the status: %2</source>
        <translation>Connected to %1; the server refused the status: %2</translation>
    </message>
    <message id="history.rejoin.refused">
        <source>Could not return to %1: %2.</source>
        <translation>Could not return to %1: %2.</translation>
    </message>
    <message id="history.rejoin.channelGone">
        <source>%1 no longer exists.</source>
        <translation>%1 no longer exists.</translation>
    </message>
    <message id="history.rejoin.waitingForEarlierLogin">
        <source>%1 is full while your earlier login is still on the server: you go back in once it has left.</source>
        <translation>%1 is full while your earlier login is still on the server: you go back in once it has left.</translation>
    </message>
    <message id="history.rejoin.youAreIn">
        <source>You are in %1.</source>
        <translation>You are in %1.</translation>
    </message>
    <message id="history.rejoin.youAreInNoChannel">
        <source>You are in no channel.</source>
        <translation>You are in no channel.</translation>
    </message>
    <message id="history.disconnected">
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message id="history.joinedChannel">
        <source>Joined %1</source>
        <translation>Joined %1</translation>
    </message>
    <message id="history.leftChannel">
        <source>Left %1</source>
        <translation>Left %1</translation>
    </message>
    <message id="history.userLoggedIn">
        <source>%1 logged in</source>
        <translation>%1 logged in</translation>
    </message>
    <message id="history.userLoggedOut">
        <source>%1 logged out</source>
        <translation>%1 logged out</translation>
    </message>
    <message id="history.userJoinedChannel">
        <source>%1 joined %2</source>
        <translation>%1 joined %2</translation>
    </message>
    <message id="history.userLeftChannel">
        <source>%1 left %2</source>
        <translation>%1 left %2</translation>
    </message>
    <message id="history.kickedFromServer">
        <source>Kicked from the server by %1</source>
        <translation>Kicked from the server by %1</translation>
    </message>
    <message id="history.kickedFromChannel">
        <source>Kicked from the channel by %1</source>
        <translation>Kicked from the channel by %1</translation>
    </message>
    <message id="history.privateMessageReceived">
        <source>Private message from %1</source>
        <translation>Private message from %1</translation>
    </message>
    <message id="history.channelMessageReceived">
        <source>Channel message from %1</source>
        <translation>Channel message from %1</translation>
    </message>
    <message id="history.broadcastSent">
        <source>Broadcast sent by %1: %2</source>
        <translation>Broadcast sent by %1: %2</translation>
    </message>
    <message id="history.broadcastReceived">
        <source>Broadcast from %1: %2</source>
        <translation>Broadcast from %1: %2</translation>
    </message>
    <message id="history.autoAwayActivated">
        <source>Away after inactivity</source>
        <translation>Away after inactivity</translation>
    </message>
    <message id="history.autoAwayDeactivated">
        <source>Back from inactivity</source>
        <translation>Back from inactivity</translation>
    </message>
    <message id="history.subscriptionChanged">
        <source>%1: %2 %3</source>
        <translation>%1: %2 %3</translation>
    </message>
    <message id="history.interceptSubscriptionChanged">
        <source>%1: %2 %3</source>
        <translation>%1: %2 %3</translation>
    </message>
    <message id="history.fileAdded">
        <source>%1 added the file %2</source>
        <translation>%1 added the file %2</translation>
    </message>
    <message id="history.fileRemoved">
        <source>%1 removed the file %2</source>
        <translation>%1 removed the file %2</translation>
    </message>
    <message id="history.transmissionBlocked">
        <source>The server did not let the message through.</source>
        <translation>The server did not let the message through.</translation>
    </message>
    <message id="history.internalError.outputFailure">
        <source>The sound output failed; it is being reopened.</source>
        <translation>The sound output failed; it is being reopened.</translation>
    </message>
    <message id="history.internalError.queueOverflow">
        <source>Too many events arrived at once; some were lost.</source>
        <translation>Too many events arrived at once; some were lost.</translation>
    </message>
    <message id="history.unknownUser">
        <source>unknown user</source>
        <translation>unknown user</translation>
    </message>
    <message id="chat.sender.you">
        <source>you</source>
        <translation>you</translation>
    </message>
    <message id="common.state.on">
        <source>on</source>
        <translation>on</translation>
    </message>
    <message id="common.state.off">
        <source>off</source>
        <translation>off</translation>
    </message>
    <message id="connectedServer.action.kickFailed">
        <source>The user could not be kicked.</source>
        <translation>The user could not be kicked.</translation>
    </message>
    <message id="connectedServer.action.moveFailed">
        <source>The user could not be moved.</source>
        <translation>The user could not be moved.</translation>
    </message>
    <message id="connectedServer.op.error">
        <source>The operator status could not be changed.</source>
        <translation>The operator status could not be changed.</translation>
    </message>
    <message id="subscriptions.error.noSelectedUser">
        <source>No user is selected.</source>
        <translation>No user is selected.</translation>
    </message>
    <message id="subscriptions.error.updateFailed">
        <source>The subscription could not be changed.</source>
        <translation>The subscription could not be changed.</translation>
    </message>
    <message id="files.error.uploadFailed">
        <source>The file could not be uploaded.</source>
        <translation>The file could not be uploaded.</translation>
    </message>
    <message id="files.error.downloadFailed">
        <source>The file could not be downloaded.</source>
        <translation>The file could not be downloaded.</translation>
    </message>
    <message id="files.error.downloadInProgress">
        <source>A download into this file is already under way. Wait for it to end, or choose another name.</source>
        <translation>A download into this file is already under way. Wait for it to end, or choose another name.</translation>
    </message>
    <message id="files.error.deleteFailed">
        <source>The file could not be deleted.</source>
        <translation>The file could not be deleted.</translation>
    </message>
    <message id="bans.type.ip">
        <source>IP address</source>
        <translation>IP address</translation>
    </message>
    <message id="bans.type.username">
        <source>user name</source>
        <translation>user name</translation>
    </message>
    <message id="bans.type.channel">
        <source>channel</source>
        <translation>channel</translation>
    </message>
    <message id="connectedServer.channel.error.opusSampleRate">
        <source>Opus cannot use the sample rate %1 Hz; choose 8000, 12000, 16000, 24000 or 48000 Hz.</source>
        <translation>Opus cannot use the sample rate %1 Hz; choose 8000, 12000, 16000, 24000 or 48000 Hz.</translation>
    </message>
    <message id="connectedServer.channel.error.opusChannels">
        <source>Opus cannot use %1 audio channels; choose mono or stereo.</source>
        <translation>Opus cannot use %1 audio channels; choose mono or stereo.</translation>
    </message>
    <message id="connectedServer.channel.error.opusFrameSize">
        <source>Opus cannot use a frame size of %1 ms; the channel needs 5, 10, 20, 40, 60, 80, 100 or 120 ms.</source>
        <translation>Opus cannot use a frame size of %1 ms; the channel needs 5, 10, 20, 40, 60, 80, 100 or 120 ms.</translation>
    </message>
    <message id="accounts.error.renameNeedsPassword">
        <source>A renamed account needs a password: the server cannot pass the old one on.</source>
        <translation>A renamed account needs a password: the server cannot pass the old one on.</translation>
    </message>
    <message id="accounts.error.usernameTaken">
        <source>An account with that user name already exists.</source>
        <translation>An account with that user name already exists.</translation>
    </message>
    <message id="accounts.error.renameNotStoredUndone">
        <source>The server could not store the new user name %2, so the rename was undone: %1 still logs in, and %2 does not.</source>
        <translation>The server could not store the new user name %2, so the rename was undone: %1 still logs in, and %2 does not.</translation>
    </message>
    <message id="accounts.error.renameNotStoredBothLogIn">
        <source>The server could not store the new user name %2, and taking it back failed (%3): both %1 and %2 log in now. %2 logs in only until the server restarts.</source>
        <translation>The server could not store the new user name %2, and taking it back failed (%3): both %1 and %2 log in now. %2 logs in only until the server restarts.</translation>
    </message>
    <message id="accounts.error.renameRemovalNotStored">
        <source>%2 now logs in and %1 does not, but the server could not store the removal of %1: once the server restarts, %1 logs in again, unless a later save of the server's configuration succeeds first.</source>
        <translation>%2 now logs in and %1 does not, but the server could not store the removal of %1: once the server restarts, %1 logs in again, unless a later save of the server's configuration succeeds first.</translation>
    </message>
    <message id="accounts.error.renameOriginalKept">
        <source>%2 was made, but %1 could not be removed (%3): both %1 and %2 log in now.</source>
        <translation>%2 was made, but %1 could not be removed (%3): both %1 and %2 log in now.</translation>
    </message>
</context>
</TS>
