#pragma once

// Why the controller asks for the private-messages window.
enum class PrivateMessagesPresentationReason { userInitiated, incomingMessage };
