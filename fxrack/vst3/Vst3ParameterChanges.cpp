#include "fxrack/vst3/Vst3ParameterChanges.h"

#include "fxrack/vst3/Vst3RefCounting.h"

#include <algorithm>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

ParameterValueQueue::ParameterValueQueue (int32 maxPoints) : points ((size_t) std::max (maxPoints, 1)) {}

tresult PLUGIN_API ParameterValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= numPoints)
        return kResultFalse;
    sampleOffset = points[(size_t) index].sampleOffset;
    value = points[(size_t) index].value;
    return kResultTrue;
}

tresult PLUGIN_API ParameterValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    int32 destination = numPoints;
    for (int32 i = 0; i < numPoints; ++i)
    {
        auto& point = points[(size_t) i];
        if (point.sampleOffset == sampleOffset)
        {
            point.value = value;
            index = i;
            return kResultTrue;
        }
        if (point.sampleOffset > sampleOffset)
        {
            destination = i;
            break;
        }
    }

    if (numPoints >= (int32) points.size())
        return kResultFalse;

    std::move_backward (points.begin() + destination, points.begin() + numPoints, points.begin() + numPoints + 1);
    points[(size_t) destination] = { sampleOffset, value };
    ++numPoints;
    index = destination;
    return kResultTrue;
}

tresult PLUGIN_API ParameterValueQueue::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IParamValueQueue> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}

ParameterChanges::ParameterChanges (int32 maxParameters, int32 points) : pointsPerQueue (std::max (points, 1))
{
    setMaxParameters (maxParameters);
}

void ParameterChanges::setMaxParameters (int32 maxParameters)
{
    queues.clear();
    usedQueues = 0;

    for (int32 i = 0; i < maxParameters; ++i)
        queues.push_back (std::make_unique<ParameterValueQueue> (pointsPerQueue));
}

void ParameterChanges::clearQueue()
{
    for (int32 i = 0; i < usedQueues; ++i)
        queues[(size_t) i]->clear();
    usedQueues = 0;
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= usedQueues)
        return nullptr;
    return queues[(size_t) index].get();
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (int32 i = 0; i < usedQueues; ++i)
    {
        if (queues[(size_t) i]->getParameterId() == id)
        {
            index = i;
            return queues[(size_t) i].get();
        }
    }

    if (usedQueues >= (int32) queues.size())
        return nullptr;

    auto* queue = queues[(size_t) usedQueues].get();
    queue->clear();
    queue->setParamID (id);
    index = usedQueues++;
    return queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IParameterChanges> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}

ParameterChangeTransfer::ParameterChangeTransfer (int32 maxChanges)
{
    setMaxParameters (maxChanges);
}

void ParameterChangeTransfer::setMaxParameters (int32 maxChanges)
{
    changes.assign ((size_t) std::max (maxChanges, 0) + 1, Change {});
    readIndex.store (0);
    writeIndex.store (0);
}

bool ParameterChangeTransfer::addChange (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    const auto write = writeIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) % changes.size();
    if (next == readIndex.load (std::memory_order_acquire))
        return false;

    changes[write] = { id, value, sampleOffset };
    writeIndex.store (next, std::memory_order_release);
    return true;
}

bool ParameterChangeTransfer::getNextChange (Vst::ParamID& id, Vst::ParamValue& value, int32& sampleOffset)
{
    const auto read = readIndex.load (std::memory_order_relaxed);
    if (read == writeIndex.load (std::memory_order_acquire))
        return false;

    const auto& change = changes[read];
    id = change.id;
    value = change.value;
    sampleOffset = change.sampleOffset;
    readIndex.store ((read + 1) % changes.size(), std::memory_order_release);
    return true;
}

void ParameterChangeTransfer::transferChangesTo (ParameterChanges& destination)
{
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;
    int32 sampleOffset = 0;

    while (getNextChange (id, value, sampleOffset))
    {
        int32 index = 0;
        if (auto* queue = destination.addParameterData (id, index))
            queue->addPoint (sampleOffset, value, index);
    }
}
} // namespace BrimzaPlugTorvix
