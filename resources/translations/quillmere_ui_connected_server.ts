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
        <source>Now in %1</source>
        <translation>Now in %1</translation>
    </message>
    <message id="connectedServer.accessibility.channelLeft">
        <source>Left %1</source>
        <translation>Left %1</translation>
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
        <source>Left %1</source>
        <translation>Left %1</translation>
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
    <message id="connectedServer.chat.message.notDelivered">
        <source>%1, not delivered: %2</source>
        <translation>%1, not delivered: %2</translation>
    </message>
    <message id="connectedServer.chat.notDelivered">
        <source>Channel message not delivered: %1. Its text stays in the chat, marked not delivered.</source>
        <translation>Channel message not delivered: %1. Its text stays in the chat, marked not delivered.</translation>
    </message>
    <message id="connectedServer.chat.notDelivered.textInField">
        <source>Channel message not delivered: %1. Its text is in the message field.</source>
        <translation>Channel message not delivered: %1. Its text is in the message field.</translation>
    </message>
    <message id="connectedServer.chat.notDelivered.toChannel">
        <source>Channel message to %1 not delivered: %2. Its text stays in the chat, marked not delivered.</source>
        <translation>Channel message to %1 not delivered: %2. Its text stays in the chat, marked not delivered.</translation>
    </message>
    <message id="connectedServer.chat.export.notDelivered">
        <source>%1 (not delivered: %2)</source>
        <translation>%1 (not delivered: %2)</translation>
    </message>
    <message id="chat.contextMenu.copyMessage">
        <source>Copy Message</source>
        <translation>Copy Message</translation>
    </message>
    <message id="chat.contextMenu.copied">
        <source>Message copied</source>
        <translation>Message copied</translation>
    </message>
    <message id="bans.kickban.byIP">
        <source>Ban IP address</source>
        <translation>Ban IP address</translation>
    </message>
    <message id="bans.kickban.byUsername">
        <source>Ban user name</source>
        <translation>Ban user name</translation>
    </message>
    <message id="bans.kickban.title">
        <source>Kick and ban %1?</source>
        <translation>Kick and ban %1?</translation>
    </message>
    <message id="broadcast.prompt.accessibilityLabel">
        <source>Broadcast message</source>
        <translation>Broadcast message</translation>
    </message>
    <message id="broadcast.prompt.message">
        <source>Every user on the server receives this message.</source>
        <translation>Every user on the server receives this message.</translation>
    </message>
    <message id="broadcast.prompt.placeholder">
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message id="broadcast.prompt.title">
        <source>Send a broadcast message</source>
        <translation>Send a broadcast message</translation>
    </message>
    <message id="connectedServer.channel.create.success">
        <source>Channel created</source>
        <translation>Channel created</translation>
    </message>
    <message id="connectedServer.channel.create.title">
        <source>Create channel</source>
        <translation>Create channel</translation>
    </message>
    <message id="connectedServer.channel.delete.confirm">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="connectedServer.channel.delete.message">
        <source>The channel and its sub-channels are removed from the server.</source>
        <translation>The channel and its sub-channels are removed from the server.</translation>
    </message>
    <message id="connectedServer.channel.delete.success">
        <source>Channel deleted</source>
        <translation>Channel deleted</translation>
    </message>
    <message id="connectedServer.channel.delete.title">
        <source>Delete the channel %1?</source>
        <translation>Delete the channel %1?</translation>
    </message>
    <message id="connectedServer.channel.edit.success">
        <source>Channel updated</source>
        <translation>Channel updated</translation>
    </message>
    <message id="connectedServer.channel.edit.title">
        <source>Edit channel %1</source>
        <translation>Edit channel %1</translation>
    </message>
    <message id="connectedServer.channel.form.codec.application">
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message id="connectedServer.channel.form.codec.application.music">
        <source>Music</source>
        <translation>Music</translation>
    </message>
    <message id="connectedServer.channel.form.codec.application.voip">
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message id="connectedServer.channel.form.codec.bitrate">
        <source>Bit rate (kbit/s)</source>
        <translation>Bit rate (kbit/s)</translation>
    </message>
    <message id="connectedServer.channel.form.codec.channels">
        <source>Channels</source>
        <translation>Channels</translation>
    </message>
    <message id="connectedServer.channel.form.codec.channels.mono">
        <source>Mono</source>
        <translation>Mono</translation>
    </message>
    <message id="connectedServer.channel.form.codec.channels.stereo">
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message id="connectedServer.channel.form.codec.sampleRate">
        <source>Sample rate</source>
        <translation>Sample rate</translation>
    </message>
    <message id="connectedServer.channel.form.codec.title">
        <source>Opus codec</source>
        <translation>Opus codec</translation>
    </message>
    <message id="connectedServer.channel.form.joinAfterCreate">
        <source>Join the channel once created</source>
        <translation>Join the channel once created</translation>
    </message>
    <message id="connectedServer.channel.form.maxUsers">
        <source>Maximum users</source>
        <translation>Maximum users</translation>
    </message>
    <message id="connectedServer.channel.form.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="connectedServer.channel.form.noRecording">
        <source>No recording</source>
        <translation>No recording</translation>
    </message>
    <message id="connectedServer.channel.form.noVoiceActivation">
        <source>No voice activation</source>
        <translation>No voice activation</translation>
    </message>
    <message id="connectedServer.channel.form.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="connectedServer.channel.form.permanent">
        <source>Permanent channel</source>
        <translation>Permanent channel</translation>
    </message>
    <message id="connectedServer.channel.form.soloTransmit">
        <source>One talker at a time</source>
        <translation>One talker at a time</translation>
    </message>
    <message id="connectedServer.channel.form.topic">
        <source>Topic</source>
        <translation>Topic</translation>
    </message>
    <message id="connectedServer.identity.nickname.field">
        <source>Nickname</source>
        <translation>Nickname</translation>
    </message>
    <message id="connectedServer.identity.nickname.message">
        <source>The name other users see.</source>
        <translation>The name other users see.</translation>
    </message>
    <message id="connectedServer.identity.nickname.placeholder">
        <source>Nickname</source>
        <translation>Nickname</translation>
    </message>
    <message id="connectedServer.identity.nickname.title">
        <source>Change nickname</source>
        <translation>Change nickname</translation>
    </message>
    <message id="connectedServer.identity.nickname.updated">
        <source>Nickname changed</source>
        <translation>Nickname changed</translation>
    </message>
    <message id="connectedServer.identity.status.gender">
        <source>Gender</source>
        <translation>Gender</translation>
    </message>
    <message id="connectedServer.identity.status.message">
        <source>Your status, gender and status message as other users see them.</source>
        <translation>Your status, gender and status message as other users see them.</translation>
    </message>
    <message id="connectedServer.identity.status.messageField">
        <source>Status message</source>
        <translation>Status message</translation>
    </message>
    <message id="connectedServer.identity.status.mode">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="connectedServer.identity.status.placeholder">
        <source>Status message</source>
        <translation>Status message</translation>
    </message>
    <message id="connectedServer.identity.status.title">
        <source>Change status</source>
        <translation>Change status</translation>
    </message>
    <message id="connectedServer.identity.status.updated">
        <source>Status changed</source>
        <translation>Status changed</translation>
    </message>
    <message id="connectedServer.kick.confirm">
        <source>Kick</source>
        <translation>Kick</translation>
    </message>
    <message id="connectedServer.kick.message">
        <source>The user is removed from the channel.</source>
        <translation>The user is removed from the channel.</translation>
    </message>
    <message id="connectedServer.kick.title">
        <source>Kick %1 from the channel?</source>
        <translation>Kick %1 from the channel?</translation>
    </message>
    <message id="connectedServer.kickServer.message">
        <source>The user is disconnected from the server.</source>
        <translation>The user is disconnected from the server.</translation>
    </message>
    <message id="connectedServer.kickServer.title">
        <source>Kick %1 from the server?</source>
        <translation>Kick %1 from the server?</translation>
    </message>
    <message id="connectedServer.menu.kickBanUser">
        <source>Kick and Ban…</source>
        <translation>Kick and Ban…</translation>
    </message>
    <message id="connectedServer.menu.kickUser">
        <source>Kick from Channel</source>
        <translation>Kick from Channel</translation>
    </message>
    <message id="connectedServer.menu.kickUserFromServer">
        <source>Kick from Server</source>
        <translation>Kick from Server</translation>
    </message>
    <message id="connectedServer.menu.makeOperator">
        <source>Make Channel Operator</source>
        <translation>Make Channel Operator</translation>
    </message>
    <message id="connectedServer.menu.moveUser">
        <source>Move User…</source>
        <translation>Move User…</translation>
    </message>
    <message id="connectedServer.menu.revokeOperator">
        <source>Revoke Channel Operator</source>
        <translation>Revoke Channel Operator</translation>
    </message>
    <message id="connectedServer.menu.userVolume">
        <source>User Volume…</source>
        <translation>User Volume…</translation>
    </message>
    <message id="connectedServer.move.confirm">
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message id="connectedServer.move.title">
        <source>Move %1 to</source>
        <translation>Move %1 to</translation>
    </message>
    <message id="connectedServer.move.title.multiple">
        <source>Move %1 users to</source>
        <translation>Move %1 users to</translation>
    </message>
    <message id="connectedServer.mute.error">
        <source>The user's voice could not be muted or unmuted.</source>
        <translation>The user's voice could not be muted or unmuted.</translation>
    </message>
    <message id="connectedServer.op.announced.promoted">
        <source>%1 is now channel operator</source>
        <translation>%1 is now channel operator</translation>
    </message>
    <message id="connectedServer.op.announced.revoked">
        <source>%1 is no longer channel operator</source>
        <translation>%1 is no longer channel operator</translation>
    </message>
    <message id="connectedServer.op.passwordPrompt.message">
        <source>Enter the channel's operator password.</source>
        <translation>Enter the channel's operator password.</translation>
    </message>
    <message id="connectedServer.op.passwordPrompt.placeholder">
        <source>Operator password</source>
        <translation>Operator password</translation>
    </message>
    <message id="connectedServer.op.passwordPrompt.title">
        <source>Channel operator password</source>
        <translation>Channel operator password</translation>
    </message>
    <message id="connectedServer.volume.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="connectedServer.volume.info">
        <source>Changes are heard at once; Cancel restores the previous volume and speakers.</source>
        <translation>Changes are heard at once; Cancel restores the previous volume and speakers.</translation>
    </message>
    <message id="connectedServer.volume.leftSpeaker">
        <source>Left speaker</source>
        <translation>Left speaker</translation>
    </message>
    <message id="connectedServer.volume.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="connectedServer.volume.rightSpeaker">
        <source>Right speaker</source>
        <translation>Right speaker</translation>
    </message>
    <message id="connectedServer.volume.sliderLabel">
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message id="connectedServer.volume.value">
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message id="connectedServer.volume.title">
        <source>Volume of %1</source>
        <translation>Volume of %1</translation>
    </message>
    <message id="export.error.writeFailed">
        <source>The chat could not be saved: %1</source>
        <translation>The chat could not be saved: %1</translation>
    </message>
    <message id="export.panel.filter">
        <source>Text files (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message id="export.panel.title">
        <source>Export chat</source>
        <translation>Export chat</translation>
    </message>
</context>
</TS>
