#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace brimza
{
// One command line a link controller sent: the command word and its
// arguments in order.
struct LinkCommand
{
    juce::String command;
    juce::StringArray args;
};

// The commands waiting for the message thread. A controller streams
// continuous values (an XY pad, the master fader) far faster than a busy
// message thread may take them, so a value command replaces the waiting one
// of the same target (only the newest value matters) and moves to the end,
// behind every command that came before it. Other commands keep their order;
// when too many of them wait, the oldest go, never the newest. Not
// synchronised: the owner guards it.
class LinkCommandQueue
{
public:
    static constexpr size_t maxWaiting = 1024;

    void push (LinkCommand command);

    // Everything waiting, in the order to perform it; the queue is empty after.
    std::vector<LinkCommand> takeAll();

    bool empty() const { return waiting.empty(); }
    size_t size() const { return waiting.size(); }

    // The target a value command sets ("FX_XYZ 2", "MASTER"), empty for a
    // command whose every occurrence counts.
    static juce::String valueTarget (const LinkCommand& command);

private:
    std::vector<LinkCommand> waiting;
};
} // namespace brimza
