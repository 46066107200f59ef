#pragma once

namespace brimza::platform
{
// On Linux a session logout, a system shutdown or a plain `kill` ends the
// application with SIGTERM (or SIGINT from a terminal). Instead of dying
// without saving, the standalone application turns these signals into a
// normal quit: the handler only sets a flag, and the message thread polls it.
void installTerminationHandlers();

// True once after a termination signal arrived.
bool consumeTerminationRequest();
} // namespace brimza::platform
