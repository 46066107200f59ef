#pragma once

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <vector>

namespace BrimzaPlugTorvix
{
// The process data handed to a plug-in each block: one channel-pointer array
// per audio bus of the component, in its current channel counts. The caller
// points the main buses at its own audio each block; every other channel (an
// auxiliary or inactive bus, or a main-bus channel the caller does not feed)
// points at memory owned here, zeroed for inputs and a scratch area for
// outputs, so a plug-in that touches any channel finds valid memory.
class HostProcessData : public Steinberg::Vst::ProcessData
{
public:
    HostProcessData() = default;
    ~HostProcessData();

    // Message thread: builds the bus buffers from the component's bus infos
    // for blocks of up to maxSamplesPerBlock samples. Only 32-bit samples.
    bool prepare (Steinberg::Vst::IComponent& component, Steinberg::int32 maxSamplesPerBlock,
                  Steinberg::int32 symbolicSampleSize);
    void unprepare();

    Steinberg::int32 getMaxSamplesPerBlock() const { return maxSamples; }

    // Audio thread, once per block before the buses are bound: clears the
    // silence that unfed inputs read, in case a plug-in wrote into it.
    void resetSilence (Steinberg::int32 numSamplesInBlock);

    // Audio thread: points the first min(count, bus channels) channels of the
    // bus at the given channels, and the rest at the memory owned here.
    void bindChannels (Steinberg::Vst::BusDirection direction, Steinberg::int32 bus,
                       float* const* channels, Steinberg::int32 count);

private:
    void createBuses (Steinberg::Vst::IComponent& component, Steinberg::Vst::BusDirection direction);

    Steinberg::int32 maxSamples = 0;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses, outputBuses;
    std::vector<std::vector<float*>> inputPointers, outputPointers;
    std::vector<float> silence, scratch;

    HostProcessData (const HostProcessData&) = delete;
    HostProcessData& operator= (const HostProcessData&) = delete;
};
} // namespace BrimzaPlugTorvix
