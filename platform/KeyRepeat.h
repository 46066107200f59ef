#pragma once

namespace brimza::platform
{
// Makes a held key reach the application as one press, repeated presses and
// one release. Without it the X server's auto-repeat sends a release before
// every repeated press, and the framework's own filter misses the pairs whose
// press has not arrived yet when the release is read, so a held shortcut
// would stutter. Asks the window system for it once per display connection;
// true when it is on (or not needed on this platform). Message thread.
bool makeHeldKeysContinuous();
} // namespace brimza::platform
