<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="app.name">
        <source>Quillmere</source>
        <translation>Quillmere</translation>
    </message>
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="common.save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="common.ok">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="common.yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="common.no">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="typedText.kept.window">
        <source>Typed text kept: send or clear it to close the window.</source>
        <translation>Typed text kept: send or clear it to close the window.</translation>
    </message>
    <message id="typedText.kept.session">
        <source>Typed text kept: send or clear the message to leave the server.</source>
        <translation>Typed text kept: send or clear the message to leave the server.</translation>
    </message>
    <message id="typedText.kept.dialog">
        <source>Typed text kept: choose Cancel to close without it.</source>
        <translation>Typed text kept: choose Cancel to close without it.</translation>
    </message>
    <message id="teamTalk.gender.male">
        <source>Male</source>
        <translation>Male</translation>
    </message>
    <message id="teamTalk.gender.female">
        <source>Female</source>
        <translation>Female</translation>
    </message>
    <message id="teamTalk.gender.neutral">
        <source>Neutral</source>
        <translation>Neutral</translation>
    </message>
    <message id="savedServers.menu.title">
        <source>Saved Servers</source>
        <translation>Saved Servers</translation>
    </message>
    <message id="savedServers.menu.edit">
        <source>Edit Server…</source>
        <translation>Edit Server…</translation>
    </message>
    <message id="savedServers.menu.delete">
        <source>Delete Server</source>
        <translation>Delete Server</translation>
    </message>
    <message id="savedServers.menu.exportTT">
        <source>Export Server File…</source>
        <translation>Export Server File…</translation>
    </message>
    <message id="connectedServer.serverLink.copy">
        <source>Copy Server Link…</source>
        <translation>Copy Server Link…</translation>
    </message>
    <message id="connectedServer.menu.join">
        <source>Join Channel</source>
        <translation>Join Channel</translation>
    </message>
    <message id="connectedServer.menu.leave">
        <source>Leave Channel</source>
        <translation>Leave Channel</translation>
    </message>
    <message id="connectedServer.menu.createChannel">
        <source>Create Channel…</source>
        <translation>Create Channel…</translation>
    </message>
    <message id="connectedServer.menu.editChannel">
        <source>Edit Channel…</source>
        <translation>Edit Channel…</translation>
    </message>
    <message id="connectedServer.menu.deleteChannel">
        <source>Delete Channel…</source>
        <translation>Delete Channel…</translation>
    </message>
</context>
</TS>
