<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="preferences.audio.advanced.preset.auto">
        <source>Automatic</source>
        <translation>Automatic</translation>
    </message>
    <message id="preferences.audio.advanced.preset.mono">
        <source>Mono (channel %1)</source>
        <translation>Mono (channel %1)</translation>
    </message>
    <message id="preferences.audio.advanced.preset.stereoPair">
        <source>Stereo (channels %1 and %2)</source>
        <translation>Stereo (channels %1 and %2)</translation>
    </message>
    <message id="preferences.audio.advanced.preset.monoMix">
        <source>Mono mix (channels %1 and %2)</source>
        <translation>Mono mix (channels %1 and %2)</translation>
    </message>
    <message id="preferences.audio.advanced.summary.active">
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message id="preferences.audio.advanced.summary.aecOn">
        <source>echo cancellation on</source>
        <translation>echo cancellation on</translation>
    </message>
    <message id="preferences.audio.advanced.summary.aecOff">
        <source>echo cancellation off</source>
        <translation>echo cancellation off</translation>
    </message>
    <message id="preferences.audio.advanced.error.deviceUnavailable">
        <source>The selected input device is not available.</source>
        <translation>The selected input device is not available.</translation>
    </message>
    <message id="connectedServer.audio.error.playbackInterceptionUnavailable">
        <source>The speaker output cannot be captured for echo cancellation.</source>
        <translation>The speaker output cannot be captured for echo cancellation.</translation>
    </message>
    <message id="preferences.audio.advanced.error.noPlaybackOutput">
        <source>There is no sound output to play the microphone preview through.</source>
        <translation>There is no sound output to play the microphone preview through.</translation>
    </message>
    <message id="preferences.audio.advanced.error.playbackOpen">
        <source>The sound output “%1” could not be opened to play the microphone preview.</source>
        <translation>The sound output “%1” could not be opened to play the microphone preview.</translation>
    </message>
    <message id="preferences.audio.advanced.error.playbackIO">
        <source>The sound output “%1” reported an error while starting the microphone preview.</source>
        <translation>The sound output “%1” reported an error while starting the microphone preview.</translation>
    </message>
    <message id="preferences.audio.advanced.error.playbackFailed">
        <source>The sound output “%1” stopped while starting the microphone preview.</source>
        <translation>The sound output “%1” stopped while starting the microphone preview.</translation>
    </message>
    <message id="preferences.audio.advanced.error.queueCreationFailed">
        <source>The microphone capture could not be created.</source>
        <translation>The microphone capture could not be created.</translation>
    </message>
    <message id="preferences.audio.advanced.error.queueStartFailed">
        <source>The microphone capture could not be started.</source>
        <translation>The microphone capture could not be started.</translation>
    </message>
    <message id="preferences.audio.advanced.error.queueBufferAllocationFailed">
        <source>The microphone capture buffers could not be allocated.</source>
        <translation>The microphone capture buffers could not be allocated.</translation>
    </message>
</context>
</TS>
