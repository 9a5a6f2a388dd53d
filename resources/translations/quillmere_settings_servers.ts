<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="keychain.error.unexpectedStatus">
        <source>The keychain reported error %1.</source>
        <translation>The keychain reported error %1.</translation>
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
