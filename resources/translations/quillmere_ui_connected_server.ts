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
</context>
</TS>
