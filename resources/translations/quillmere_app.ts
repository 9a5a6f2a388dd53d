<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="accounts.menu.open">
        <source>User Accounts</source>
        <translation>User Accounts</translation>
    </message>
    <message id="app.alert.alreadyRunning">
        <source>Quillmere is already running, but it does not answer.</source>
        <translation>Quillmere is already running, but it does not answer.</translation>
    </message>
    <message id="app.alert.alreadyRunning.detail">
        <source>Another copy of Quillmere is using your settings and has not answered for several seconds: it may be busy, or it has stopped. This copy ends, so that the two do not overwrite each other's settings. Close the other copy, or end it if it does not respond, then start Quillmere again.</source>
        <translation>Another copy of Quillmere is using your settings and has not answered for several seconds: it may be busy, or it has stopped. This copy ends, so that the two do not overwrite each other's settings. Close the other copy, or end it if it does not respond, then start Quillmere again.</translation>
    </message>
    <message id="app.alert.notOpened">
        <source>Not opened: %1.</source>
        <translation>Not opened: %1.</translation>
    </message>
    <message id="app.alert.unreachable">
        <source>Quillmere is already running, but this start cannot reach it.</source>
        <translation>Quillmere is already running, but this start cannot reach it.</translation>
    </message>
    <message id="app.alert.unreachable.detail">
        <source>Another copy of Quillmere is using your settings, but this start cannot reach it to hand over what it was asked to open: that copy may run in another session, with another runtime folder. This copy ends, so that the two do not overwrite each other's settings. Open it in the copy that is running, or close that copy, then start Quillmere again.</source>
        <translation>Another copy of Quillmere is using your settings, but this start cannot reach it to hand over what it was asked to open: that copy may run in another session, with another runtime folder. This copy ends, so that the two do not overwrite each other's settings. Open it in the copy that is running, or close that copy, then start Quillmere again.</translation>
    </message>
    <message id="app.menu.closeWindow">
        <source>Close Window</source>
        <translation>Close Window</translation>
    </message>
    <message id="app.menu.quit">
        <source>Quit Quillmere</source>
        <translation>Quit Quillmere</translation>
    </message>
    <message id="app.menuBar.accessibilityLabel">
        <source>Menu bar</source>
        <translation>Menu bar</translation>
    </message>
    <message id="backgroundAnnouncement.broadcastMessage">
        <source>Broadcast from %1: %2</source>
        <translation>Broadcast from %1: %2</translation>
    </message>
    <message id="backgroundAnnouncement.channelMessage">
        <source>Channel message from %1: %2</source>
        <translation>Channel message from %1: %2</translation>
    </message>
    <message id="backgroundAnnouncement.privateMessage">
        <source>Private message from %1: %2</source>
        <translation>Private message from %1: %2</translation>
    </message>
    <message id="bans.menu.open">
        <source>Banned Users</source>
        <translation>Banned Users</translation>
    </message>
    <message id="broadcast.menu.send">
        <source>Send Broadcast Message…</source>
        <translation>Send Broadcast Message…</translation>
    </message>
    <message id="connectedServer.disconnect.alert.title">
        <source>Disconnected from the server</source>
        <translation>Disconnected from the server</translation>
    </message>
    <message id="connectedServer.identity.nickname.menu">
        <source>Change Nickname…</source>
        <translation>Change Nickname…</translation>
    </message>
    <message id="connectedServer.identity.status.menu">
        <source>Change Status…</source>
        <translation>Change Status…</translation>
    </message>
    <message id="connectedServer.menu.disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="connectedServer.serverLink.copied">
        <source>Server link copied</source>
        <translation>Server link copied</translation>
    </message>
    <message id="connectedServer.serverLink.passwords.exclude">
        <source>Copy Without Passwords</source>
        <translation>Copy Without Passwords</translation>
    </message>
    <message id="connectedServer.serverLink.passwords.include">
        <source>Copy With Passwords</source>
        <translation>Copy With Passwords</translation>
    </message>
    <message id="connectedServer.serverLink.passwords.message">
        <source>Anyone who gets the link can read the passwords in it.</source>
        <translation>Anyone who gets the link can read the passwords in it.</translation>
    </message>
    <message id="connectedServer.serverLink.passwords.title">
        <source>Include the passwords in the link?</source>
        <translation>Include the passwords in the link?</translation>
    </message>
    <message id="connectedServer.window.title">
        <source>%1 — Quillmere</source>
        <translation>%1 — Quillmere</translation>
    </message>
    <message id="files.menu.open">
        <source>Channel Files</source>
        <translation>Channel Files</translation>
    </message>
    <message id="files.menu.upload">
        <source>Upload File…</source>
        <translation>Upload File…</translation>
    </message>
    <message id="notification.broadcastMessage.title">
        <source>Broadcast from %1</source>
        <translation>Broadcast from %1</translation>
    </message>
    <message id="notification.channelMessage.title">
        <source>Channel message from %1</source>
        <translation>Channel message from %1</translation>
    </message>
    <message id="notification.privateMessage.title">
        <source>Private message from %1</source>
        <translation>Private message from %1</translation>
    </message>
    <message id="notification.sessionHistory.title">
        <source>Quillmere</source>
        <translation>Quillmere</translation>
    </message>
    <message id="preferences.menu.title">
        <source>Preferences…</source>
        <translation>Preferences…</translation>
    </message>
    <message id="preferences.notifications.tts.voice.systemDefault">
        <source>System voice</source>
        <translation>System voice</translation>
    </message>
    <message id="privateMessages.menu.open">
        <source>Private Messages</source>
        <translation>Private Messages</translation>
    </message>
    <message id="recording.announced.error">
        <source>Recording could not be started. %1</source>
        <translation>Recording could not be started. %1</translation>
    </message>
    <message id="recording.announced.started">
        <source>Recording started: %1</source>
        <translation>Recording started: %1</translation>
    </message>
    <message id="recording.announced.startedSeparate">
        <source>Recording started, one file per user</source>
        <translation>Recording started, one file per user</translation>
    </message>
    <message id="recording.announced.stopped">
        <source>Recording stopped</source>
        <translation>Recording stopped</translation>
    </message>
    <message id="recording.panel.choose">
        <source>Record Here</source>
        <translation>Record Here</translation>
    </message>
    <message id="recording.panel.message">
        <source>Choose the folder for recordings</source>
        <translation>Choose the folder for recordings</translation>
    </message>
    <message id="savedServers.menu.connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="savedServers.menu.import">
        <source>Import TeamTalk Servers…</source>
        <translation>Import TeamTalk Servers…</translation>
    </message>
    <message id="savedServers.menu.new">
        <source>New Server…</source>
        <translation>New Server…</translation>
    </message>
    <message id="savedServers.window.title">
        <source>Saved Servers — Quillmere</source>
        <translation>Saved Servers — Quillmere</translation>
    </message>
    <message id="serverConfig.alert.saveFailed.title">
        <source>The server configuration was not saved</source>
        <translation>The server configuration was not saved</translation>
    </message>
    <message id="serverConfig.menu.save">
        <source>Save Server Configuration</source>
        <translation>Save Server Configuration</translation>
    </message>
    <message id="serverProperties.menu.open">
        <source>Server Properties…</source>
        <translation>Server Properties…</translation>
    </message>
    <message id="settings.alert.notSaved">
        <source>Your settings could not be saved.</source>
        <translation>Your settings could not be saved.</translation>
    </message>
    <message id="settings.alert.notSaved.detail">
        <source>Quillmere could not write its settings file %1 (%2). The file keeps the settings it held before. Quillmere tries again with your next change and when it quits.</source>
        <translation>Quillmere could not write its settings file %1 (%2). The file keeps the settings it held before. Quillmere tries again with your next change and when it quits.</translation>
    </message>
    <message id="settings.alert.unreadable">
        <source>The saved servers could not be read.</source>
        <translation>The saved servers could not be read.</translation>
    </message>
    <message id="settings.alert.unreadable.file">
        <source>Quillmere could not read its settings file %1 (%2). The file is left as it is, and nothing you change is saved until Quillmere is started again with a file it can read.</source>
        <translation>Quillmere could not read its settings file %1 (%2). The file is left as it is, and nothing you change is saved until Quillmere is started again with a file it can read.</translation>
    </message>
    <message id="settings.alert.unreadable.list">
        <source>The stored list of servers could not be read (%1). It is kept in the settings file under “%2”, and the list starts empty.</source>
        <translation>The stored list of servers could not be read (%1). It is kept in the settings file under “%2”, and the list starts empty.</translation>
    </message>
    <message id="shortcuts.announceAudio">
        <source>Announce Audio State</source>
        <translation>Announce Audio State</translation>
    </message>
    <message id="shortcuts.exportChat">
        <source>Export Chat…</source>
        <translation>Export Chat…</translation>
    </message>
    <message id="shortcuts.focus.history">
        <source>Go to History</source>
        <translation>Go to History</translation>
    </message>
    <message id="shortcuts.focus.message">
        <source>Go to Message Field</source>
        <translation>Go to Message Field</translation>
    </message>
    <message id="shortcuts.focus.primary">
        <source>Go to Server List</source>
        <translation>Go to Server List</translation>
    </message>
    <message id="shortcuts.focus.secondary">
        <source>Go to Chat</source>
        <translation>Go to Chat</translation>
    </message>
    <message id="shortcuts.hearMyself">
        <source>Hear Myself</source>
        <translation>Hear Myself</translation>
    </message>
    <message id="shortcuts.hearMyself.announced.off">
        <source>No longer hearing yourself</source>
        <translation>No longer hearing yourself</translation>
    </message>
    <message id="shortcuts.hearMyself.announced.on">
        <source>Hearing yourself</source>
        <translation>Hearing yourself</translation>
    </message>
    <message id="shortcuts.masterMute">
        <source>Mute All Sound</source>
        <translation>Mute All Sound</translation>
    </message>
    <message id="shortcuts.masterMute.announced.muted">
        <source>All sound muted</source>
        <translation>All sound muted</translation>
    </message>
    <message id="shortcuts.masterMute.announced.unmuted">
        <source>All sound unmuted</source>
        <translation>All sound unmuted</translation>
    </message>
    <message id="shortcuts.masterUnmute">
        <source>Unmute All Sound</source>
        <translation>Unmute All Sound</translation>
    </message>
    <message id="shortcuts.menu.title">
        <source>Shortcuts</source>
        <translation>Shortcuts</translation>
    </message>
    <message id="shortcuts.messages">
        <source>Private Messages</source>
        <translation>Private Messages</translation>
    </message>
    <message id="shortcuts.microphone">
        <source>Microphone On or Off</source>
        <translation>Microphone On or Off</translation>
    </message>
    <message id="shortcuts.recording.start">
        <source>Start Recording</source>
        <translation>Start Recording</translation>
    </message>
    <message id="shortcuts.recording.stop">
        <source>Stop Recording</source>
        <translation>Stop Recording</translation>
    </message>
    <message id="stats.menu.open">
        <source>Server Statistics</source>
        <translation>Server Statistics</translation>
    </message>
    <message id="ttFile.alert.clientSetup.cancel">
        <source>Ignore</source>
        <translation>Ignore</translation>
    </message>
    <message id="ttFile.alert.clientSetup.confirm">
        <source>Use as Defaults</source>
        <translation>Use as Defaults</translation>
    </message>
    <message id="ttFile.alert.clientSetup.message">
        <source>%1 carries client settings:
%2</source>
        <translation>%1 carries client settings:
%2</translation>
    </message>
    <message id="ttFile.alert.clientSetup.title">
        <source>Use the client settings of this file?</source>
        <translation>Use the client settings of this file?</translation>
    </message>
    <message id="ttFile.alert.connected.cancel">
        <source>Stay Connected</source>
        <translation>Stay Connected</translation>
    </message>
    <message id="ttFile.alert.connected.confirm">
        <source>Disconnect and Connect</source>
        <translation>Disconnect and Connect</translation>
    </message>
    <message id="ttFile.alert.connected.message">
        <source>To connect to %1, the current connection ends.</source>
        <translation>To connect to %1, the current connection ends.</translation>
    </message>
    <message id="ttFile.alert.connected.title">
        <source>Disconnect from the current server?</source>
        <translation>Disconnect from the current server?</translation>
    </message>
    <message id="ttFile.alert.connectionError.title">
        <source>The connection failed</source>
        <translation>The connection failed</translation>
    </message>
    <message id="ttFile.alert.openError.message">
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message id="ttFile.alert.openError.title">
        <source>The server file could not be opened</source>
        <translation>The server file could not be opened</translation>
    </message>
    <message id="ttFile.clientSetup.gender">
        <source>a gender</source>
        <translation>a gender</translation>
    </message>
    <message id="ttFile.clientSetup.nickname">
        <source>a nickname</source>
        <translation>a nickname</translation>
    </message>
    <message id="ttFile.clientSetup.unsupportedFields">
        <source>settings Quillmere does not use: %1</source>
        <translation>settings Quillmere does not use: %1</translation>
    </message>
    <message id="ttFile.clientSetup.voiceActivatedIgnored">
        <source>voice activation (not used by Quillmere)</source>
        <translation>voice activation (not used by Quillmere)</translation>
    </message>
    <message id="user.menu.info">
        <source>User Information</source>
        <translation>User Information</translation>
    </message>
    <message id="user.menu.kick">
        <source>Kick from Channel</source>
        <translation>Kick from Channel</translation>
    </message>
    <message id="user.menu.kickBan">
        <source>Kick and Ban…</source>
        <translation>Kick and Ban…</translation>
    </message>
    <message id="user.menu.kickServer">
        <source>Kick from Server</source>
        <translation>Kick from Server</translation>
    </message>
    <message id="user.menu.makeOperator">
        <source>Make Channel Operator</source>
        <translation>Make Channel Operator</translation>
    </message>
    <message id="user.menu.move">
        <source>Move…</source>
        <translation>Move…</translation>
    </message>
    <message id="user.menu.mute">
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message id="user.menu.revokeOperator">
        <source>Revoke Channel Operator</source>
        <translation>Revoke Channel Operator</translation>
    </message>
    <message id="user.menu.subscriptions">
        <source>Subscriptions</source>
        <translation>Subscriptions</translation>
    </message>
    <message id="user.menu.title">
        <source>User</source>
        <translation>User</translation>
    </message>
    <message id="user.menu.unmute">
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message id="user.menu.volume">
        <source>Volume…</source>
        <translation>Volume…</translation>
    </message>
</context>
</TS>
