#include "fxrack/HostedVST3NodeCreation.h"

#include <exception>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

const ClassInfo* chooseAudioEffectClass (const std::vector<ClassInfo>& classes, const std::string& wantedClassName)
{
    const auto wanted = canonicalVST3ClassName (wantedClassName);
    const ClassInfo* fallback = nullptr;

    for (const auto& info : classes)
    {
        if (info.category() != kVstAudioEffectClass)
            continue;
        if (fallback == nullptr)
            fallback = &info;
        if (wanted.empty())
            break;
        if (canonicalVST3ClassName (info.name()) == wanted)
            return &info;
    }

    return fallback;
}

namespace
{
HostedNodeCreation failure (std::string error)
{
    return { {}, error.empty() ? std::string ("child plug-in could not initialize") : std::move (error) };
}

HostedNodeCreation create (const std::string& bundlePath, const std::string& wantedClassName,
                           const Vst::ProcessSetup& setup, Vst::SpeakerArrangement mainArrangement)
{
    auto node = std::make_shared<HostedVST3Node>();

    std::string moduleError;
    node->module = Module::create (bundlePath, moduleError);
    if (node->module == nullptr)
        return failure (moduleError.empty() ? "VST3 module could not be opened" : moduleError);

    node->hostContext = owned (new HostApplication());
    PluginContextFactory::instance().setPluginContext (static_cast<Vst::IHostApplication*> (node->hostContext.get()));

    const auto& factory = node->module->getFactory();
    const auto classes = factory.classInfos();
    const auto* chosen = chooseAudioEffectClass (classes, wantedClassName);
    if (chosen == nullptr)
        return failure (wantedClassName.empty() ? "bundle contains no VST3 audio effect class"
                                                : "selected VST3 class is not available in this bundle (no audio-effect fallback)");

    node->name = chosen->name();

    node->provider = std::make_unique<PlugProvider> (factory, *chosen);
    if (! node->provider->setupPlugin (PluginContextFactory::instance().getPluginContext()))
    {
        node->provider.reset();
        return failure ("audio effect provider initialization failed");
    }

    node->component = node->provider->getComponent();
    node->processor = FUnknownPtr<Vst::IAudioProcessor> (node->component.get());
    node->controller = node->provider->getController();
    if (node->component == nullptr || node->processor == nullptr)
        return failure ("audio processor interface is unavailable");

    if (node->controller != nullptr)
    {
        node->componentHandler = std::make_unique<HostedComponentHandler> (node.get());
        node->controller->setComponentHandler (node->componentHandler.get());
    }

    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        const auto buses = node->component->getBusCount (Vst::kAudio, direction);
        for (int32 i = 0; i < buses; ++i)
            node->component->activateBus (Vst::kAudio, direction, i, i == 0);
    }

    if (! node->reconfigure (setup, mainArrangement))
        return failure ("track format or sample mode is unsupported");

    return { node, {} };
}
} // namespace

HostedNodeCreation createHostedVST3Node (const std::string& bundlePath, const std::string& wantedClassName,
                                         const Vst::ProcessSetup& setup, Vst::SpeakerArrangement mainArrangement)
{
    try
    {
        return create (bundlePath, wantedClassName, setup, mainArrangement);
    }
    catch (const std::exception& e)
    {
        return failure (e.what());
    }
    catch (...)
    {
        return failure ("child plug-in threw an unknown exception");
    }
}
} // namespace BrimzaPlugTorvix
