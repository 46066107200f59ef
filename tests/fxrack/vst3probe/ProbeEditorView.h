#pragma once

#include "ProbeLog.h"

#include <pluginterfaces/gui/iplugview.h>

namespace brimza::probe
{
// The controller's editor view: it behaves as the log's editorMode says,
// uses its host's run loop (a timer and a pipe it writes to itself) while
// attached, and records what its host does with it.
Steinberg::IPlugView* createEditorView (Log& log, void (*record) (Event));
} // namespace brimza::probe
