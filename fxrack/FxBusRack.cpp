// The rack's slots as the message thread sees them: names, status, the
// performance values and emptying a slot.
#include "fxrack/FxBusRack.h"

#include "fxrack/HostedEditorWindow.h"

namespace brimza
{
namespace
{
bool isBus (int bus) { return bus >= 0 && bus < FxBusRack::numBuses; }
bool isSlot (int slot) { return slot >= 0 && slot < FxBusRack::slotsPerBus; }

bool isLoaded (const FxBusRack::Slot& slot)
{
    return slot.instance.load() != nullptr || slot.node.load() != nullptr;
}
} // namespace

FxBusRack::FxBusRack() = default;

// Destroyed on the message thread once no block runs: the retired inserts go
// first, then the slots drop theirs.
FxBusRack::~FxBusRack() = default;

juce::String FxBusRack::targetName (int bus)
{
    static const char* const names[numBuses] = {
        "FILTER / ISOLATOR", "REVERB", "VINYL BRAKE", "DELAY", "VINYL SIMULATOR",
        "CASSETTE / TAPE SAT", "BITCRUSHER / LO-FI", "REVERB", "CHORUS / ENSEMBLE", "COMPRESSOR",
    };
    return names[bus >= 0 && bus < numBuses - 1 ? bus : numBuses - 1];
}

void FxBusRack::refreshLiveInsertState (int bus)
{
    auto& b = buses[(size_t) bus];
    bool live = false;
    for (const auto& slot : b.slots)
        if (! slot.bypassed.load() && isLoaded (slot))
        {
            live = true;
            break;
        }
    b.liveInsert.store (live);
}

void FxBusRack::setXYZ (int bus, float x, float y, float z)
{
    if (! isBus (bus))
        return;

    auto& b = buses[(size_t) bus];
    const float values[3] = { juce::jlimit (0.0f, 1.0f, x), juce::jlimit (0.0f, 1.0f, y), juce::jlimit (0.0f, 1.0f, z) };
    b.x.store (values[0]);
    b.y.store (values[1]);
    b.z.store (values[2]);

    for (auto& slot : b.slots)
    {
        if (auto instance = slot.instance.load())
        {
            // Positions 0, 1, 2 exactly: a parameter that cannot take the
            // value is skipped, not replaced by the next one.
            const auto& params = instance->getParameters();
            for (int i = 0; i < 3 && i < params.size(); ++i)
                if (auto* p = params[i]; p != nullptr && p->isAutomatable())
                    p->setValueNotifyingHost (values[i]);
        }
        else if (auto node = slot.node.load())
        {
            // The node clamps and picks its own automatable parameters.
            node->setXYZ (x, y, z);
        }
    }
}

void FxBusRack::clearSlot (int bus, int slot)
{
    if (! isBus (bus) || ! isSlot (slot))
        return;

    auto& s = buses[(size_t) bus].slots[(size_t) slot];
    if (auto node = s.node.load(); node != nullptr && node->editorWindow != nullptr)
        node->editorWindow->hide();
    retire (s.node.exchange (std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node>()));
    retire (s.instance.exchange (std::shared_ptr<juce::AudioPluginInstance>()));
    s.startingPoint = {};
    refreshLiveInsertState (bus);
}

FxBusRack::SlotStatus FxBusRack::getSlotStatus (int bus, int slot) const
{
    SlotStatus status;
    if (! isBus (bus) || ! isSlot (slot))
        return status;

    const auto& s = buses[(size_t) bus].slots[(size_t) slot];
    status.bypassed = s.bypassed.load();
    status.startingPoint = s.startingPoint;

    if (auto instance = s.instance.load())
    {
        status.loaded = true;
        status.name = instance->getName();
    }
    else if (auto node = s.node.load())
    {
        status.loaded = true;
        status.name = juce::String::fromUTF8 (node->name.c_str());
    }
    return status;
}
} // namespace brimza
