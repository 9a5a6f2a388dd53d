<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="preferences.recording.mode.muxed">
        <source>One mixed file of the channel</source>
        <translation>One mixed file of the channel</translation>
    </message>
    <message id="preferences.recording.mode.separate">
        <source>One file per user</source>
        <translation>One file per user</translation>
    </message>
    <message id="preferences.recording.mode.both">
        <source>Both</source>
        <translation>Both</translation>
    </message>
    <message id="preferences.audio.advanced.feedback.fallbackAuto">
        <source>The saved channel choice does not fit this microphone; automatic is used instead.</source>
        <translation>The saved channel choice does not fit this microphone; automatic is used instead.</translation>
    </message>
</context>
</TS>
