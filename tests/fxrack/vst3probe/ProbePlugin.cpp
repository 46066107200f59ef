// A small VST3 bundle for the host's tests. It holds several effect classes
// that cover what the installed plug-ins do not: a class chosen by name among
// several, one without an output bus, one whose processing cannot start, and
// auxiliary buses the host does not feed. It shares one separate controller
// with a mix of automatable and fixed parameters, and records every call of
// interest in a log that the tests read.
#include "ProbeEditorView.h"
#include "ProbeLog.h"

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <pthread.h>

#include <atomic>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
#if ! BRIMZA_PROBE_CONTROLLER_ONLY
brimza::probe::Log& probeLog = brimza::probe::sharedLog();
#else
// The controller-only bundle keeps its calls to itself, so that the tests'
// log holds only those of the full probe.
brimza::probe::Log ownLog {};
brimza::probe::Log& probeLog = ownLog;
#endif

void record (brimza::probe::Event event)
{
    if (probeLog.numEvents < (int) (sizeof (probeLog.events) / sizeof (probeLog.events[0])))
        probeLog.events[probeLog.numEvents++] = event;
}

void copyAscii (char8* dest, const char* text, size_t size)
{
    std::strncpy (dest, text, size - 1);
    dest[size - 1] = 0;
}

void copyUtf16 (TChar* dest, const char* text, size_t size)
{
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < size; ++i)
        dest[i] = (TChar) text[i];
    dest[i] = 0;
}

enum class Variant { stereo, mono, noOutput, failingProcessing };

struct ClassEntry
{
    TUID id;
    const char* name;
    const char* category;
    Variant variant;
};

const ClassEntry controllerClass { INLINE_UID (0x42524D5A, 0x50524F42, 0x43545231, 0x00000001), "Probe Controller",
                                   kVstComponentControllerClass, Variant::stereo };

#if ! BRIMZA_PROBE_CONTROLLER_ONLY
const ClassEntry effectClasses[] = {
    { INLINE_UID (0x42524D5A, 0x50524F42, 0x46583031, 0x00000001), "Probe Stereo", kVstAudioEffectClass, Variant::stereo },
    { INLINE_UID (0x42524D5A, 0x50524F42, 0x46583032, 0x00000002), "Probe Mono", kVstAudioEffectClass, Variant::mono },
    { INLINE_UID (0x42524D5A, 0x50524F42, 0x46583033, 0x00000003), "Probe No Output", kVstAudioEffectClass, Variant::noOutput },
    { INLINE_UID (0x42524D5A, 0x50524F42, 0x46583034, 0x00000004), "Probe Failing Processing", kVstAudioEffectClass,
      Variant::failingProcessing },
};
#else
const ClassEntry* const effectClasses = nullptr;
#endif

constexpr int numEffectClasses =
#if ! BRIMZA_PROBE_CONTROLLER_ONLY
    (int) (sizeof (effectClasses) / sizeof (effectClasses[0]));
#else
    0;
#endif

template <typename Interface, typename Self>
bool offer (const TUID iid, Self* self, void** obj)
{
    if (! FUnknownPrivate::iidEqual (iid, Interface::iid))
        return false;
    self->addRef();
    *obj = static_cast<Interface*> (self);
    return true;
}

class Counted
{
public:
    virtual ~Counted() = default;

protected:
    uint32 retain() { return ++references; }
    uint32 drop()
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<uint32> references { 1 };
};

//==============================================================================
class ProbeComponent final : public IComponent, public IAudioProcessor, public IConnectionPoint, public Counted
{
public:
    explicit ProbeComponent (Variant v) : variant (v)
    {
        ++probeLog.componentsAlive;
        const auto main = variant == Variant::mono ? SpeakerArr::kMono : SpeakerArr::kStereo;
        inputArrangements[0] = outputArrangements[0] = main;
        inputArrangements[1] = outputArrangements[1] = SpeakerArr::kMono;
        busActive[0][0] = busActive[1][0] = true;
    }

    ~ProbeComponent() override { --probeLog.componentsAlive; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (iid, IComponent::iid))
        {
            addRef();
            *obj = static_cast<IComponent*> (this);
            return kResultOk;
        }
        if (offer<IAudioProcessor> (iid, this, obj) || offer<IConnectionPoint> (iid, this, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return retain(); }
    uint32 PLUGIN_API release() override { return drop(); }

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override
    {
        record (brimza::probe::componentInitialize);
        hostContext = context;
        if (FUnknownPtr<Linux::IRunLoop> (context) != nullptr)
            probeLog.runLoopFromContext = 1;
        return kResultOk;
    }

    tresult PLUGIN_API terminate() override
    {
        record (brimza::probe::componentTerminate);
        hostContext = nullptr;
        return kResultOk;
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID classId) override
    {
        std::memcpy (classId, controllerClass.id, sizeof (TUID));
        return kResultTrue;
    }

    tresult PLUGIN_API setIoMode (IoMode) override { return kNotImplemented; }

    int32 PLUGIN_API getBusCount (MediaType type, BusDirection dir) override
    {
        if (type != kAudio)
            return 0;
        if (variant == Variant::noOutput)
            return dir == kInput ? 1 : 0;
        if (variant == Variant::mono)
            return 1;
        return 2; // main and auxiliary
    }

    tresult PLUGIN_API getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index < 0 || index >= getBusCount (type, dir))
            return kInvalidArgument;

        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = SpeakerArr::getChannelCount (dir == kInput ? inputArrangements[index] : outputArrangements[index]);
        copyUtf16 (bus.name, index == 0 ? "Main" : "Aux", 128);
        bus.busType = index == 0 ? kMain : kAux;
        bus.flags = index == 0 ? BusInfo::kDefaultActive : 0;
        return kResultTrue;
    }

    tresult PLUGIN_API getRoutingInfo (RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }

    tresult PLUGIN_API activateBus (MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        if (type != kAudio || index < 0 || index >= getBusCount (type, dir))
            return kInvalidArgument;
        busActive[dir == kInput ? 0 : 1][index] = state != 0;
        probeLog.activeMainInputs = busActive[0][0] ? 1 : 0;
        probeLog.activeAuxBuses = (busActive[0][1] ? 1 : 0) + (busActive[1][1] ? 1 : 0);
        return kResultTrue;
    }

    tresult PLUGIN_API setActive (TBool state) override
    {
        record (state ? brimza::probe::setActiveOn : brimza::probe::setActiveOff);
        return kResultOk;
    }

    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }

    tresult PLUGIN_API getState (IBStream* state) override
    {
        if (state == nullptr)
            return kInvalidArgument;
        int32 marker = brimza::probe::componentStateMarker;
        return state->write (&marker, sizeof (marker), nullptr);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        if (numIns != getBusCount (kAudio, kInput) || numOuts != getBusCount (kAudio, kOutput))
            return kResultFalse;

        const auto main = inputs[0];
        if (variant == Variant::mono && main != SpeakerArr::kMono)
            return kResultFalse;
        if (main != SpeakerArr::kMono && main != SpeakerArr::kStereo)
            return kResultFalse;
        if (numOuts > 0 && outputs[0] != main)
            return kResultFalse;
        if ((numIns > 1 && inputs[1] != SpeakerArr::kMono) || (numOuts > 1 && outputs[1] != SpeakerArr::kMono))
            return kResultFalse;

        for (int32 i = 0; i < numIns; ++i)
            inputArrangements[i] = inputs[i];
        for (int32 i = 0; i < numOuts; ++i)
            outputArrangements[i] = outputs[i];
        return kResultTrue;
    }

    tresult PLUGIN_API getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        if (index < 0 || index >= getBusCount (kAudio, dir))
            return kInvalidArgument;
        arr = dir == kInput ? inputArrangements[index] : outputArrangements[index];
        return kResultTrue;
    }

    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return size == kSample32 ? kResultTrue : kResultFalse; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }

    tresult PLUGIN_API setupProcessing (ProcessSetup& setup) override
    {
        record (brimza::probe::setupProcessing);
        maxSamples = setup.maxSamplesPerBlock;
        return kResultOk;
    }

    tresult PLUGIN_API setProcessing (TBool state) override
    {
        record (state ? brimza::probe::setProcessingOn : brimza::probe::setProcessingOff);
        return state && variant == Variant::failingProcessing ? kResultFalse : kResultOk;
    }

    tresult PLUGIN_API process (ProcessData& data) override
    {
        ++probeLog.processCalls;
        probeLog.lastBlockSize = data.numSamples;
        if (data.numSamples > maxSamples)
            probeLog.oversizedBlock = 1;

        if (auto* changes = data.inputParameterChanges)
        {
            for (int32 q = 0; q < changes->getParameterCount(); ++q)
            {
                auto* queue = changes->getParameterData (q);
                if (queue == nullptr)
                    continue;
                for (int32 p = 0; p < queue->getPointCount(); ++p)
                {
                    int32 offset = 0;
                    ParamValue value = 0.0;
                    if (queue->getPoint (p, offset, value) == kResultTrue
                        && probeLog.numChanges < (int) (sizeof (probeLog.changes) / sizeof (probeLog.changes[0])))
                        probeLog.changes[probeLog.numChanges++] = { queue->getParameterId(), offset, value };
                }
            }
        }

        // Touch every sample of every channel the host handed over, fed or not.
        for (int32 b = 0; b < data.numInputs; ++b)
        {
            const auto& bus = data.inputs[b];
            for (int32 c = 0; c < bus.numChannels; ++c)
            {
                const float* samples = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
                if (samples == nullptr)
                {
                    probeLog.nullChannelSeen = 1;
                    continue;
                }
                for (int32 i = 0; i < data.numSamples; ++i)
                    if (b > 0 && samples[i] != 0.0f)
                        probeLog.unsilentAuxInput = 1;
            }
        }

        for (int32 b = 0; b < data.numOutputs; ++b)
        {
            const auto& bus = data.outputs[b];
            for (int32 c = 0; c < bus.numChannels; ++c)
            {
                float* out = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
                if (out == nullptr)
                {
                    probeLog.nullChannelSeen = 1;
                    continue;
                }

                const float* in = nullptr;
                if (b == 0 && data.numInputs > 0 && c < data.inputs[0].numChannels && data.inputs[0].channelBuffers32 != nullptr)
                    in = data.inputs[0].channelBuffers32[c];

                for (int32 i = 0; i < data.numSamples; ++i)
                    out[i] = in != nullptr ? in[i] * brimza::probe::gain : 1.0f;

                // The auxiliary input is read after the outputs were written:
                // writing an unfed output must not leak into it.
                if (b > 0 && data.numInputs > 1)
                    for (int32 k = 0; k < data.inputs[1].numChannels; ++k)
                        if (const float* aux = data.inputs[1].channelBuffers32[k])
                            for (int32 i = 0; i < data.numSamples; ++i)
                                if (aux[i] != 0.0f)
                                    probeLog.unsilentAuxInput = 1;
            }
        }

        return kResultOk;
    }

    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IConnectionPoint
    tresult PLUGIN_API connect (IConnectionPoint* other) override
    {
        record (brimza::probe::componentConnect);
        peer = other;

        // Greets the controller through a message made by the host.
        FUnknownPtr<IHostApplication> host (hostContext);
        if (host != nullptr && peer != nullptr)
        {
            IMessage* message = nullptr;
            TUID messageIid;
            std::memcpy (messageIid, IMessage::iid.toTUID(), sizeof (TUID));
            if (host->createInstance (messageIid, messageIid, reinterpret_cast<void**> (&message)) == kResultTrue && message != nullptr)
            {
                message->setMessageID ("ProbeHello");
                if (auto* attributes = message->getAttributes())
                    attributes->setInt ("value", brimza::probe::helloMarker);
                peer->notify (message);
                message->release();
            }
        }
        return kResultTrue;
    }

    tresult PLUGIN_API disconnect (IConnectionPoint*) override
    {
        record (brimza::probe::componentDisconnect);
        peer = nullptr;
        return kResultTrue;
    }

    tresult PLUGIN_API notify (IMessage*) override { return kResultOk; }

private:
    Variant variant;
    IPtr<FUnknown> hostContext;
    IPtr<IConnectionPoint> peer;
    SpeakerArrangement inputArrangements[2] {}, outputArrangements[2] {};
    bool busActive[2][2] {};
    int32 maxSamples = 0;
};

//==============================================================================
struct ProbeParameter
{
    ParamID id;
    const char* title;
    int32 flags;
};

// The first two cannot be automated: the host's three performance values
// must skip them and land on X, Y and Z.
const ProbeParameter probeParameters[] = {
    { 100, "Locked", 0 },
    { 101, "Meter", ParameterInfo::kIsReadOnly },
    { 200, "X", ParameterInfo::kCanAutomate },
    { 201, "Y", ParameterInfo::kCanAutomate },
    { 202, "Z", ParameterInfo::kCanAutomate },
    { 203, "W", ParameterInfo::kCanAutomate },
};
constexpr int32 numProbeParameters = (int32) (sizeof (probeParameters) / sizeof (probeParameters[0]));

class ProbeController final : public IEditController, public IConnectionPoint, public Counted
{
public:
    ProbeController() { ++probeLog.controllersAlive; }
    ~ProbeController() override { --probeLog.controllersAlive; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (iid, IEditController::iid))
        {
            addRef();
            *obj = static_cast<IEditController*> (this);
            return kResultOk;
        }
        if (offer<IConnectionPoint> (iid, this, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return retain(); }
    uint32 PLUGIN_API release() override { return drop(); }

    tresult PLUGIN_API initialize (FUnknown*) override
    {
        record (brimza::probe::controllerInitialize);
        return kResultOk;
    }

    tresult PLUGIN_API terminate() override
    {
        record (brimza::probe::controllerTerminate);
        probeLog.controllerTerminateThread = (std::uint64_t) pthread_self();
        return kResultOk;
    }

    tresult PLUGIN_API setComponentState (IBStream* state) override
    {
        record (brimza::probe::controllerSetComponentState);
        int32 marker = 0, read = 0;
        if (state != nullptr && state->read (&marker, sizeof (marker), &read) == kResultTrue && read == sizeof (marker))
            probeLog.componentStateValue = marker;
        return kResultOk;
    }

    tresult PLUGIN_API setState (IBStream*) override { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) override { return kResultOk; }
    int32 PLUGIN_API getParameterCount() override { return numProbeParameters; }

    tresult PLUGIN_API getParameterInfo (int32 index, ParameterInfo& info) override
    {
        if (index < 0 || index >= numProbeParameters)
            return kInvalidArgument;
        const auto& p = probeParameters[index];
        info.id = p.id;
        copyUtf16 (info.title, p.title, 128);
        copyUtf16 (info.shortTitle, p.title, 128);
        copyUtf16 (info.units, "", 128);
        info.stepCount = 0;
        info.defaultNormalizedValue = 0.0;
        info.unitId = 0; // the root unit
        info.flags = p.flags;
        return kResultOk;
    }

    tresult PLUGIN_API getParamStringByValue (ParamID, ParamValue, String128 string) override
    {
        copyUtf16 (string, "", 128);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString (ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API plainParamToNormalized (ParamID, ParamValue value) override { return value; }
    ParamValue PLUGIN_API getParamNormalized (ParamID) override { return 0.0; }
    tresult PLUGIN_API setParamNormalized (ParamID, ParamValue) override { return kResultOk; }

    tresult PLUGIN_API setComponentHandler (IComponentHandler* handler) override
    {
        record (handler != nullptr ? brimza::probe::controllerSetHandler : brimza::probe::controllerClearedHandler);
        return kResultOk;
    }

    IPlugView* PLUGIN_API createView (FIDString name) override
    {
        if (name == nullptr || std::strcmp (name, ViewType::kEditor) != 0)
            return nullptr;
        return brimza::probe::createEditorView (probeLog, record);
    }

    tresult PLUGIN_API connect (IConnectionPoint*) override
    {
        record (brimza::probe::controllerConnect);
        return kResultTrue;
    }

    tresult PLUGIN_API disconnect (IConnectionPoint*) override
    {
        record (brimza::probe::controllerDisconnect);
        return kResultTrue;
    }

    tresult PLUGIN_API notify (IMessage* message) override
    {
        if (message == nullptr || message->getMessageID() == nullptr || std::strcmp (message->getMessageID(), "ProbeHello") != 0)
            return kResultFalse;
        record (brimza::probe::controllerReceivedHello);
        int64 value = 0;
        if (auto* attributes = message->getAttributes())
            if (attributes->getInt ("value", value) == kResultTrue)
                probeLog.helloValue = value;
        return kResultOk;
    }
};

//==============================================================================
class ProbeFactory final : public IPluginFactory2
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
        {
            *obj = static_cast<IPluginFactory2*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // One factory for the life of the library: nothing to count.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo();
        copyAscii (info->vendor, "Brimza Test", PFactoryInfo::kNameSize);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1 + numEffectClasses; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        const auto* entry = entryAt (index);
        if (entry == nullptr || info == nullptr)
            return kInvalidArgument;
        std::memcpy (info->cid, entry->id, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyAscii (info->category, entry->category, PClassInfo::kCategorySize);
        copyAscii (info->name, entry->name, PClassInfo::kNameSize);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        const auto* entry = entryAt (index);
        if (entry == nullptr || info == nullptr)
            return kInvalidArgument;
        *info = PClassInfo2();
        std::memcpy (info->cid, entry->id, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        copyAscii (info->category, entry->category, PClassInfo::kCategorySize);
        copyAscii (info->name, entry->name, PClassInfo::kNameSize);
        copyAscii (info->subCategories, entry == &controllerClass ? "" : "Fx", PClassInfo2::kSubCategoriesSize);
        copyAscii (info->vendor, "Brimza Test", PClassInfo2::kVendorSize);
        copyAscii (info->version, "1.0.0", PClassInfo2::kVersionSize);
        copyAscii (info->sdkVersion, kVstVersionString, PClassInfo2::kVersionSize);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;

        FUnknown* created = nullptr;
        if (FUnknownPrivate::iidEqual (cid, controllerClass.id))
            created = static_cast<IEditController*> (new ProbeController());
        for (int i = 0; i < numEffectClasses && created == nullptr; ++i)
            if (FUnknownPrivate::iidEqual (cid, effectClasses[i].id))
                created = static_cast<IComponent*> (new ProbeComponent (effectClasses[i].variant));

        if (created == nullptr)
            return kInvalidArgument;

        TUID wanted;
        std::memcpy (wanted, iid, sizeof (TUID));
        const auto result = created->queryInterface (wanted, obj);
        created->release();
        return result == kResultOk ? kResultOk : kNoInterface;
    }

private:
    static const ClassEntry* entryAt (int32 index)
    {
        if (index == 0)
            return &controllerClass;
        if (index >= 1 && index <= numEffectClasses)
            return &effectClasses[index - 1];
        return nullptr;
    }
};

ProbeFactory probeFactory;
} // namespace

extern "C"
{
__attribute__ ((visibility ("default"))) bool ModuleEntry (void*)
{
    record (brimza::probe::moduleEntry);
    return true;
}

__attribute__ ((visibility ("default"))) bool ModuleExit()
{
    record (brimza::probe::moduleExit);
    return true;
}

__attribute__ ((visibility ("default"))) IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return &probeFactory;
}
}
