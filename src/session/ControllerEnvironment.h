#pragma once

#include "session/ControllerTimings.h"

#include <functional>

// The SDK's opaque instance handle and its event record.
struct TTInstance;
struct TTMessage;

// What the controller takes from its surroundings; the defaults are the real
// ones (system idle time, the preferred output device).
struct ControllerEnvironment
{
    ControllerTimings timings;
    // Seconds since the user's last input; empty means the system's idle time.
    std::function<double()> idleSeconds;
    // Opens the SDK's sound output for an instance; true when it is open. Empty:
    // the preferred output device, else the system default, is opened.
    std::function<bool(TTInstance *)> openOutputDevice;
    // Disconnects and closes an SDK instance. Empty: the SDK's own calls.
    std::function<void(TTInstance *)> closeInstance;
    // Events for which it returns true are taken from the SDK and dropped
    // unhandled, as when the SDK's queue overflowed. Empty: none.
    std::function<bool(const TTMessage &)> dropsEvent;
    // The channel chat and the session history each keep at most this many
    // entries; the oldest go first.
    int maxChatEntries = 5000;
    int maxHistoryEntries = 5000;
};
