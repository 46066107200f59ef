// The commands a link controller sends, waiting for the message thread:
// values keep only their newest, everything else its order.
#include "control/LinkCommandQueue.h"
#include "support/LinkCommandLines.h"

#include <gtest/gtest.h>

namespace
{
brimza::LinkCommand command (const juce::String& line) { return brimza::test::commandOfLine (line, " "); }

juce::String linesOf (const std::vector<brimza::LinkCommand>& commands)
{
    juce::StringArray lines;
    for (const auto& c : commands)
        lines.add ((c.command + " " + c.args.joinIntoString (" ")).trim());
    return lines.joinIntoString (" | ");
}
} // namespace

TEST (LinkCommandQueue, ValuesKeepTheirNewestBehindWhatCameBeforeAndOtherCommandsKeepTheirOrder)
{
    const struct
    {
        const char* what;
        std::vector<const char*> pushed;
        const char* waiting;
    } cases[] = {
        { "an XY drag leaves its last point", { "FX_XYZ 1 0.1 0.1 0.1", "FX_XYZ 1 0.5 0.5 0.5", "FX_XYZ 1 0.9 0.8 0.7" },
          "FX_XYZ 1 0.9 0.8 0.7" },
        { "each FX keeps its own value", { "FX_XYZ 0 0.1", "FX_XYZ 2 0.2", "FX_XYZ 0 0.3" }, "FX_XYZ 2 0.2 | FX_XYZ 0 0.3" },
        { "a missing FX number is FX 0", { "FX_XYZ", "FX_XYZ 0 0.4" }, "FX_XYZ 0 0.4" },
        { "the master fader", { "MASTER -20", "MASTER -10", "MASTER -3" }, "MASTER -3" },
        { "a value moves behind the commands sent before it",
          { "MASTER -20", "PAD 3 1", "MASTER -6", "PAD 3 0" }, "PAD 3 1 | MASTER -6 | PAD 3 0" },
        { "repeated presses all count", { "FX_PRESET 2", "FX_PRESET 2", "FUNCTION 0 1", "FUNCTION 0 1" },
          "FX_PRESET 2 | FX_PRESET 2 | FUNCTION 0 1 | FUNCTION 0 1" },
        { "other commands are not values", { "RACK_BYPASS 1", "TRANSPORT TOGGLE", "RACK_BYPASS 0", "TRANSPORT TOGGLE" },
          "RACK_BYPASS 1 | TRANSPORT TOGGLE | RACK_BYPASS 0 | TRANSPORT TOGGLE" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        brimza::LinkCommandQueue queue;
        for (auto* line : c.pushed)
            queue.push (command (line));
        EXPECT_EQ (linesOf (queue.takeAll()), c.waiting);
        EXPECT_TRUE (queue.empty());
    }
}

TEST (LinkCommandQueue, AFloodDropsTheOldestCommandsNeverTheNewestOrAWaitingValue)
{
    brimza::LinkCommandQueue queue;
    queue.push (command ("MASTER -12"));
    for (int i = 0; i < 3000; ++i)
    {
        queue.push (command ("PAD " + juce::String (i)));
        queue.push (command ("FX_XYZ 3 " + juce::String (i / 3000.0)));
        EXPECT_LE (queue.size(), brimza::LinkCommandQueue::maxWaiting);
    }
    queue.push (command ("FX_XYZ 3 0.987"));

    const auto waiting = queue.takeAll();
    ASSERT_EQ (waiting.size(), brimza::LinkCommandQueue::maxWaiting);
    EXPECT_EQ (linesOf ({ waiting.front() }), "MASTER -12");
    EXPECT_EQ (linesOf ({ waiting[waiting.size() - 2] }), "PAD 2999");
    EXPECT_EQ (linesOf ({ waiting.back() }), "FX_XYZ 3 0.987");
    EXPECT_EQ (linesOf ({ waiting[1] }), "PAD " + juce::String (3000 - (int) waiting.size() + 2));

    // Distinct FX numbers cannot grow the queue without bound either.
    for (int i = 0; i < 5000; ++i)
        queue.push (command ("FX_XYZ " + juce::String (i) + " 0.5"));
    EXPECT_EQ (queue.size(), brimza::LinkCommandQueue::maxWaiting);
    EXPECT_EQ (linesOf ({ queue.takeAll().back() }), "FX_XYZ 4999 0.5");
}
