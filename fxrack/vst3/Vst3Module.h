#pragma once

#include "fxrack/vst3/Vst3PluginFactory.h"

#include <memory>
#include <string>

namespace BrimzaPlugTorvix
{
// One loaded VST3 bundle (<name>.vst3/Contents/<machine>-linux/<name>.so).
// Loading calls the bundle's ModuleEntry before asking for its factory; the
// last owner's release drops the factory, calls ModuleExit and unloads it.
// A bundle is loaded once: every caller asking for the same bundle while it
// is loaded shares the same module.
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
    bool entered = false;
    PluginFactory factory;

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;
};
} // namespace BrimzaPlugTorvix
