<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="keychain.error.unexpectedStatus">
        <source>The keychain reported error %1.</source>
        <translation>The keychain reported error %1.</translation>
    </message>
    <message id="keychain.error.noAnswer">
        <source>The keychain did not answer.</source>
        <translation>The keychain did not answer.</translation>
    </message>
    <message id="keychain.error.invalidPasswordData">
        <source>The password stored in the keychain is not valid text.</source>
        <translation>The password stored in the keychain is not valid text.</translation>
    </message>
    <message id="ttFile.error.unreadable">
        <source>The server file could not be read.</source>
        <translation>The server file could not be read.</translation>
    </message>
    <message id="ttFile.error.invalid">
        <source>The file is not a TeamTalk server file.</source>
        <translation>The file is not a TeamTalk server file.</translation>
    </message>
    <message id="ttFile.error.incompatible">
        <source>The server file was made for an older TeamTalk version.</source>
        <translation>The server file was made for an older TeamTalk version.</translation>
    </message>
    <message id="ttFile.error.missingHost">
        <source>The server file has no server name or address.</source>
        <translation>The server file has no server name or address.</translation>
    </message>
    <message id="ttFile.error.tooLarge">
        <source>The file is too large to be a TeamTalk server file.</source>
        <translation>The file is too large to be a TeamTalk server file.</translation>
    </message>
    <message id="ttFile.error.writeFailed">
        <source>The server file could not be written.</source>
        <translation>The server file could not be written.</translation>
    </message>
    <message id="ttFile.error.unwritableText">
        <source>%1 cannot be saved in a server file exactly as it is: it begins or ends with a space or line break, or holds a control character or another character that a server file cannot carry.</source>
        <translation>%1 cannot be saved in a server file exactly as it is: it begins or ends with a space or line break, or holds a control character or another character that a server file cannot carry.</translation>
    </message>
    <message id="ttFile.error.unwritablePort">
        <source>%1 must be a number from 1 to 65535 to be saved in a server file.</source>
        <translation>%1 must be a number from 1 to 65535 to be saved in a server file.</translation>
    </message>
    <message id="ttFile.error.missingValue">
        <source>%1 is empty, and a server file must have it.</source>
        <translation>%1 is empty, and a server file must have it.</translation>
    </message>
    <message id="ttFile.error.contentsTooLarge">
        <source>The server file would be too large to be opened again.</source>
        <translation>The server file would be too large to be opened again.</translation>
    </message>
    <message id="ttFile.error.contentsTooLargeField">
        <source>%1 is too long: the server file would be too large to be opened again.</source>
        <translation>%1 is too long: the server file would be too large to be opened again.</translation>
    </message>
    <message id="ttFile.field.name">
        <source>The server name</source>
        <translation>The server name</translation>
    </message>
    <message id="ttFile.field.address">
        <source>The server address</source>
        <translation>The server address</translation>
    </message>
    <message id="ttFile.field.tcpPort">
        <source>The TCP port</source>
        <translation>The TCP port</translation>
    </message>
    <message id="ttFile.field.udpPort">
        <source>The UDP port</source>
        <translation>The UDP port</translation>
    </message>
    <message id="ttFile.field.username">
        <source>The user name</source>
        <translation>The user name</translation>
    </message>
    <message id="ttFile.field.password">
        <source>The password</source>
        <translation>The password</translation>
    </message>
    <message id="ttFile.field.nickname">
        <source>The nickname</source>
        <translation>The nickname</translation>
    </message>
    <message id="ttFile.field.statusMessage">
        <source>The status message</source>
        <translation>The status message</translation>
    </message>
    <message id="ttFile.field.channel">
        <source>The channel</source>
        <translation>The channel</translation>
    </message>
    <message id="ttFile.field.channelPassword">
        <source>The channel password</source>
        <translation>The channel password</translation>
    </message>
    <message id="teamTalkImport.error.unsupportedFileType">
        <source>Only TeamTalk5.ini files and TeamTalk preference files (.plist) can be imported.</source>
        <translation>Only TeamTalk5.ini files and TeamTalk preference files (.plist) can be imported.</translation>
    </message>
    <message id="teamTalkImport.error.unreadableConfig">
        <source>The TeamTalk configuration file could not be read.</source>
        <translation>The TeamTalk configuration file could not be read.</translation>
    </message>
    <message id="teamTalkImport.error.noServersFound">
        <source>The TeamTalk configuration file holds no saved servers.</source>
        <translation>The TeamTalk configuration file holds no saved servers.</translation>
    </message>
</context>
</TS>
