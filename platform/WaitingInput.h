#pragma once

namespace brimza::platform
{
// Hands the window system's input that has already reached the program to
// its windows when the framework's event loop would leave it waiting.
//
// On X11 the framework's loop dispatches input when the display connection's
// socket becomes readable. Other calls on that connection made while the
// loop is busy (the framework's check for finished shared-memory paints runs
// 100 times a second) read whatever has arrived into Xlib's own queue, where
// the socket no longer shows it: while timers and paints keep the message
// thread busy, a click or key can wait there for many seconds. When events
// wait in that queue this posts a message that runs the framework's own
// handler for the connection, which dispatches them as it always does.
// Cheap when nothing waits (no round trip to the server). Message thread.
void deliverWaitingInput();
} // namespace brimza::platform
