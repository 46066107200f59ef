#pragma once

#include "fxrack/vst3/Vst3RefCounting.h"
#include "platform/PluginRunLoop.h"

#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstpluginterfacesupport.h>

#include <vector>

namespace BrimzaPlugTorvix
{
// Tells a plug-in which of its optional interfaces the host makes use of.
class PlugInterfaceSupport final : public Steinberg::Vst::IPlugInterfaceSupport, public RefCounted
{
public:
    // Starts with the interfaces every host of ours supports: IComponent,
    // IAudioProcessor, IEditController, IConnectionPoint, IUnitInfo, IUnitData,
    // IProgramListData, IMidiMapping and IEditController2.
    PlugInterfaceSupport();

    Steinberg::tresult PLUGIN_API isPlugInterfaceSupported (const Steinberg::TUID iid) override;

    void addPlugInterfaceSupported (const Steinberg::TUID iid);
    bool removePlugInterfaceSupported (const Steinberg::TUID iid);

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

private:
    std::vector<Steinberg::FUID> supported;
};

// The host context handed to plug-ins when they are initialised: the host's
// name, message and attribute-list creation, and the interface-support list.
// On Linux it also answers for the run loop that plug-in editors need.
class HostApplication final : public Steinberg::Vst::IHostApplication, public RefCounted
{
public:
    HostApplication();
    ~HostApplication() override;

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    PlugInterfaceSupport* getPlugInterfaceSupport() const { return interfaceSupport.get(); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

private:
    Steinberg::IPtr<PlugInterfaceSupport> interfaceSupport;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<brimza::platform::PluginRunLoop> runLoop;
#endif
};

// The process-wide plug-in context: the host context that plug-in providers
// give to the plug-ins they set up. Message thread only.
class PluginContextFactory
{
public:
    static PluginContextFactory& instance();

    void setPluginContext (Steinberg::FUnknown* context) { pluginContext = context; }
    Steinberg::FUnknown* getPluginContext() const { return pluginContext.get(); }

private:
    PluginContextFactory() = default;

    // Held, so that the context stays valid until it is replaced even when the
    // node that created it is gone.
    Steinberg::IPtr<Steinberg::FUnknown> pluginContext;
};
} // namespace BrimzaPlugTorvix
