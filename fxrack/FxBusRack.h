#pragma once

#include "fxrack/HostedVST3Node.h"
#include "fxrack/InsertPointer.h"
#include "fxrack/InsertRetirement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace brimza
{
// Ten effect buses of two insert slots each. The message thread fills and
// empties the slots and sends the performance values; the audio thread runs
// the engaged buses on a copy of the block and mixes their returns back in.
//
// Slot pointers are InsertPointers: the audio thread reads them without a
// lock. An insert taken out of a slot is handed to retire() rather than
// dropped, so that it is neither destroyed on nor freed under the audio
// thread (which may still be using it for the block in progress).
class FxBusRack
{
public:
    static constexpr int numBuses = 10;
    static constexpr int slotsPerBus = 2;
    static constexpr int numFxSlotBuses = 4; // buses 0..3 follow the FX slots, 4..9 the gestures

    struct Slot
    {
        InsertPointer<juce::AudioPluginInstance> instance;
        InsertPointer<BrimzaPlugTorvix::HostedVST3Node> node;
        juce::String startingPoint; // message thread only
        std::atomic<bool> bypassed { false };
    };

    struct Bus
    {
        std::array<Slot, slotsPerBus> slots;
        std::atomic<bool> engaged { false };
        std::atomic<bool> liveInsert { false };
        std::atomic<float> x { 0.5f }, y { 0.5f }, z { 0.5f };

        // Audio thread only (and the prepare and release steps).
        juce::AudioBuffer<float> buffer;
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;
    };

    struct SlotStatus
    {
        juce::String name;
        juce::String startingPoint;
        bool loaded = false;
        bool bypassed = false;
    };

    FxBusRack();
    ~FxBusRack();

    // The performance effect a bus stands for; out-of-range buses give the last.
    static juce::String targetName (int bus);

    //==========================================================================
    // Message thread.

    // Recomputes `liveInsert`: true when either slot holds an unbypassed insert.
    void refreshLiveInsertState (int bus);

    // Stores the values clamped to 0..1 and passes them to both inserts.
    void setXYZ (int bus, float x, float y, float z);

    // Empties a slot; its `bypassed` flag stays as it was.
    void clearSlot (int bus, int slot);

    SlotStatus getSlotStatus (int bus, int slot) const;

    // Takes over an insert that was just exchanged out of a slot and releases
    // it on the message thread once no audio block can still be using it.
    // Loading code that replaces a slot's insert passes the old one here.
    void retire (std::shared_ptr<juce::AudioPluginInstance> insert) { retired.retire (std::move (insert)); }
    void retire (std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node> insert) { retired.retire (std::move (insert)); }

    // Releases the retired inserts that no block holds any more.
    void releaseRetiredInserts() { retired.releaseFinished(); }
    size_t numRetiredInserts() const { return retired.size(); }

    //==========================================================================
    // Device start and stop (message thread, while no block runs).

    // Sizes the bus buffers, resets the ramps and prepares every insert.
    void prepare (double sampleRate, int maxBlockSize, int numChannels);

    // Clears the bus buffers and ramps and resets the framework-hosted inserts.
    void release();

    //==========================================================================
    // Audio thread. One block after the effect engine: sets the engagement
    // from the four FX slots and the running gesture (-1 for none), runs the
    // live buses and ducks the mix under their returns. True when a bus mixed
    // its return into the block, so that the output stage has to run.
    bool process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                  const std::array<bool, numFxSlotBuses>& fxSlotsActive, int activeGesture);

    //==========================================================================
    std::array<Bus, numBuses> buses;
    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    int preparedChannels = 2;
    std::atomic<bool> rackBypassed { false };

private:
    void engage (const std::array<bool, numFxSlotBuses>& fxSlotsActive, int activeGesture);

    InsertRetirement retired;

    JUCE_DECLARE_NON_COPYABLE (FxBusRack)
};
} // namespace brimza
