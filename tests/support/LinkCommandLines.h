#pragma once

#include "control/LinkCommandQueue.h"

namespace brimza::test
{
// A link command from a line of fields ("PAD\t3\t1"): the first field is the
// command word, the others its arguments.
inline LinkCommand commandOfLine (const juce::String& line, const juce::String& separators = "\t")
{
    auto fields = juce::StringArray::fromTokens (line, separators, {});
    LinkCommand command;
    command.command = fields[0];
    fields.remove (0);
    command.args = fields;
    return command;
}
} // namespace brimza::test
