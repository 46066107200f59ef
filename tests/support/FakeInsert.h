#pragma once

#include "fxrack/FxBusRack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace brimza::test
{
// What a fake insert reports about itself; shared so that it outlives the
// insert and can tell where the insert was destroyed.
struct InsertProbe
{
    std::atomic<int> processCalls { 0 };
    std::atomic<int> lastNumSamples { -1 };
    std::atomic<float> lastInputPeak { 0.0f };
    std::atomic<int> prepareCalls { 0 };
    std::atomic<double> preparedRate { 0.0 };
    std::atomic<int> preparedBlock { 0 };
    std::atomic<int> resetCalls { 0 };

    // While `holdInProcess` is set, processBlock announces `insideProcess`
    // and waits for the flag to clear: a block caught in the middle.
    std::atomic<bool> holdInProcess { false };
    std::atomic<bool> insideProcess { false };

    std::atomic<bool> destroyed { false };
    std::thread::id destroyedOn;
};

// A framework-hosted insert of the tests' own: out = in x gain + offset on
// every channel. It allocates nothing while processing.
class FakeInsert : public juce::AudioPluginInstance
{
public:
    class Parameter : public juce::HostedAudioProcessorParameter
    {
    public:
        Parameter (int index, bool automatable) : id ("p" + juce::String (index)), automatable (automatable) {}

        float getValue() const override { return value; }
        void setValue (float v) override
        {
            value = v;
            ++setCount;
        }
        float getDefaultValue() const override { return -1.0f; }
        juce::String getName (int) const override { return id; }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String&) const override { return 0.0f; }
        bool isAutomatable() const override { return automatable; }
        juce::String getParameterID() const override { return id; }

        const juce::String id;
        const bool automatable;
        float value = -1.0f; // never set
        int setCount = 0;
    };

    explicit FakeInsert (float gainToApply = 1.0f, float offsetToAdd = 0.0f,
                         std::shared_ptr<InsertProbe> probeToUse = std::make_shared<InsertProbe>())
        : juce::AudioPluginInstance (BusesProperties()
                                         .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          gain (gainToApply), offset (offsetToAdd), probe (std::move (probeToUse))
    {
    }

    ~FakeInsert() override
    {
        probe->destroyedOn = std::this_thread::get_id();
        probe->destroyed.store (true);
    }

    // Parameters in order, each automatable or not.
    void addParameters (std::initializer_list<bool> automatable)
    {
        for (bool a : automatable)
            addHostedParameter (std::make_unique<Parameter> (getParameters().size(), a));
    }

    Parameter& parameter (int index) { return *static_cast<Parameter*> (getParameters()[index]); }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = getName(); }
    const juce::String getName() const override { return name; }

    void prepareToPlay (double rate, int block) override
    {
        probe->preparedRate.store (rate);
        probe->preparedBlock.store (block);
        ++probe->prepareCalls;
    }
    void releaseResources() override {}
    void reset() override { ++probe->resetCalls; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (probe->holdInProcess.load())
        {
            probe->insideProcess.store (true);
            while (probe->holdInProcess.load())
                std::this_thread::yield();
        }

        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                peak = juce::jmax (peak, std::abs (x[i]));
                x[i] = x[i] * gain + offset;
            }
        }
        probe->lastInputPeak.store (peak);
        probe->lastNumSamples.store (buffer.getNumSamples());
        ++probe->processCalls;
    }
    using juce::AudioPluginInstance::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return (int) programs.size(); }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram (int index) override
    {
        currentProgram = index;
        ++programChanges;
    }
    const juce::String getProgramName (int index) override
    {
        return juce::isPositiveAndBelow (index, (int) programs.size()) ? programs[(size_t) index] : juce::String();
    }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    float gain, offset;
    juce::String name { "Fake Insert" };
    std::vector<juce::String> programs;
    int currentProgram = -1;
    int programChanges = 0;
    std::shared_ptr<InsertProbe> probe;
};

// Puts an insert into a slot the way the loading code does: the slot's old
// inserts are retired, the flag is reset and the bus's live state refreshed.
inline void installInsert (FxBusRack& rack, int bus, int slot, std::shared_ptr<juce::AudioPluginInstance> insert)
{
    auto& s = rack.buses[(size_t) bus].slots[(size_t) slot];
    rack.retire (s.node.exchange (std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node>()));
    s.bypassed.store (false);
    rack.retire (s.instance.exchange (std::move (insert)));
    rack.refreshLiveInsertState (bus);
}
} // namespace brimza::test
