#pragma once

#include "fxrack/vst3/Vst3PluginFactory.h"

#include <memory>
#include <string>

namespace BrimzaPlugTorvix
{
// One loaded VST3 bundle (<name>.vst3/Contents/<machine>-linux/<name>.so),
// shared by every node of the bundle: while a module of a bundle exists,
// asking for the bundle again gives that module.
//
// The dynamic loader keeps one copy of a library per process, so this module
// shares it with any other code of the process that opened it: above all the
// framework's VST3 hosting (the inventory scan and the loader's fallback),
// which enters every library it examines or hosts and keeps it until the
// framework shuts down. Many plug-ins do not count ModuleEntry and
// ModuleExit: the first exit tears the library down for every user at once.
// So the module never exits a library anyone else may be using:
// - A library that is already loaded in the process when the module opens it
//   was entered by whoever loaded it. The module neither enters nor exits it,
//   and drops only its own reference to the library when its last owner goes.
// - A library the module loads first is entered here and then stays loaded
//   and entered for the life of the process. The framework may open it at any
//   time (a rescan examines every installed bundle) and then shares this
//   copy, and nothing tells the module whether it has; a plug-in that is never
//   exited loses nothing when the process ends. Asking for the bundle again
//   later gives the same module, without a second entry.
// Only a load that fails right after the entry exits the library again: no
// one else can have opened it in between.
class Module
{
public:
    using Ptr = std::shared_ptr<Module>;

    // The loaded module, or empty with errorDescription saying why.
    static Ptr create (const std::string& bundlePath, std::string& errorDescription);

    ~Module();

    const PluginFactory& getFactory() const { return factory; }
    // The bundle folder as given, and the shared library inside it.
    const std::string& getPath() const { return bundlePath; }
    const std::string& getLibraryPath() const { return libraryPath; }
    // The bundle's name without ".vst3".
    const std::string& getName() const { return name; }

    // The shared library of a bundle folder, or an empty text when the folder
    // is not laid out as a bundle for this machine.
    static std::string libraryPathOfBundle (const std::string& bundlePath);

private:
    Module() = default;
    bool load (std::string& errorDescription);

    std::string bundlePath, libraryPath, name;
    void* handle = nullptr;
    bool entered = false; // ModuleEntry was called here: kept for the process
    PluginFactory factory;

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;
};
} // namespace BrimzaPlugTorvix
