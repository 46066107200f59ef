#pragma once

namespace brimza::test
{
// Makes sure plug-in editor windows can be opened in this test process. With
// a display set, that display is used; without one a private virtual X server
// is started for the rest of the process (DISPLAY then points at it). False
// when no display can be had. Call before the first window is created.
bool prepareEditorWindows();
} // namespace brimza::test
