#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace brimza::folders
{
// Calls `visit` for every regular file under `folder`, at any depth, in the
// order the file system lists them. Links are followed, but each folder is
// entered once (known by its device and inode), and no deeper than
// `maxDepth` levels below `folder`. The framework's recursive iterator
// decides cycles by path, and magic links such as /dev/fd/N (the folder
// being listed, under a new name at every level) make it walk without end.
// `visit` returns false to stop the walk.
constexpr int maxWalkDepth = 32;
void forEachFileUnder (const juce::File& folder, const std::function<bool (const juce::File&)>& visit);
} // namespace brimza::folders
