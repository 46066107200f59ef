#include "fxrack/vst3/Vst3ProcessData.h"

#include <algorithm>
#include <cstring>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

HostProcessData::~HostProcessData()
{
    unprepare();
}

bool HostProcessData::prepare (Vst::IComponent& component, int32 maxSamplesPerBlock, int32 sampleSize)
{
    unprepare();
    if (sampleSize != Vst::kSample32)
        return false;

    maxSamples = std::max<int32> (maxSamplesPerBlock, 1);
    silence.assign ((size_t) maxSamples, 0.0f);
    scratch.assign ((size_t) maxSamples, 0.0f);
    symbolicSampleSize = sampleSize;

    createBuses (component, Vst::kInput);
    createBuses (component, Vst::kOutput);

    numInputs = (int32) inputBuses.size();
    numOutputs = (int32) outputBuses.size();
    inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    return true;
}

void HostProcessData::createBuses (Vst::IComponent& component, Vst::BusDirection direction)
{
    auto& buses = direction == Vst::kInput ? inputBuses : outputBuses;
    auto& pointers = direction == Vst::kInput ? inputPointers : outputPointers;
    auto* unfed = direction == Vst::kInput ? silence.data() : scratch.data();

    const auto count = std::max<int32> (component.getBusCount (Vst::kAudio, direction), 0);
    buses.assign ((size_t) count, Vst::AudioBusBuffers());
    pointers.assign ((size_t) count, {});

    for (int32 i = 0; i < count; ++i)
    {
        Vst::BusInfo info {};
        const auto channels = component.getBusInfo (Vst::kAudio, direction, i, info) == kResultTrue
                                ? std::max<int32> (info.channelCount, 0)
                                : 0;

        // Even a bus without channels gets an array, so no pointer is null.
        pointers[(size_t) i].assign ((size_t) std::max<int32> (channels, 1), unfed);
        buses[(size_t) i].numChannels = channels;
        buses[(size_t) i].silenceFlags = 0;
        buses[(size_t) i].channelBuffers32 = pointers[(size_t) i].data();
    }
}

void HostProcessData::unprepare()
{
    inputBuses.clear();
    outputBuses.clear();
    inputPointers.clear();
    outputPointers.clear();
    silence.clear();
    scratch.clear();
    maxSamples = 0;
    numInputs = numOutputs = 0;
    inputs = outputs = nullptr;
}

void HostProcessData::resetSilence (int32 numSamplesInBlock)
{
    const auto count = std::clamp<int32> (numSamplesInBlock, 0, maxSamples);
    if (count > 0)
        std::memset (silence.data(), 0, sizeof (float) * (size_t) count);
}

void HostProcessData::bindChannels (Vst::BusDirection direction, int32 bus, float* const* channels, int32 count)
{
    const bool isInput = direction == Vst::kInput;
    auto& buses = isInput ? inputBuses : outputBuses;
    if (bus < 0 || bus >= (int32) buses.size())
        return;

    auto& busBuffers = buses[(size_t) bus];
    auto* unfed = isInput ? silence.data() : scratch.data();
    const auto bound = channels != nullptr ? std::clamp<int32> (count, 0, busBuffers.numChannels) : 0;

    for (int32 c = 0; c < busBuffers.numChannels; ++c)
        busBuffers.channelBuffers32[c] = c < bound && channels[c] != nullptr ? channels[c] : unfed;
}
} // namespace BrimzaPlugTorvix
