<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="connectedServer.chat.row.accessibilityLabel">
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
    <message id="privateMessages.row.accessibilityLabel">
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
    <message id="connectedServer.channel.currentSuffix">
        <source>current channel</source>
        <translation>current channel</translation>
    </message>
    <message id="connectedServer.channel.passwordProtectedSuffix">
        <source>password protected</source>
        <translation>password protected</translation>
    </message>
    <message id="connectedServer.channel.hiddenSuffix">
        <source>hidden</source>
        <translation>hidden</translation>
    </message>
    <message id="connectedServer.channel.topicOnlyFormat">
        <source>topic: %1</source>
        <translation>topic: %1</translation>
    </message>
    <message id="connectedServer.user.currentSuffix">
        <source>you</source>
        <translation>you</translation>
    </message>
    <message id="connectedServer.user.administratorSuffix">
        <source>administrator</source>
        <translation>administrator</translation>
    </message>
    <message id="connectedServer.user.channelOperatorSuffix">
        <source>channel operator</source>
        <translation>channel operator</translation>
    </message>
    <message id="connectedServer.user.talkingSuffix">
        <source>talking</source>
        <translation>talking</translation>
    </message>
    <message id="connectedServer.audio.status.accessibilityLabel">
        <source>Audio status</source>
        <translation>Audio status</translation>
    </message>
    <message id="connectedServer.chat.title">
        <source>Channel chat</source>
        <translation>Channel chat</translation>
    </message>
    <message id="connectedServer.history.title">
        <source>Session history</source>
        <translation>Session history</translation>
    </message>
    <message id="connectedServer.outline.column">
        <source>Channels and users</source>
        <translation>Channels and users</translation>
    </message>
    <message id="connectedServer.outline.accessibilityLabel">
        <source>Channels and users</source>
        <translation>Channels and users</translation>
    </message>
    <message id="connectedServer.chat.column">
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message id="connectedServer.chat.history.accessibilityLabel">
        <source>Channel messages</source>
        <translation>Channel messages</translation>
    </message>
    <message id="connectedServer.history.column">
        <source>Events</source>
        <translation>Events</translation>
    </message>
    <message id="connectedServer.history.accessibilityLabel">
        <source>Session history</source>
        <translation>Session history</translation>
    </message>
    <message id="connectedServer.chat.input.placeholder">
        <source>Message to the channel</source>
        <translation>Message to the channel</translation>
    </message>
    <message id="connectedServer.chat.input.accessibilityLabel">
        <source>Message to the channel</source>
        <translation>Message to the channel</translation>
    </message>
    <message id="connectedServer.chat.send">
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message id="connectedServer.chat.send.accessibilityLabel">
        <source>Send message</source>
        <translation>Send message</translation>
    </message>
    <message id="connectedServer.audio.inputGain.label">
        <source>Microphone gain</source>
        <translation>Microphone gain</translation>
    </message>
    <message id="connectedServer.audio.inputGain.accessibilityLabel">
        <source>Microphone gain</source>
        <translation>Microphone gain</translation>
    </message>
    <message id="connectedServer.audio.outputGain.label">
        <source>Playback gain</source>
        <translation>Playback gain</translation>
    </message>
    <message id="connectedServer.audio.outputGain.accessibilityLabel">
        <source>Playback gain</source>
        <translation>Playback gain</translation>
    </message>
    <message id="connectedServer.audio.gain.resetAccessibilityAction">
        <source>Reset to 0 dB</source>
        <translation>Reset to 0 dB</translation>
    </message>
    <message id="connectedServer.audio.microphone.enable">
        <source>Turn microphone on</source>
        <translation>Turn microphone on</translation>
    </message>
    <message id="connectedServer.audio.microphone.disable">
        <source>Turn microphone off</source>
        <translation>Turn microphone off</translation>
    </message>
    <message id="connectedServer.audio.microphone.accessibilityLabel">
        <source>Microphone</source>
        <translation>Microphone</translation>
    </message>
    <message id="connectedServer.audio.voiceEnabled">
        <source>Microphone on</source>
        <translation>Microphone on</translation>
    </message>
    <message id="connectedServer.audio.voiceDisabled">
        <source>Microphone off</source>
        <translation>Microphone off</translation>
    </message>
    <message id="connectedServer.audio.error.microphonePermissionDenied">
        <source>Quillmere may not use the microphone.</source>
        <translation>Quillmere may not use the microphone.</translation>
    </message>
    <message id="connectedServer.reconnecting">
        <source>Connection lost. Reconnecting…</source>
        <translation>Connection lost. Reconnecting…</translation>
    </message>
    <message id="connectedServer.time.now">
        <source>now</source>
        <translation>now</translation>
    </message>
    <message id="connectedServer.time.minutesAgo">
        <source>%1 min. ago</source>
        <translation>%1 min. ago</translation>
    </message>
    <message id="connectedServer.time.hoursAgo">
        <source>%1 hr. ago</source>
        <translation>%1 hr. ago</translation>
    </message>
    <message id="connectedServer.time.yesterday">
        <source>yesterday</source>
        <translation>yesterday</translation>
    </message>
    <message id="connectedServer.time.daysAgo">
        <source>%1 days ago</source>
        <translation>%1 days ago</translation>
    </message>
    <message id="connectedServer.accessibility.channelChanged">
        <source>Channel changed</source>
        <translation>Channel changed</translation>
    </message>
    <message id="connectedServer.accessibility.channelLeft">
        <source>You left the channel</source>
        <translation>You left the channel</translation>
    </message>
    <message id="connectedServer.chat.accessibility.messageSpoken">
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message id="connectedServer.chat.accessibility.newMessage">
        <source>New message from %1: %2</source>
        <translation>New message from %1: %2</translation>
    </message>
    <message id="connectedServer.action.error.title">
        <source>The action failed</source>
        <translation>The action failed</translation>
    </message>
    <message id="connectedServer.channelPassword.title">
        <source>Password for %1</source>
        <translation>Password for %1</translation>
    </message>
    <message id="connectedServer.channelPassword.message">
        <source>This channel is protected by a password.</source>
        <translation>This channel is protected by a password.</translation>
    </message>
    <message id="connectedServer.channelPassword.placeholder">
        <source>Channel password</source>
        <translation>Channel password</translation>
    </message>
    <message id="connectedServer.channelPassword.accessibilityLabel">
        <source>Channel password</source>
        <translation>Channel password</translation>
    </message>
    <message id="connectedServer.channelPassword.join">
        <source>Join</source>
        <translation>Join</translation>
    </message>
    <message id="connectedServer.action.alreadyInChannel">
        <source>You are already in %1</source>
        <translation>You are already in %1</translation>
    </message>
    <message id="connectedServer.action.joined">
        <source>Joined %1</source>
        <translation>Joined %1</translation>
    </message>
    <message id="connectedServer.action.left">
        <source>Left the channel</source>
        <translation>Left the channel</translation>
    </message>
    <message id="connectedServer.action.notInChannel">
        <source>You are in no channel</source>
        <translation>You are in no channel</translation>
    </message>
    <message id="connectedServer.voAction.join">
        <source>Join channel</source>
        <translation>Join channel</translation>
    </message>
    <message id="connectedServer.voAction.leave">
        <source>Leave channel</source>
        <translation>Leave channel</translation>
    </message>
    <message id="connectedServer.voAction.privateMessage">
        <source>Private message</source>
        <translation>Private message</translation>
    </message>
    <message id="connectedServer.menu.contextTitle">
        <source>Channel and user actions</source>
        <translation>Channel and user actions</translation>
    </message>
    <message id="connectedServer.menu.privateMessage">
        <source>Private Message</source>
        <translation>Private Message</translation>
    </message>
    <message id="connectedServer.menu.muteUser">
        <source>Mute User</source>
        <translation>Mute User</translation>
    </message>
    <message id="connectedServer.menu.unmuteUser">
        <source>Unmute User</source>
        <translation>Unmute User</translation>
    </message>
    <message id="connectedServer.mute.announced.muted">
        <source>%1 muted</source>
        <translation>%1 muted</translation>
    </message>
    <message id="connectedServer.mute.announced.unmuted">
        <source>%1 unmuted</source>
        <translation>%1 unmuted</translation>
    </message>
    <message id="connectedServer.chat.sent">
        <source>Message sent</source>
        <translation>Message sent</translation>
    </message>
    <message id="chat.contextMenu.copyMessage">
        <source>Copy Message</source>
        <translation>Copy Message</translation>
    </message>
    <message id="chat.contextMenu.copied">
        <source>Message copied</source>
        <translation>Message copied</translation>
    </message>
</context>
</TS>
