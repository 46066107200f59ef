// What the audio thread does with the rack: preparing the buses, switching
// them from the performance state, running the inserts of the live ones on a
// copy of the block, limiting and ramping their returns and ducking the mix.
#include "fxrack/FxBusRack.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>
#include <limits>

namespace brimza
{
namespace
{
constexpr float fxSlotLevel = 0.7f, gestureLevel = 0.46f;
constexpr float fxSlotLimitFloor = 0.25f, gestureLimitFloor = 0.08f;
constexpr float fxSlotLimitSlope = 1.5f, gestureLimitSlope = 1.22f;
constexpr float returnCeiling = 0.70713f;
constexpr float audiblePeak = 0.000001f;
constexpr double rampSeconds = 0.006;

bool isFxSlotBus (int bus) { return bus < FxBusRack::numFxSlotBuses; }

// Peak magnitude over the first n samples of every channel; NaN when any
// sample is NaN, so that the comparisons that use it all fail.
float peakOf (const juce::AudioBuffer<float>& b, int n)
{
    if (b.hasBeenCleared())
        return 0.0f;
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const auto* x = b.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            if (std::isnan (a))
                return std::numeric_limits<float>::quiet_NaN();
            peak = juce::jmax (peak, a);
        }
    }
    return peak;
}

void silence (FxBusRack::Bus& bus) { bus.gain.setCurrentAndTargetValue (0.0f); }

// Pointer loads of the audio block happen between these two calls only.
struct BlockScope
{
    explicit BlockScope (InsertRetirement& r) : retirement (r) { retirement.beginBlock(); }
    ~BlockScope() { retirement.endBlock(); }
    InsertRetirement& retirement;
};
} // namespace

void FxBusRack::prepare (double sampleRate, int maxBlockSize, int numChannels)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = juce::jmax (maxBlockSize, 1);
    preparedChannels = juce::jmax (numChannels, 1);

    Steinberg::Vst::ProcessSetup setup {};
    setup.processMode = Steinberg::Vst::kRealtime;
    setup.symbolicSampleSize = Steinberg::Vst::kSample32;
    setup.maxSamplesPerBlock = preparedBlockSize;
    setup.sampleRate = preparedSampleRate;
    const auto arrangement = preparedChannels == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;

    for (auto& bus : buses)
    {
        bus.buffer.setSize (preparedChannels, preparedBlockSize, false, false, true);
        bus.buffer.clear();
        bus.gain.reset ((int) std::floor (rampSeconds * sampleRate));
        silence (bus);

        for (auto& slot : bus.slots)
        {
            if (auto instance = slot.instance.load())
                instance->prepareToPlay (preparedSampleRate, preparedBlockSize);
            else if (auto node = slot.node.load())
                node->reconfigure (setup, arrangement);
        }
    }
}

void FxBusRack::release()
{
    for (auto& bus : buses)
    {
        bus.buffer.clear();
        silence (bus);
        for (auto& slot : bus.slots)
            if (auto instance = slot.instance.load())
                instance->reset();
    }
}

void FxBusRack::engage (const std::array<bool, numFxSlotBuses>& fxSlotsActive, int activeGesture)
{
    // Pads that switch buses directly only hold until here: the FX slots and
    // the running gesture decide in every block.
    for (int b = 0; b < numBuses; ++b)
    {
        auto& bus = buses[(size_t) b];
        if (isFxSlotBus (b))
        {
            bus.engaged.store (fxSlotsActive[(size_t) b]);
            continue;
        }

        const bool on = activeGesture == b - numFxSlotBuses;
        bus.engaged.store (on);
        if (on)
        {
            // Gesture buses follow the gesture's own envelope: no ramp.
            bus.gain.setCurrentAndTargetValue (gestureLevel * bus.y.load());
        }
        else
        {
            silence (bus);
            bus.buffer.clear();
        }
    }
}

bool FxBusRack::process (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                         const std::array<bool, numFxSlotBuses>& fxSlotsActive, int activeGesture)
{
    const BlockScope scope (retired);

    engage (fxSlotsActive, activeGesture);

    const int n = block.getNumSamples();
    const int channels = block.getNumChannels();

    const float inputPeak = channels > 0 ? peakOf (block, n) : 0.0f;
    const float lowLimit = juce::jmax (fxSlotLimitSlope * inputPeak, fxSlotLimitFloor);
    const float highLimit = juce::jmax (gestureLimitSlope * inputPeak, gestureLimitFloor);
    const bool bypassed = rackBypassed.load();

    float duckSum = 0.0f;
    bool mixed = false;

    for (int b = 0; b < numBuses; ++b)
    {
        auto& bus = buses[(size_t) b];
        const bool live = bus.engaged.load() && ! bypassed && bus.liveInsert.load();
        const float level = isFxSlotBus (b) ? fxSlotLevel : gestureLevel;
        const float target = live ? level * bus.y.load() : 0.0f;

        if (! juce::approximatelyEqual (target, bus.gain.getTargetValue()))
            bus.gain.setTargetValue (target);

        if (! live || bus.buffer.getNumSamples() < n || bus.buffer.getNumChannels() < channels)
        {
            // A bus fades in but drops out at once.
            silence (bus);
            continue;
        }

        // The inserts see exactly this block's samples (with the returns of
        // the buses before), whatever length the bus buffer was prepared for;
        // channels the block lacks are silent.
        const bool blockClear = block.hasBeenCleared();
        juce::AudioBuffer<float> work (bus.buffer.getArrayOfWritePointers(), bus.buffer.getNumChannels(), 0, n);
        for (int ch = 0; ch < work.getNumChannels(); ++ch)
        {
            if (ch < channels && ! blockClear)
                work.copyFrom (ch, 0, block, ch, 0, n);
            else
                work.clear (ch, 0, n);
        }

        bool processed = false;
        for (auto& slot : bus.slots)
        {
            if (slot.bypassed.load())
                continue;
            if (auto* instance = slot.instance.get())
            {
                instance->processBlock (work, midi);
                processed = true;
            }
            else if (auto* node = slot.node.get())
            {
                processed = node->processJuceBuffer (work) || processed;
            }
        }

        if (! processed)
        {
            silence (bus);
            continue;
        }

        const float busPeak = peakOf (work, n);
        const float limit = juce::jmin (isFxSlotBus (b) ? lowLimit : highLimit, returnCeiling);
        if (busPeak > limit)
            work.applyGain (0, n, limit / busPeak);

        const float g0 = bus.gain.getCurrentValue();
        const float g1 = bus.gain.skip (n);

        if (busPeak > audiblePeak)
            duckSum += 0.5f * (g0 * g0 + g1 * g1);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            const auto* in = work.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                out[i] += in[i] * (g0 + (g1 - g0) * (float) i / (float) n);
        }
        mixed = true;
    }

    if (duckSum > 0.0f && channels > 0 && ! block.hasBeenCleared())
        block.applyGain (1.0f / std::sqrt (1.0f + duckSum));

    return mixed;
}
} // namespace brimza
