#pragma once

// Seconds since the user's last input, from the session's screen saver service
// (D-Bus org.freedesktop.ScreenSaver, GetSessionIdleTime). 0, "not idle", when
// the service is missing or does not answer.
namespace SystemIdleTime {
double seconds();
}
