<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="preferences.window.title">
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message id="preferences.sidebar.accessibilityLabel">
        <source>Preference panes</source>
        <translation>Preference panes</translation>
    </message>
    <message id="preferences.general.title">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="preferences.connection.title">
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message id="preferences.audio.title">
        <source>Audio</source>
        <translation>Audio</translation>
    </message>
    <message id="preferences.sounds.title">
        <source>Sounds</source>
        <translation>Sounds</translation>
    </message>
    <message id="preferences.announcements.title">
        <source>Announcements</source>
        <translation>Announcements</translation>
    </message>
    <message id="preferences.recording.title">
        <source>Recording</source>
        <translation>Recording</translation>
    </message>
    <message id="preferences.general.defaultNickname">
        <source>Default nickname</source>
        <translation>Default nickname</translation>
    </message>
    <message id="preferences.general.defaultNickname.help">
        <source>Used on servers whose saved entry has no nickname of its own.</source>
        <translation>Used on servers whose saved entry has no nickname of its own.</translation>
    </message>
    <message id="preferences.connection.defaultStatusMessage">
        <source>Default status message</source>
        <translation>Default status message</translation>
    </message>
    <message id="preferences.connection.defaultGender">
        <source>Default gender</source>
        <translation>Default gender</translation>
    </message>
    <message id="preferences.connection.autoAwayTimeout">
        <source>Away after inactivity</source>
        <translation>Away after inactivity</translation>
    </message>
    <message id="preferences.connection.autoAwayTimeout.accessibility">
        <source>Minutes of inactivity before away</source>
        <translation>Minutes of inactivity before away</translation>
    </message>
    <message id="preferences.connection.autoAwayMinutesShort">
        <source>min</source>
        <translation>min</translation>
    </message>
    <message id="preferences.connection.autoAwayHelp">
        <source>Your status turns to away after this many minutes without keyboard or mouse use. 0 turns automatic away off.</source>
        <translation>Your status turns to away after this many minutes without keyboard or mouse use. 0 turns automatic away off.</translation>
    </message>
    <message id="preferences.connection.autoAwayStatusMessage">
        <source>Away status message</source>
        <translation>Away status message</translation>
    </message>
    <message id="preferences.general.relativeTimestamps">
        <source>Show relative times in chat and history</source>
        <translation>Show relative times in chat and history</translation>
    </message>
    <message id="preferences.general.autoDetectImport">
        <source>Find the official TeamTalk client's servers automatically for import</source>
        <translation>Find the official TeamTalk client's servers automatically for import</translation>
    </message>
    <message id="preferences.general.autoJoinRootChannel">
        <source>Join the root channel after login</source>
        <translation>Join the root channel after login</translation>
    </message>
    <message id="preferences.general.autoReconnect">
        <source>Reconnect automatically</source>
        <translation>Reconnect automatically</translation>
    </message>
    <message id="preferences.general.rejoinLastChannelOnReconnect">
        <source>Rejoin the last channel on reconnect</source>
        <translation>Rejoin the last channel on reconnect</translation>
    </message>
    <message id="preferences.connection.skipKickConfirmation">
        <source>Kick without confirmation</source>
        <translation>Kick without confirmation</translation>
    </message>
    <message id="preferences.connection.adaptiveJitterBuffer">
        <source>Adaptive jitter buffer for incoming voice</source>
        <translation>Adaptive jitter buffer for incoming voice</translation>
    </message>
    <message id="preferences.connection.subscriptions.title">
        <source>Default subscriptions</source>
        <translation>Default subscriptions</translation>
    </message>
    <message id="preferences.connection.intercepts.title">
        <source>Default intercepts</source>
        <translation>Default intercepts</translation>
    </message>
    <message id="preferences.audio.outputDevice">
        <source>Output device</source>
        <translation>Output device</translation>
    </message>
    <message id="preferences.audio.inputDevice">
        <source>Input device</source>
        <translation>Input device</translation>
    </message>
    <message id="preferences.audio.systemDefault">
        <source>System default</source>
        <translation>System default</translation>
    </message>
    <message id="preferences.audio.refreshDevices">
        <source>Restart sound system</source>
        <translation>Restart sound system</translation>
    </message>
    <message id="preferences.audio.advanced.title">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="preferences.audio.advanced.echoCancellation">
        <source>Echo cancellation</source>
        <translation>Echo cancellation</translation>
    </message>
    <message id="preferences.audio.advanced.echoCancellation.help">
        <source>Removes the sound of your speakers from the microphone and reduces noise. Useful without headphones.</source>
        <translation>Removes the sound of your speakers from the microphone and reduces noise. Useful without headphones.</translation>
    </message>
    <message id="preferences.audio.advanced.preset.label">
        <source>Microphone channels</source>
        <translation>Microphone channels</translation>
    </message>
    <message id="preferences.audio.advanced.preview.start">
        <source>Start microphone preview</source>
        <translation>Start microphone preview</translation>
    </message>
    <message id="preferences.audio.advanced.preview.stop">
        <source>Stop microphone preview</source>
        <translation>Stop microphone preview</translation>
    </message>
    <message id="preferences.audio.refresh">
        <source>Loading sound devices…</source>
        <translation>Loading sound devices…</translation>
    </message>
    <message id="preferences.audio.help">
        <source>Device changes apply to the running audio at once.</source>
        <translation>Device changes apply to the running audio at once.</translation>
    </message>
    <message id="preferences.general.soundNotifications">
        <source>Play notification sounds</source>
        <translation>Play notification sounds</translation>
    </message>
    <message id="preferences.notifications.soundPack">
        <source>Sound pack</source>
        <translation>Sound pack</translation>
    </message>
    <message id="preferences.notifications.soundEvents.title">
        <source>Sound events</source>
        <translation>Sound events</translation>
    </message>
    <message id="sound.event.newuser">
        <source>User joined</source>
        <translation>User joined</translation>
    </message>
    <message id="sound.event.removeuser">
        <source>User left</source>
        <translation>User left</translation>
    </message>
    <message id="sound.event.user_msg">
        <source>Private message received</source>
        <translation>Private message received</translation>
    </message>
    <message id="sound.event.user_msg_sent">
        <source>Private message sent</source>
        <translation>Private message sent</translation>
    </message>
    <message id="sound.event.channel_msg">
        <source>Channel message received</source>
        <translation>Channel message received</translation>
    </message>
    <message id="sound.event.channel_msg_sent">
        <source>Channel message sent</source>
        <translation>Channel message sent</translation>
    </message>
    <message id="sound.event.serverlost">
        <source>Connection lost</source>
        <translation>Connection lost</translation>
    </message>
    <message id="sound.event.logged_on">
        <source>User logged in</source>
        <translation>User logged in</translation>
    </message>
    <message id="sound.event.logged_off">
        <source>User logged out</source>
        <translation>User logged out</translation>
    </message>
    <message id="sound.event.broadcast_msg">
        <source>Broadcast message</source>
        <translation>Broadcast message</translation>
    </message>
    <message id="sound.event.fileupdate">
        <source>Channel files changed</source>
        <translation>Channel files changed</translation>
    </message>
    <message id="sound.event.filetx_complete">
        <source>File transfer complete</source>
        <translation>File transfer complete</translation>
    </message>
    <message id="sound.event.questionmode">
        <source>Question mode</source>
        <translation>Question mode</translation>
    </message>
    <message id="sound.event.hotkey">
        <source>Hotkey</source>
        <translation>Hotkey</translation>
    </message>
    <message id="sound.event.voiceact_on">
        <source>Voice activation on</source>
        <translation>Voice activation on</translation>
    </message>
    <message id="sound.event.voiceact_off">
        <source>Voice activation off</source>
        <translation>Voice activation off</translation>
    </message>
    <message id="sound.event.mute_all">
        <source>Mute all</source>
        <translation>Mute all</translation>
    </message>
    <message id="sound.event.unmute_all">
        <source>Unmute all</source>
        <translation>Unmute all</translation>
    </message>
    <message id="sound.event.intercept">
        <source>Intercept started</source>
        <translation>Intercept started</translation>
    </message>
    <message id="sound.event.interceptEnd">
        <source>Intercept ended</source>
        <translation>Intercept ended</translation>
    </message>
    <message id="sound.event.txqueue_start">
        <source>Transmit queue started</source>
        <translation>Transmit queue started</translation>
    </message>
    <message id="sound.event.txqueue_stop">
        <source>Transmit queue stopped</source>
        <translation>Transmit queue stopped</translation>
    </message>
    <message id="sound.event.vox_enable">
        <source>Voice activation enabled</source>
        <translation>Voice activation enabled</translation>
    </message>
    <message id="sound.event.vox_disable">
        <source>Voice activation disabled</source>
        <translation>Voice activation disabled</translation>
    </message>
    <message id="sound.event.vox_me_enable">
        <source>Voice activation of own voice enabled</source>
        <translation>Voice activation of own voice enabled</translation>
    </message>
    <message id="sound.event.vox_me_disable">
        <source>Voice activation of own voice disabled</source>
        <translation>Voice activation of own voice disabled</translation>
    </message>
    <message id="preferences.notifications.backgroundAnnouncements.title">
        <source>Announcements in the background</source>
        <translation>Announcements in the background</translation>
    </message>
    <message id="preferences.notifications.backgroundMode.nativeVoiceOver">
        <source>Screen reader</source>
        <translation>Screen reader</translation>
    </message>
    <message id="preferences.notifications.backgroundMode.systemNotification">
        <source>System notification</source>
        <translation>System notification</translation>
    </message>
    <message id="preferences.notifications.backgroundMode.macOSTextToSpeech">
        <source>Text to speech</source>
        <translation>Text to speech</translation>
    </message>
    <message id="preferences.notifications.backgroundMode.voiceOverAppleScript">
        <source>Screen reader speech</source>
        <translation>Screen reader speech</translation>
    </message>
    <message id="preferences.notifications.tts.title">
        <source>Text to speech</source>
        <translation>Text to speech</translation>
    </message>
    <message id="preferences.notifications.tts.voice">
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message id="preferences.notifications.tts.rate">
        <source>Speech rate</source>
        <translation>Speech rate</translation>
    </message>
    <message id="preferences.notifications.tts.rate.value">
        <source>%1×</source>
        <translation>%1×</translation>
    </message>
    <message id="preferences.notifications.tts.volume">
        <source>Speech volume</source>
        <translation>Speech volume</translation>
    </message>
    <message id="preferences.notifications.tts.volume.value">
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message id="preferences.notifications.tts.test">
        <source>Test speech</source>
        <translation>Test speech</translation>
    </message>
    <message id="preferences.notifications.tts.testPhrase">
        <source>This is how announcements will sound.</source>
        <translation>This is how announcements will sound.</translation>
    </message>
    <message id="Eloquence">
        <source>Eloquence</source>
        <translation>Eloquence</translation>
    </message>
    <message id="preferences.announcements.voiceover.title">
        <source>Screen reader announcements</source>
        <translation>Screen reader announcements</translation>
    </message>
    <message id="preferences.accessibility.channelAnnouncements">
        <source>Announce channel messages</source>
        <translation>Announce channel messages</translation>
    </message>
    <message id="preferences.accessibility.privateAnnouncements">
        <source>Announce private messages</source>
        <translation>Announce private messages</translation>
    </message>
    <message id="preferences.accessibility.broadcastAnnouncements">
        <source>Announce broadcast messages</source>
        <translation>Announce broadcast messages</translation>
    </message>
    <message id="preferences.accessibility.historyAnnouncements">
        <source>Session history events to announce</source>
        <translation>Session history events to announce</translation>
    </message>
    <message id="preferences.historyEvents.enableAll">
        <source>Announce all events</source>
        <translation>Announce all events</translation>
    </message>
    <message id="preferences.historyEvents.disableAll">
        <source>Announce no events</source>
        <translation>Announce no events</translation>
    </message>
    <message id="preferences.accessibility.help">
        <source>These announcements are spoken while the connected server's window is in use.</source>
        <translation>These announcements are spoken while the connected server's window is in use.</translation>
    </message>
    <message id="preferences.historyEvent.connected">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="preferences.historyEvent.disconnected">
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message id="preferences.historyEvent.connectionLost">
        <source>Connection lost</source>
        <translation>Connection lost</translation>
    </message>
    <message id="preferences.historyEvent.joinedChannel">
        <source>You joined a channel</source>
        <translation>You joined a channel</translation>
    </message>
    <message id="preferences.historyEvent.leftChannel">
        <source>You left a channel</source>
        <translation>You left a channel</translation>
    </message>
    <message id="preferences.historyEvent.userLoggedIn">
        <source>User logged in</source>
        <translation>User logged in</translation>
    </message>
    <message id="preferences.historyEvent.userLoggedOut">
        <source>User logged out</source>
        <translation>User logged out</translation>
    </message>
    <message id="preferences.historyEvent.userJoinedChannel">
        <source>User joined your channel</source>
        <translation>User joined your channel</translation>
    </message>
    <message id="preferences.historyEvent.userLeftChannel">
        <source>User left your channel</source>
        <translation>User left your channel</translation>
    </message>
    <message id="preferences.historyEvent.kickedFromServer">
        <source>Kicked from the server</source>
        <translation>Kicked from the server</translation>
    </message>
    <message id="preferences.historyEvent.kickedFromChannel">
        <source>Kicked from the channel</source>
        <translation>Kicked from the channel</translation>
    </message>
    <message id="preferences.historyEvent.transmissionBlocked">
        <source>Transmission blocked</source>
        <translation>Transmission blocked</translation>
    </message>
    <message id="preferences.historyEvent.autoAwayActivated">
        <source>Automatic away on</source>
        <translation>Automatic away on</translation>
    </message>
    <message id="preferences.historyEvent.autoAwayDeactivated">
        <source>Automatic away off</source>
        <translation>Automatic away off</translation>
    </message>
    <message id="preferences.historyEvent.subscriptionChanged">
        <source>Subscription changed</source>
        <translation>Subscription changed</translation>
    </message>
    <message id="preferences.historyEvent.interceptSubscriptionChanged">
        <source>Intercept changed</source>
        <translation>Intercept changed</translation>
    </message>
    <message id="preferences.historyEvent.fileAdded">
        <source>File added</source>
        <translation>File added</translation>
    </message>
    <message id="preferences.historyEvent.fileRemoved">
        <source>File removed</source>
        <translation>File removed</translation>
    </message>
    <message id="preferences.recording.folder.label">
        <source>Recording folder</source>
        <translation>Recording folder</translation>
    </message>
    <message id="preferences.recording.folder.none">
        <source>No folder chosen</source>
        <translation>No folder chosen</translation>
    </message>
    <message id="preferences.recording.folder.choose">
        <source>Choose folder…</source>
        <translation>Choose folder…</translation>
    </message>
    <message id="preferences.recording.folder.clear">
        <source>Forget folder</source>
        <translation>Forget folder</translation>
    </message>
    <message id="preferences.recording.mode.label">
        <source>Recording mode</source>
        <translation>Recording mode</translation>
    </message>
    <message id="preferences.recording.format.label">
        <source>File format</source>
        <translation>File format</translation>
    </message>
    <message id="preferences.recording.autoRestart">
        <source>Restart recording after changing channel</source>
        <translation>Restart recording after changing channel</translation>
    </message>
    <message id="preferences.recording.help">
        <source>Recordings of a channel are named by the date and time they start.</source>
        <translation>Recordings of a channel are named by the date and time they start.</translation>
    </message>
</context>
</TS>
