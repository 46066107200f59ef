#include "platform/ExactTreeNumbers.h"
#include "platform/JsonText.h"

#include <cmath>

namespace brimza::numbers
{
void writeDoublesExactly (juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (value.isDouble() && std::isfinite ((double) value))
            if (const auto text = json::exactNumber ((double) value); text != value.toString())
                tree.setProperty (name, text, nullptr);
    }
    for (auto child : tree)
        writeDoublesExactly (child);
}
} // namespace brimza::numbers
