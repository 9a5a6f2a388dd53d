<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="subscriptions.privateMessages">
        <source>Private messages</source>
        <translation>Private messages</translation>
    </message>
    <message id="subscriptions.channelMessages">
        <source>Channel messages</source>
        <translation>Channel messages</translation>
    </message>
    <message id="subscriptions.broadcastMessages">
        <source>Broadcast messages</source>
        <translation>Broadcast messages</translation>
    </message>
    <message id="subscriptions.voice">
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message id="subscriptions.desktop">
        <source>Desktop</source>
        <translation>Desktop</translation>
    </message>
    <message id="subscriptions.mediaFile">
        <source>Media files</source>
        <translation>Media files</translation>
    </message>
    <message id="subscriptions.interceptPrivateMessages">
        <source>Intercept private messages</source>
        <translation>Intercept private messages</translation>
    </message>
    <message id="subscriptions.interceptChannelMessages">
        <source>Intercept channel messages</source>
        <translation>Intercept channel messages</translation>
    </message>
    <message id="subscriptions.interceptVoice">
        <source>Intercept voice</source>
        <translation>Intercept voice</translation>
    </message>
    <message id="subscriptions.interceptDesktop">
        <source>Intercept desktop</source>
        <translation>Intercept desktop</translation>
    </message>
    <message id="subscriptions.interceptMediaFile">
        <source>Intercept media files</source>
        <translation>Intercept media files</translation>
    </message>
    <message id="preferences.connection.subscribePrivateMessages">
        <source>Subscribe to private messages</source>
        <translation>Subscribe to private messages</translation>
    </message>
    <message id="preferences.connection.subscribeChannelMessages">
        <source>Subscribe to channel messages</source>
        <translation>Subscribe to channel messages</translation>
    </message>
    <message id="preferences.connection.subscribeBroadcastMessages">
        <source>Subscribe to broadcast messages</source>
        <translation>Subscribe to broadcast messages</translation>
    </message>
    <message id="preferences.connection.subscribeVoice">
        <source>Subscribe to voice</source>
        <translation>Subscribe to voice</translation>
    </message>
    <message id="preferences.connection.subscribeDesktop">
        <source>Subscribe to desktop sharing</source>
        <translation>Subscribe to desktop sharing</translation>
    </message>
    <message id="preferences.connection.subscribeMediaFile">
        <source>Subscribe to media files</source>
        <translation>Subscribe to media files</translation>
    </message>
    <message id="preferences.connection.interceptPrivateMessages">
        <source>Intercept private messages</source>
        <translation>Intercept private messages</translation>
    </message>
    <message id="preferences.connection.interceptChannelMessages">
        <source>Intercept channel messages</source>
        <translation>Intercept channel messages</translation>
    </message>
    <message id="preferences.connection.interceptVoice">
        <source>Intercept voice</source>
        <translation>Intercept voice</translation>
    </message>
    <message id="preferences.connection.interceptDesktop">
        <source>Intercept desktop sharing</source>
        <translation>Intercept desktop sharing</translation>
    </message>
    <message id="preferences.connection.interceptMediaFile">
        <source>Intercept media files</source>
        <translation>Intercept media files</translation>
    </message>
    <message id="preferences.historyEvents.group.connection">
        <source>Connection</source>
        <translation>Connection</translation>
    </message>
    <message id="preferences.historyEvents.group.ownChannel">
        <source>My channel</source>
        <translation>My channel</translation>
    </message>
    <message id="preferences.historyEvents.group.userPresence">
        <source>Users arriving and leaving</source>
        <translation>Users arriving and leaving</translation>
    </message>
    <message id="preferences.historyEvents.group.moderation">
        <source>Moderation</source>
        <translation>Moderation</translation>
    </message>
    <message id="preferences.historyEvents.group.status">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="preferences.historyEvents.group.subscriptions">
        <source>Subscriptions</source>
        <translation>Subscriptions</translation>
    </message>
    <message id="preferences.historyEvents.group.files">
        <source>Files</source>
        <translation>Files</translation>
    </message>
</context>
</TS>
