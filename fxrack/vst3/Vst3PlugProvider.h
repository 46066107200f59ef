#pragma once

#include "fxrack/vst3/Vst3ConnectionProxy.h"
#include "fxrack/vst3/Vst3PluginFactory.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace BrimzaPlugTorvix
{
// Owns the two halves of one plug-in class: creates and initialises its
// component and its edit controller (the component itself when it is both,
// else the class the component names), connects them through connection
// proxies and gives the controller the component's state. Destruction
// disconnects and terminates both. Message thread only.
class PlugProvider
{
public:
    PlugProvider (const PluginFactory& factory, ClassInfo classInfo);
    ~PlugProvider();

    // Creates, initialises and connects both halves with the host context.
    // False when the component cannot be created or initialised, or when its
    // separate controller fails to initialise; a controller that cannot be
    // created at all leaves the plug-in without one.
    bool setupPlugin (Steinberg::FUnknown* hostContext);

    Steinberg::IPtr<Steinberg::Vst::IComponent> getComponent() const { return component; }
    Steinberg::IPtr<Steinberg::Vst::IEditController> getController() const { return controller; }
    const ClassInfo& getClassInfo() const { return classInfo; }

private:
    bool connectComponents();
    void disconnectComponents();
    void synchronizeStates();
    void terminatePlugin();

    PluginFactory factory;
    ClassInfo classInfo;

    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    bool componentInitialised = false, controllerInitialised = false, controllerIsComponent = false;

    Steinberg::IPtr<ConnectionProxy> componentConnection, controllerConnection;

    PlugProvider (const PlugProvider&) = delete;
    PlugProvider& operator= (const PlugProvider&) = delete;
};
} // namespace BrimzaPlugTorvix
