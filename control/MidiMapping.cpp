#include "control/MidiMapping.h"
#include "platform/JsonText.h"

#include <memory>

namespace brimza::midi
{
const std::array<const char*, numTargets> ids {
    "brimza.master.output", "brimza.scene", "brimza.deck.transport", "brimza.deck.play", "brimza.deck.stop",
    "brimza.main.hold", "brimza.shift", "brimza.scene.next", "brimza.trigger.bank.next",
    "brimza.fx.1.cycle", "brimza.fx.2.cycle", "brimza.fx.3.cycle", "brimza.fx.4.cycle",
    "brimza.fx.1.active", "brimza.fx.2.active", "brimza.fx.3.active", "brimza.fx.4.active",
    "brimza.fx.1.x", "brimza.fx.2.x", "brimza.fx.3.x", "brimza.fx.4.x",
    "brimza.fx.1.wet", "brimza.fx.2.wet", "brimza.fx.3.wet", "brimza.fx.4.wet",
    "brimza.pad.1", "brimza.pad.2", "brimza.pad.3", "brimza.pad.4", "brimza.pad.5", "brimza.pad.6",
    "brimza.pad.7", "brimza.pad.8", "brimza.pad.9", "brimza.pad.10", "brimza.pad.11", "brimza.pad.12",
    "brimza.pad.13", "brimza.pad.14", "brimza.pad.15", "brimza.pad.16",
    "brimza.trigger.1", "brimza.trigger.2", "brimza.trigger.3", "brimza.trigger.4", "brimza.trigger.5",
    "brimza.roll.toggle", "brimza.roll.size", "brimza.loop.toggle", "brimza.loop.size", "brimza.loop.clear",
    "brimza.song.load", "brimza.load.1", "brimza.load.2", "brimza.load.3", "brimza.load.4", "brimza.load.5",
    "brimza.ui.skin.choose", "brimza.ui.skin.toggle", "brimza.ui.hotkeys", "brimza.ui.readability",
    "brimza.ui.midi.learn", "brimza.ui.midi.clear", "brimza.ui.keyboard.map", "brimza.ui.midi.colour.next",
    "brimza.ui.mikro.preset", "brimza.record.toggle", "brimza.cue.bank.toggle",
};

juce::String targetLabel (Target target)
{
    static const char* const fixedLabels[] = { "MASTER", "SCENE", "DECK PLAY/STOP", "PLAY", "STOP",
                                                "MAIN HOLD", "SHIFT", "NEXT SCENE", "TRIGGER BANK" };
    static const char* const controlLabels[] = { "ROLL ON/OFF", "ROLL SIZE", "LOOP ON/OFF", "LOOP LENGTH", "CLEAR LOOP" };
    static const char* const uiLabels[] = { "CHOOSE SKIN", "SKIN ON/OFF", "GLOBAL HOTKEYS", "MAX READABILITY", "MIDI LEARN",
                                            "CLEAR MIDI", "KEY MAP", "MIDI PAD COLOUR", "RETIRED MAPPING", "RECORD" };
    const int t = (int) target;
    if (t < 0 || t >= numTargets)
        return "MIDI CONTROL";
    if (t <= triggerBankNext)
        return fixedLabels[t];
    if (t <= fx4Cycle)
        return "FX " + juce::String (t - fx1Cycle + 1) + " CYCLE";
    if (t <= fx4Active)
        return "FX " + juce::String (t - fx1Active + 1) + " ON";
    if (t <= fx4X)
        return "FX " + juce::String (t - fx1X + 1) + " X";
    if (t <= fx4Wet)
        return "FX " + juce::String (t - fx1Wet + 1) + " WET";
    if (t <= pad16)
        return "PAD " + juce::String (t - pad1 + 1);
    if (t <= trigger5)
        return "TRIGGER " + juce::String (t - trigger1 + 1);
    if (t <= loopClear)
        return controlLabels[t - rollToggle];
    if (t == songLoad)
        return "LOAD SONG";
    if (t <= load5)
        return "LOAD " + juce::String (t - load1 + 1);
    if (t <= recordToggle)
        return uiLabels[t - uiSkinChoose];
    return "CUE BANK A/B";
}

bool isMappableSource (int type, int number)
{
    return type == typeNoteOn || type == typePitchBend || type == typeChannelPressure || type == typePolyPressure
           || (type == typeController && number <= 119);
}

std::uint32_t makeSourceKey (int type, int channel, int number)
{
    return ((std::uint32_t) (type & 0xff)) | ((std::uint32_t) (channel & 0xff) << 8)
           | ((std::uint32_t) (number & 0xffff) << 16);
}

std::uint32_t makeTargetWord (int target, int mode, int takeover)
{
    return ((std::uint32_t) (target & 0xff)) | ((std::uint32_t) (mode & 0xff) << 8)
           | ((std::uint32_t) (takeover & 0xff) << 16);
}

MidiEvent describeMidiEvent (const juce::uint8* data, int size) noexcept
{
    MidiEvent e;
    if (data == nullptr || size < 1)
        return e;

    const int status = data[0];
    const auto byte = [&] (int i) { return i < size ? (int) (data[i] & 0x7f) : 0; };

    if (status < 0xf0)
    {
        e.channel = status & 0x0f;
        switch (status & 0xf0)
        {
            case 0x90:
                if (byte (2) > 0)
                {
                    e.type = typeNoteOn;
                    e.number = byte (1);
                    e.value = (float) byte (2) * (1.0f / 127.0f);
                    return e;
                }
                [[fallthrough]];
            case 0x80:
                e.type = typeNoteOff;
                e.number = byte (1);
                return e;
            case 0xb0:
                e.type = typeController;
                e.number = byte (1);
                e.value = (float) byte (2) / 127.0f;
                return e;
            case 0xe0:
                e.type = typePitchBend;
                e.value = (float) (byte (1) + 128 * byte (2)) / 16383.0f;
                return e;
            case 0xd0:
                e.type = typeChannelPressure;
                e.value = (float) byte (1) / 127.0f;
                return e;
            case 0xa0:
                e.type = typePolyPressure;
                e.number = byte (1);
                e.value = (float) byte (2) / 127.0f;
                return e;
            case 0xc0:
                e.type = typeProgramChange;
                e.number = byte (1);
                e.value = (float) byte (1) / 127.0f;
                return e;
            default:
                e.channel = 0;
                return e;
        }
    }

    switch (status)
    {
        case 0xf8: e.type = typeClock; break;
        case 0xfa: e.type = typeStart; break;
        case 0xfc: e.type = typeStop; break;
        case 0xfb: e.type = typeContinue; break;
        case 0xf0: e.type = typeSysex; break;
        default: break;
    }
    return e;
}

void MidiMappingSet::clear()
{
    for (auto& s : slots)
        s.inUse = false;
}

int MidiMappingSet::add (std::uint32_t sourceKey, std::int32_t sourceHash, int target, int mode, int takeover)
{
    for (auto& s : slots)
    {
        if (! s.inUse.load())
            continue;
        if (s.target() == target)
        {
            s.inUse = false;
            continue;
        }
        if (s.sourceKey.load() == sourceKey)
        {
            const auto other = s.sourceHash.load();
            if (other == 0 || sourceHash == 0 || other == sourceHash)
                s.inUse = false;
        }
    }

    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        if (s.inUse.load())
            continue;
        s.sourceKey = sourceKey;
        s.sourceHash = sourceHash;
        s.targetWord = makeTargetWord (target, mode, takeover);
        s.minimum = 0.0f;
        s.maximum = 1.0f;
        s.invert = false;
        s.inUse = true;
        return i;
    }
    return -1;
}

int MidiMappingSet::numUsed() const
{
    int n = 0;
    for (auto& s : slots)
        n += s.inUse.load() ? 1 : 0;
    return n;
}

int MidiMappingSet::findLive (std::uint32_t sourceKey) const noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        const auto& s = slots[(size_t) i];
        if (s.inUse.load() && s.sourceKey.load() == sourceKey && s.sourceHash.load() == 0)
            return i;
    }
    return -1;
}

juce::ValueTree MidiMappingSet::toTree() const
{
    juce::ValueTree tree ("MIDI_MAPPINGS");
    tree.setProperty ("schemaVersion", 1, nullptr);
    for (auto& s : slots)
    {
        if (! s.inUse.load())
            continue;
        juce::ValueTree m ("MAPPING");
        m.setProperty ("target", juce::String (ids[(size_t) juce::jlimit (0, numTargets - 1, s.target())]), nullptr);
        m.setProperty ("type", s.type(), nullptr);
        m.setProperty ("channel", s.channel(), nullptr);
        m.setProperty ("index", s.number(), nullptr);
        m.setProperty ("source", (int) s.sourceHash.load(), nullptr);
        m.setProperty ("mode", s.mode(), nullptr);
        m.setProperty ("takeover", s.takeover(), nullptr);
        m.setProperty ("min", s.minimum.load(), nullptr);
        m.setProperty ("max", s.maximum.load(), nullptr);
        m.setProperty ("invert", s.invert.load(), nullptr);
        tree.appendChild (m, nullptr);
    }
    return tree;
}

namespace
{
int targetForId (const juce::String& id)
{
    for (int i = 0; i < numTargets; ++i)
        if (id == ids[(size_t) i])
            return i;
    return -1;
}
} // namespace

void MidiMappingSet::loadFromTree (const juce::ValueTree& tree)
{
    if (! tree.hasType ("MIDI_MAPPINGS") || (int) tree.getProperty ("schemaVersion", 0) != 1)
        return;

    const int count = juce::jmin (tree.getNumChildren(), numSlots);
    for (int i = 0; i < count; ++i)
    {
        const auto m = tree.getChild (i);
        const int type = m.getProperty ("type", 0);
        const int channel = juce::jlimit (0, 15, (int) m.getProperty ("channel", 0));
        const int index = m.getProperty ("index", 0);
        const int source = m.getProperty ("source", 0);
        const int mode = m.getProperty ("mode", 0);
        const int takeover = m.getProperty ("takeover", 1);
        const int target = juce::jmax (0, targetForId (m.getProperty ("target").toString()));
        if (! isMappableSource (type, index))
            continue;
        add (makeSourceKey (type, channel, juce::jlimit (0, 16383, index)), source, target, mode, takeover);
    }
}

juce::String mappingsToJson (const MidiMappingSet& set)
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("schemaVersion", 1);
    root->setProperty ("libraryVersion", "1.0.0");
    juce::Array<juce::var> list;
    for (auto& s : set.slots)
    {
        if (! s.inUse.load())
            continue;
        auto m = std::make_unique<juce::DynamicObject>();
        m->setProperty ("targetParameterId", juce::String (ids[(size_t) juce::jlimit (0, numTargets - 1, s.target())]));
        m->setProperty ("type", s.type());
        m->setProperty ("channel", s.channel() + 1);
        m->setProperty ("number", s.number());
        m->setProperty ("sourceHash", (int) s.sourceHash.load());
        m->setProperty ("mode", s.mode());
        m->setProperty ("takeover", s.takeover());
        m->setProperty ("minimum", (double) s.minimum.load());
        m->setProperty ("maximum", (double) s.maximum.load());
        m->setProperty ("invert", s.invert.load());
        list.add (juce::var (m.release()));
    }
    root->setProperty ("mappings", list);
    return json::toString (juce::var (root.release()));
}

bool mappingsFromJson (const juce::String& text, MidiMappingSet& set)
{
    juce::var parsed;
    json::parse (text, parsed);
    auto* root = parsed.getDynamicObject();
    if (root == nullptr)
        return false;
    if ((int) root->getProperty ("schemaVersion") != 1)
        return false;
    const auto& mappings = root->getProperty ("mappings");
    const auto* list = mappings.getArray();
    if (list == nullptr || list->size() > MidiMappingSet::numSlots)
        return false;

    auto working = std::make_unique<MidiMappingSet>();
    for (const auto& element : *list)
    {
        auto* obj = element.getDynamicObject();
        if (obj == nullptr)
            return false;
        const int type = juce::jlimit (0, 12, (int) obj->getProperty ("type"));
        const int channelValue = obj->getProperty ("channel");
        const int channel = channelValue >= 1 ? juce::jmin (channelValue, 16) - 1 : 0;
        const int number = obj->getProperty ("number");
        const int sourceHash = obj->getProperty ("sourceHash");
        const int target = targetForId (obj->getProperty ("targetParameterId").toString());
        if (target < 0 || ! isMappableSource (type, number))
            return false;
        const int mode = juce::jlimit (0, 3, (int) obj->getProperty ("mode"));
        const int takeover = juce::jlimit (0, 2, (int) obj->getProperty ("takeover"));
        working->add (makeSourceKey (type, channel, juce::jlimit (0, 16383, number)), sourceHash, target, mode, takeover);
    }

    set.clear();
    set.loadFromTree (working->toTree());
    return true;
}
} // namespace brimza::midi
