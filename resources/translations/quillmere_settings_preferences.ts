<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="preferences.notifications.background.privateMessages">
        <source>Private messages</source>
        <translation>Private messages</translation>
    </message>
    <message id="preferences.notifications.background.channelMessages">
        <source>Channel messages</source>
        <translation>Channel messages</translation>
    </message>
    <message id="preferences.notifications.background.broadcastMessages">
        <source>Broadcast messages</source>
        <translation>Broadcast messages</translation>
    </message>
    <message id="preferences.notifications.background.sessionHistory">
        <source>Session history</source>
        <translation>Session history</translation>
    </message>
</context>
</TS>
