#include "fxrack/vst3/Vst3HostApplication.h"

#include "fxrack/vst3/Vst3HostMessage.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

PlugInterfaceSupport::PlugInterfaceSupport()
{
    for (const auto* iid : { &Vst::IComponent::iid, &Vst::IAudioProcessor::iid, &Vst::IEditController::iid,
                             &Vst::IConnectionPoint::iid, &Vst::IUnitInfo::iid, &Vst::IUnitData::iid,
                             &Vst::IProgramListData::iid, &Vst::IMidiMapping::iid, &Vst::IEditController2::iid })
        supported.push_back (*iid);
}

tresult PLUGIN_API PlugInterfaceSupport::isPlugInterfaceSupported (const TUID iid)
{
    if (iid == nullptr)
        return kInvalidArgument;
    const auto wanted = FUID::fromTUID (iid);
    return std::find (supported.begin(), supported.end(), wanted) != supported.end() ? kResultTrue : kResultFalse;
}

void PlugInterfaceSupport::addPlugInterfaceSupported (const TUID iid)
{
    const auto id = FUID::fromTUID (iid);
    if (std::find (supported.begin(), supported.end(), id) == supported.end())
        supported.push_back (id);
}

bool PlugInterfaceSupport::removePlugInterfaceSupported (const TUID iid)
{
    const auto it = std::find (supported.begin(), supported.end(), FUID::fromTUID (iid));
    if (it == supported.end())
        return false;
    supported.erase (it);
    return true;
}

tresult PLUGIN_API PlugInterfaceSupport::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IPlugInterfaceSupport> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}

HostApplication::HostApplication() : interfaceSupport (owned (new PlugInterfaceSupport())) {}

HostApplication::~HostApplication() = default;

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;

    static constexpr char hostName[] = "BrimzaPlugKORVANE";
    size_t i = 0;
    for (; hostName[i] != 0 && i < 127; ++i)
        name[i] = (Vst::TChar) hostName[i];
    name[i] = 0;
    return kResultTrue;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;

    using FUnknownPrivate::iidEqual;
    if (iidEqual (cid, Vst::IMessage::iid) && iidEqual (iid, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*> (new HostMessage());
        return kResultTrue;
    }

    if (iidEqual (cid, Vst::IAttributeList::iid) && iidEqual (iid, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*> (new HostAttributeList());
        return kResultTrue;
    }

    return kResultFalse;
}

tresult PLUGIN_API HostApplication::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IHostApplication> (iid, this, obj))
        return kResultOk;

    if (FUnknownPrivate::iidEqual (iid, Vst::IPlugInterfaceSupport::iid) && interfaceSupport != nullptr)
    {
        interfaceSupport->addRef();
        *obj = static_cast<Vst::IPlugInterfaceSupport*> (interfaceSupport.get());
        return kResultOk;
    }

#if JUCE_LINUX || JUCE_BSD
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (&runLoop.get());
        return kResultOk;
    }
#endif

    return noInterface (obj);
}

PluginContextFactory& PluginContextFactory::instance()
{
    static PluginContextFactory factory;
    return factory;
}
} // namespace BrimzaPlugTorvix
