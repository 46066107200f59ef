#include "fxrack/vst3/Vst3Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <map>
#include <mutex>
#include <vector>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

namespace
{
using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();

bool isDirectory (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool isFile (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

std::string machineName()
{
    struct utsname names {};
    return ::uname (&names) == 0 ? std::string (names.machine) : std::string();
}

std::string withoutTrailingSlashes (std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string stemOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    auto fileName = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = fileName.find_last_of ('.');
    if (dot != std::string::npos && dot > 0)
        fileName.erase (dot);
    return fileName;
}

std::string realPath (const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : path;
}

// Modules by the real path of their shared library, so that every node of a
// bundle shares one module. Modules that entered their library are held here
// until the process ends. The table is never destroyed: tearing those modules
// down among the static destructors at exit would call into plug-in libraries
// whose own statics may already be gone. Bundles are loaded and released on
// the message thread, where the framework's hosting also opens them, so no
// other load of a library can come between the check of whether it is loaded
// and the module's own load; the lock only keeps the table whole.
struct Registry
{
    std::recursive_mutex lock;
    std::map<std::string, std::weak_ptr<Module>> modules;
    std::vector<Module::Ptr> keptForProcess;
};

Registry& registry()
{
    static auto* instance = new Registry();
    return *instance;
}
} // namespace

std::string Module::libraryPathOfBundle (const std::string& bundlePathToUse)
{
    const auto bundle = withoutTrailingSlashes (bundlePathToUse);
    if (! isDirectory (bundle))
        return {};

    const auto machine = machineName();
    if (machine.empty())
        return {};

    const auto library = bundle + "/Contents/" + machine + "-linux/" + stemOf (bundle) + ".so";
    return isFile (library) ? library : std::string();
}

Module::Ptr Module::create (const std::string& path, std::string& errorDescription)
{
    errorDescription.clear();

    const auto library = libraryPathOfBundle (path);
    if (library.empty())
    {
        errorDescription = path + " is not a module directory.";
        return {};
    }

    auto& reg = registry();
    const std::lock_guard<std::recursive_mutex> guard (reg.lock);

    const auto key = realPath (library);
    if (auto existing = reg.modules[key].lock())
        return existing;

    Ptr module (new Module());
    module->bundlePath = withoutTrailingSlashes (path);
    module->libraryPath = library;
    module->name = stemOf (module->bundlePath);

    if (! module->load (errorDescription))
        return {};

    reg.modules[key] = module;
    if (module->entered)
        reg.keptForProcess.push_back (module);
    return module;
}

bool Module::load (std::string& errorDescription)
{
    // Already loaded by someone else: share it as they entered it.
    handle = ::dlopen (libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    const bool loadedElsewhere = handle != nullptr;
    ::dlerror(); // the probe's "not loaded" is no error
    if (! loadedElsewhere)
        handle = ::dlopen (libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* reason = ::dlerror();
        errorDescription = "dlopen failed.\n" + std::string (reason != nullptr ? reason : "");
        return false;
    }

    auto moduleEntry = reinterpret_cast<ModuleEntryFunction> (::dlsym (handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<ModuleExitFunction> (::dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryFunction> (::dlsym (handle, "GetPluginFactory"));

    if (moduleEntry == nullptr)
    {
        errorDescription = "The shared library does not export the required 'ModuleEntry' function";
        return false;
    }
    if (moduleExit == nullptr)
    {
        errorDescription = "The shared library does not export the required 'ModuleExit' function";
        return false;
    }
    if (getFactory == nullptr)
    {
        errorDescription = "The shared library does not export the required 'GetPluginFactory' function";
        return false;
    }

    if (! loadedElsewhere)
    {
        if (! moduleEntry (handle))
        {
            errorDescription = "Calling 'ModuleEntry' failed";
            return false;
        }
        entered = true;
    }

    IPtr<IPluginFactory> pluginFactory = owned (getFactory());
    if (pluginFactory == nullptr)
    {
        errorDescription = "Calling 'GetPluginFactory' returned nullptr";
        return false;
    }

    factory = PluginFactory (pluginFactory);
    return true;
}

Module::~Module()
{
    const std::lock_guard<std::recursive_mutex> guard (registry().lock);

    factory = PluginFactory();

    if (handle == nullptr)
        return;

    // Only a load that failed after its entry gets here entered (a module
    // that entered its library is kept for the process).
    if (entered)
        if (auto moduleExit = reinterpret_cast<ModuleExitFunction> (::dlsym (handle, "ModuleExit")))
            moduleExit();

    ::dlclose (handle);
}
} // namespace BrimzaPlugTorvix
