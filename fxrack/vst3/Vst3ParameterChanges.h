#pragma once

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <memory>
#include <vector>

namespace BrimzaPlugTorvix
{
// The points of one parameter within a block, sorted by sample offset; a point
// at an offset already present replaces its value. Its room is fixed when it
// is created: a full queue refuses further points instead of growing, so the
// audio thread never allocates. Owned by its ParameterChanges (no counting).
class ParameterValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParameterValueQueue (Steinberg::int32 maxPoints);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    void setParamID (Steinberg::Vst::ParamID id) { parameterId = id; }
    void clear() { numPoints = 0; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Point
    {
        Steinberg::int32 sampleOffset = 0;
        Steinberg::Vst::ParamValue value = 0.0;
    };

    Steinberg::Vst::ParamID parameterId = 0;
    std::vector<Point> points;
    Steinberg::int32 numPoints = 0;
};

// The parameter changes of one block: one queue per changed parameter. Every
// queue and every point is allocated when the maximum is set, never while a
// block is filled; beyond the maximum, new parameters are refused.
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr Steinberg::int32 defaultPointsPerQueue = 16;

    explicit ParameterChanges (Steinberg::int32 maxParameters = 0,
                               Steinberg::int32 pointsPerQueue = defaultPointsPerQueue);

    // Message thread: (re)allocates room for this many parameters.
    void setMaxParameters (Steinberg::int32 maxParameters);
    Steinberg::int32 getMaxParameters() const { return (Steinberg::int32) queues.size(); }

    // Forgets every queue of the block (keeps their room).
    void clearQueue();

    Steinberg::int32 PLUGIN_API getParameterCount() override { return usedQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<std::unique_ptr<ParameterValueQueue>> queues;
    Steinberg::int32 usedQueues = 0;
    Steinberg::int32 pointsPerQueue;

    ParameterChanges (const ParameterChanges&) = delete;
    ParameterChanges& operator= (const ParameterChanges&) = delete;
};

// Hands parameter changes from one writer thread to one reader thread without
// locks: a ring of changes with atomic read and write positions. When the ring
// is full the newest change is dropped.
class ParameterChangeTransfer
{
public:
    explicit ParameterChangeTransfer (Steinberg::int32 maxChanges = 0);

    // Not while either side is in use: (re)allocates room for this many
    // pending changes and forgets every pending one.
    void setMaxParameters (Steinberg::int32 maxChanges);

    // Writer: false when the ring is full and the change was dropped.
    bool addChange (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value, Steinberg::int32 sampleOffset);

    // Reader: takes the oldest pending change.
    bool getNextChange (Steinberg::Vst::ParamID& id, Steinberg::Vst::ParamValue& value, Steinberg::int32& sampleOffset);

    // Reader: moves every pending change into the block's changes.
    void transferChangesTo (ParameterChanges& destination);

private:
    struct Change
    {
        Steinberg::Vst::ParamID id = 0;
        Steinberg::Vst::ParamValue value = 0.0;
        Steinberg::int32 sampleOffset = 0;
    };

    std::vector<Change> changes; // one slot more than the changes it can hold
    std::atomic<size_t> readIndex { 0 }, writeIndex { 0 };
};
} // namespace BrimzaPlugTorvix
