#include "control/LinkCommandQueue.h"

#include <algorithm>

namespace brimza
{
juce::String LinkCommandQueue::valueTarget (const LinkCommand& command)
{
    // FX_XYZ addresses the FX by its first argument (missing reads as 0, as
    // the command does).
    if (command.command == "FX_XYZ")
        return "FX_XYZ " + juce::String (command.args.size() > 0 ? command.args[0].getIntValue() : 0);
    if (command.command == "MASTER")
        return command.command;
    return {};
}

void LinkCommandQueue::push (LinkCommand command)
{
    if (const auto target = valueTarget (command); target.isNotEmpty())
    {
        const auto old = std::find_if (waiting.begin(), waiting.end(),
                                       [&] (const LinkCommand& c) { return valueTarget (c) == target; });
        if (old != waiting.end())
            waiting.erase (old);
    }

    if (waiting.size() >= maxWaiting)
    {
        // The oldest command whose every occurrence counts goes first: a
        // value command is the only one left of its target.
        auto oldest = std::find_if (waiting.begin(), waiting.end(),
                                    [] (const LinkCommand& c) { return valueTarget (c).isEmpty(); });
        waiting.erase (oldest != waiting.end() ? oldest : waiting.begin());
    }
    waiting.push_back (std::move (command));
}

std::vector<LinkCommand> LinkCommandQueue::takeAll()
{
    std::vector<LinkCommand> taken;
    taken.swap (waiting);
    return taken;
}
} // namespace brimza
