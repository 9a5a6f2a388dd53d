<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="connectedServer.audio.error.defaultDevicesUnavailable">
        <source>The system reports no default sound devices.</source>
        <translation>The system reports no default sound devices.</translation>
    </message>
    <message id="connectedServer.audio.error.outputStartFailed">
        <source>The sound output device could not be opened.</source>
        <translation>The sound output device could not be opened.</translation>
    </message>
    <message id="connectedServer.audio.error.inputStartFailed">
        <source>The voice input could not be opened.</source>
        <translation>The voice input could not be opened.</translation>
    </message>
    <message id="connectedServer.audio.error.notInChannel">
        <source>Join a channel first.</source>
        <translation>Join a channel first.</translation>
    </message>
    <message id="connectedServer.audio.error.codecSampleRate">
        <source>The channel's codec asks for %1 Hz; voice needs a sample rate from 8000 to 48000 Hz. Ask an operator to correct the channel.</source>
        <translation>The channel's codec asks for %1 Hz; voice needs a sample rate from 8000 to 48000 Hz. Ask an operator to correct the channel.</translation>
    </message>
    <message id="connectedServer.audio.error.codecFrameSize">
        <source>The channel's codec asks for a frame size of %1 ms; voice needs 5, 10, 20, 40, 60, 80, 100 or 120 ms. Ask an operator to correct the channel.</source>
        <translation>The channel's codec asks for a frame size of %1 ms; voice needs 5, 10, 20, 40, 60, 80, 100 or 120 ms. Ask an operator to correct the channel.</translation>
    </message>
    <message id="connectedServer.audio.status.microphoneActive">
        <source>Microphone on</source>
        <translation>Microphone on</translation>
    </message>
    <message id="connectedServer.audio.status.inputReady">
        <source>Microphone ready</source>
        <translation>Microphone ready</translation>
    </message>
    <message id="connectedServer.audio.status.outputReady">
        <source>Sound output ready</source>
        <translation>Sound output ready</translation>
    </message>
    <message id="connectedServer.audio.status.unavailable">
        <source>Sound unavailable</source>
        <translation>Sound unavailable</translation>
    </message>
    <message id="connectedServer.audio.status.recording">
        <source>recording</source>
        <translation>recording</translation>
    </message>
    <message id="connectedServer.audio.status.recordingRestartFailed">
        <source>recording stopped: it could not continue in this channel</source>
        <translation>recording stopped: it could not continue in this channel</translation>
    </message>
    <message id="preferences.audio.refreshDevices.error">
        <source>The sound system could not be restarted.</source>
        <translation>The sound system could not be restarted.</translation>
    </message>
    <message id="recording.error.channelNoRecording">
        <source>This channel does not allow recording.</source>
        <translation>This channel does not allow recording.</translation>
    </message>
    <message id="recording.error.diskFull">
        <source>The disk holding %1 is full.</source>
        <translation>The disk holding %1 is full.</translation>
    </message>
    <message id="recording.error.startFailed">
        <source>The recording could not be started.</source>
        <translation>The recording could not be started.</translation>
    </message>
    <message id="recording.interrupted.fileFailed">
        <source>Recording stopped: %1 could not be written.</source>
        <translation>Recording stopped: %1 could not be written.</translation>
    </message>
    <message id="recording.interrupted.fileFailedSeparateGoesOn">
        <source>The mixed recording stopped: %1 could not be written. Each user is still recorded in files of their own.</source>
        <translation>The mixed recording stopped: %1 could not be written. Each user is still recorded in files of their own.</translation>
    </message>
    <message id="recording.interrupted.userFileFailed">
        <source>A recording file could not be written in %1. Recording goes on: each user's next talk starts a new file.</source>
        <translation>A recording file could not be written in %1. Recording goes on: each user's next talk starts a new file.</translation>
    </message>
    <message id="recording.interrupted.userNotRecorded">
        <source>%1 is not being recorded: the folder %2 cannot be written. Once it can, %1 is recorded from the next talk.</source>
        <translation>%1 is not being recorded: the folder %2 cannot be written. Once it can, %1 is recorded from the next talk.</translation>
    </message>
    <message id="recording.interrupted.diskBehind">
        <source>Recording stopped: the disk did not keep up with writing to %1.</source>
        <translation>Recording stopped: the disk did not keep up with writing to %1.</translation>
    </message>
    <message id="recording.interrupted.diskFull">
        <source>Recording stopped: the disk holding %1 is full.</source>
        <translation>Recording stopped: the disk holding %1 is full.</translation>
    </message>
    <message id="recording.interrupted.channelForbids">
        <source>Recording stopped: this channel does not allow recording.</source>
        <translation>Recording stopped: this channel does not allow recording.</translation>
    </message>
    <message id="recording.interrupted.restartFailed">
        <source>Recording stopped: it could not continue in this channel. %1</source>
        <translation>Recording stopped: it could not continue in this channel. %1</translation>
    </message>
    <message id="recording.interrupted.restartFailedSeparateGoesOn">
        <source>The mixed recording stopped: it could not continue in this channel. %1 Each user is still recorded in files of their own.</source>
        <translation>The mixed recording stopped: it could not continue in this channel. %1 Each user is still recorded in files of their own.</translation>
    </message>
    <message id="recording.interrupted.connectionLost">
        <source>Recording stopped: the connection to the server was lost.</source>
        <translation>Recording stopped: the connection to the server was lost.</translation>
    </message>
    <message id="recording.error.separateStartFailed">
        <source>Recording each user could not be started; check the folder and the file format.</source>
        <translation>Recording each user could not be started; check the folder and the file format.</translation>
    </message>
</context>
</TS>
