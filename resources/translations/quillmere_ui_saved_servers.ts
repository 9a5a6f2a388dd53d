<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="savedServers.title">
        <source>Saved Servers</source>
        <translation>Saved Servers</translation>
    </message>
    <message id="savedServers.subtitle">
        <source>Your TeamTalk servers. Press Return to connect to the selected server.</source>
        <translation>Your TeamTalk servers. Press Return to connect to the selected server.</translation>
    </message>
    <message id="savedServers.subtitle.empty">
        <source>Your TeamTalk servers will be listed here.</source>
        <translation>Your TeamTalk servers will be listed here.</translation>
    </message>
    <message id="savedServers.hint">
        <source>Return connects, Delete removes the selected server. Use the Saved Servers menu or the context menu to add, edit, import or export servers.</source>
        <translation>Return connects, Delete removes the selected server. Use the Saved Servers menu or the context menu to add, edit, import or export servers.</translation>
    </message>
    <message id="savedServers.hint.empty">
        <source>Ctrl+N adds a server. Use the Saved Servers menu or the context menu to import servers.</source>
        <translation>Ctrl+N adds a server. Use the Saved Servers menu or the context menu to import servers.</translation>
    </message>
    <message id="savedServers.sort.label">
        <source>Sort by</source>
        <translation>Sort by</translation>
    </message>
    <message id="savedServers.sort.field.accessibilityLabel">
        <source>Sort field</source>
        <translation>Sort field</translation>
    </message>
    <message id="savedServers.sort.field.manual">
        <source>Order added</source>
        <translation>Order added</translation>
    </message>
    <message id="savedServers.sort.field.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="savedServers.sort.field.host">
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message id="savedServers.sort.field.tcp">
        <source>TCP port</source>
        <translation>TCP port</translation>
    </message>
    <message id="savedServers.sort.field.udp">
        <source>UDP port</source>
        <translation>UDP port</translation>
    </message>
    <message id="savedServers.sort.direction.accessibilityLabel">
        <source>Sort direction</source>
        <translation>Sort direction</translation>
    </message>
    <message id="savedServers.sort.direction.ascending">
        <source>Ascending</source>
        <translation>Ascending</translation>
    </message>
    <message id="savedServers.sort.direction.descending">
        <source>Descending</source>
        <translation>Descending</translation>
    </message>
    <message id="savedServers.table.accessibilityLabel">
        <source>Saved servers</source>
        <translation>Saved servers</translation>
    </message>
    <message id="savedServers.table.help">
        <source>Press Return to connect to the selected server, Delete to remove it, or open the context menu for more.</source>
        <translation>Press Return to connect to the selected server, Delete to remove it, or open the context menu for more.</translation>
    </message>
    <message id="savedServers.table.emptyHelp">
        <source>No saved servers yet. Add one from the Saved Servers menu, or import the servers of the TeamTalk client.</source>
        <translation>No saved servers yet. Add one from the Saved Servers menu, or import the servers of the TeamTalk client.</translation>
    </message>
    <message id="savedServers.column.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="savedServers.column.host">
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message id="savedServers.column.tcp">
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message id="savedServers.column.udp">
        <source>UDP</source>
        <translation>UDP</translation>
    </message>
    <message id="savedServers.column.secure">
        <source>Encrypted</source>
        <translation>Encrypted</translation>
    </message>
    <message id="savedServers.secure.yes">
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message id="savedServers.secure.no">
        <source>No</source>
        <translation>No</translation>
    </message>
    <message id="savedServers.row.accessibleText">
        <source>%1, %2, TCP port %3, UDP port %4, %5</source>
        <translation>%1, %2, TCP port %3, UDP port %4, %5</translation>
    </message>
    <message id="savedServers.row.encrypted">
        <source>encrypted</source>
        <translation>encrypted</translation>
    </message>
    <message id="savedServers.row.notEncrypted">
        <source>not encrypted</source>
        <translation>not encrypted</translation>
    </message>
    <message id="savedServers.alert.error.title">
        <source>Something went wrong</source>
        <translation>Something went wrong</translation>
    </message>
    <message id="savedServers.alert.delete.title">
        <source>Delete this server?</source>
        <translation>Delete this server?</translation>
    </message>
    <message id="savedServers.alert.delete.message">
        <source>“%1” and its stored passwords will be removed. This cannot be undone.</source>
        <translation>“%1” and its stored passwords will be removed. This cannot be undone.</translation>
    </message>
    <message id="savedServers.alert.delete.confirm">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="savedServers.alert.delete.cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="savedServer.editor.add.title">
        <source>Add Server</source>
        <translation>Add Server</translation>
    </message>
    <message id="savedServer.editor.edit.title">
        <source>Edit Server</source>
        <translation>Edit Server</translation>
    </message>
    <message id="savedServer.form.name">
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message id="savedServer.form.host">
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message id="savedServer.form.tcpPort">
        <source>TCP port</source>
        <translation>TCP port</translation>
    </message>
    <message id="savedServer.form.udpPort">
        <source>UDP port</source>
        <translation>UDP port</translation>
    </message>
    <message id="savedServer.form.encrypted">
        <source>Encrypted connection</source>
        <translation>Encrypted connection</translation>
    </message>
    <message id="savedServer.form.nickname">
        <source>Nickname</source>
        <translation>Nickname</translation>
    </message>
    <message id="savedServer.form.username">
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message id="savedServer.form.password">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="savedServer.form.initialChannelPath">
        <source>Initial channel</source>
        <translation>Initial channel</translation>
    </message>
    <message id="savedServer.form.initialChannelPassword">
        <source>Channel password</source>
        <translation>Channel password</translation>
    </message>
    <message id="connectedServer.serverLink.copyButton">
        <source>Copy Link</source>
        <translation>Copy Link</translation>
    </message>
    <message id="teamTalkImport.openPanel.title">
        <source>Import TeamTalk Servers</source>
        <translation>Import TeamTalk Servers</translation>
    </message>
    <message id="teamTalkImport.openPanel.message">
        <source>Choose the TeamTalk client's configuration file (TeamTalk5.ini or its preferences file).</source>
        <translation>Choose the TeamTalk client's configuration file (TeamTalk5.ini or its preferences file).</translation>
    </message>
    <message id="teamTalkImport.openPanel.prompt">
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message id="teamTalkImport.openPanel.filter">
        <source>TeamTalk configuration</source>
        <translation>TeamTalk configuration</translation>
    </message>
    <message id="teamTalkImport.alert.success.title">
        <source>Import finished</source>
        <translation>Import finished</translation>
    </message>
    <message id="teamTalkImport.alert.success.message">
        <source>%1 servers imported, %2 skipped, from %3.</source>
        <translation>%1 servers imported, %2 skipped, from %3.</translation>
    </message>
    <message id="ttFile.export.panel.title">
        <source>Export Server File</source>
        <translation>Export Server File</translation>
    </message>
    <message id="ttFile.export.panel.filter">
        <source>TeamTalk server file</source>
        <translation>TeamTalk server file</translation>
    </message>
    <message id="ttFile.export.error.unreadable">
        <source>The server file could not be made.</source>
        <translation>The server file could not be made.</translation>
    </message>
</context>
</TS>
