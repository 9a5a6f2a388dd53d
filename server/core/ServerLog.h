#pragma once

#include <QLoggingCategory>

// The server's log. Never log passwords, tokens or message texts.
Q_DECLARE_LOGGING_CATEGORY(lcServer)
