/*
 * Defines the logging category that the header declares for server code.
 */
#include "core/ServerLog.h"

Q_LOGGING_CATEGORY(lcServer, "quillmere.server")
