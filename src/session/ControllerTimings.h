#pragma once

// The controller's intervals, in milliseconds. Tests pass shorter ones.
struct ControllerTimings
{
    int pumpIntervalMs = 100;
    // Login handshake and every command that waits for the server's answer.
    int commandTimeoutMs = 10000;
    int commandPollMs = 250;
    int reconnectIntervalMs = 5000;
    int autoAwayCheckIntervalMs = 5000;
    // How long history suppression lasts after a login or a channel change.
    int historyGraceMs = 1500;
    // How long after a kick off the server a logout or lost connection still
    // counts as that kick's end.
    int serverKickGraceMs = 5000;
};
