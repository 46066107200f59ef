#include "fxrack/vst3/Vst3PlugProvider.h"

#include "fxrack/vst3/Vst3MemoryStream.h"

#include <cstring>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

PlugProvider::PlugProvider (const PluginFactory& factoryToUse, ClassInfo info)
    : factory (factoryToUse), classInfo (std::move (info))
{
}

PlugProvider::~PlugProvider()
{
    terminatePlugin();
}

bool PlugProvider::setupPlugin (FUnknown* hostContext)
{
    terminatePlugin();

    component = factory.createInstance<Vst::IComponent> (classInfo.ID());
    if (component == nullptr)
        return false;

    if (component->initialize (hostContext) != kResultOk)
        return false;
    componentInitialised = true;

    if (FUnknownPtr<Vst::IEditController> single { component.get() })
    {
        controller = single;
        controllerIsComponent = true;
    }
    else
    {
        TUID controllerClass {};
        if (component->getControllerClassId (controllerClass) == kResultTrue)
        {
            ClassID id;
            std::memcpy (id.data(), controllerClass, id.size());
            controller = factory.createInstance<Vst::IEditController> (id);

            if (controller != nullptr)
            {
                if (controller->initialize (hostContext) != kResultOk)
                    return false;
                controllerInitialised = true;
            }
        }
    }

    if (controller != nullptr && ! controllerIsComponent)
    {
        connectComponents();
        synchronizeStates();
    }

    return true;
}

bool PlugProvider::connectComponents()
{
    FUnknownPtr<Vst::IConnectionPoint> componentPoint { component.get() };
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint { controller.get() };
    if (componentPoint == nullptr || controllerPoint == nullptr)
        return false;

    componentConnection = owned (new ConnectionProxy (componentPoint));
    controllerConnection = owned (new ConnectionProxy (controllerPoint));

    return componentConnection->connect (controllerPoint) == kResultTrue
        && controllerConnection->connect (componentPoint) == kResultTrue;
}

void PlugProvider::disconnectComponents()
{
    if (componentConnection != nullptr)
        componentConnection->disconnect();
    if (controllerConnection != nullptr)
        controllerConnection->disconnect();
    componentConnection = nullptr;
    controllerConnection = nullptr;
}

void PlugProvider::synchronizeStates()
{
    IPtr<MemoryStream> stream = owned (new MemoryStream());
    if (component->getState (stream) == kResultTrue)
    {
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
    }
}

void PlugProvider::terminatePlugin()
{
    disconnectComponents();

    if (controller != nullptr && controllerInitialised && ! controllerIsComponent)
        controller->terminate();
    if (component != nullptr && componentInitialised)
        component->terminate();

    controller = nullptr;
    component = nullptr;
    componentInitialised = controllerInitialised = controllerIsComponent = false;
}
} // namespace BrimzaPlugTorvix
