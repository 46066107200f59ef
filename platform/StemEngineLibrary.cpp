#include "platform/StemEngineLibrary.h"

#include <dlfcn.h>

namespace brimza::platform
{
namespace
{
const char* const entryPointName = "brimza_stem_separate_v2";
const char* const observedEntryPointName = "brimza_stem_separate_v2_observed";

juce::String takeLoaderError()
{
    const char* text = dlerror();
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}
} // namespace

StemEngineInstall findStemEngineInstall()
{
    const auto executableFolder =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

   #if JUCE_MAC
    // The executable sits in Contents/MacOS of the application bundle.
    const auto contents = executableFolder.getParentDirectory();
    return { contents.getChildFile ("Frameworks/BrimzaStemBridge.dylib"),
             contents.getChildFile ("Resources/StemRuntime/model.safetensors") };
   #else
    return { executableFolder.getChildFile ("BrimzaStemBridge.so"),
             executableFolder.getChildFile ("StemRuntime/stem-engine.json") };
   #endif
}

StemEngineLibrary::~StemEngineLibrary()
{
    if (handle != nullptr)
        dlclose (handle);
}

bool StemEngineLibrary::open (const juce::File& library, juce::String& error)
{
    jassert (handle == nullptr);
    handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
        return true;

    error = takeLoaderError();
    return false;
}

bool StemEngineLibrary::findEntryPoint (juce::String& error)
{
    if (handle == nullptr)
        return false;

    takeLoaderError(); // forget any error left from before
    void* symbol = dlsym (handle, entryPointName);
    error = takeLoaderError();
    if (error.isNotEmpty() || symbol == nullptr)
        return false;

    entryPoint = reinterpret_cast<EntryPoint> (symbol);

    // Optional: libraries without it are called through the plain one.
    observedEntryPoint = reinterpret_cast<ObservedEntryPoint> (dlsym (handle, observedEntryPointName));
    takeLoaderError();
    return true;
}

std::int32_t StemEngineLibrary::separate (const juce::File& model, const juce::File& song,
                                          const juce::File& outputFolder, char (&errorBuffer)[errorBufferSize],
                                          const ProgressHandler& onProgress)
{
    jassert (entryPoint != nullptr);
    const auto modelPath = model.getFullPathName();
    const auto songPath = song.getFullPathName();
    const auto outputPath = outputFolder.getFullPathName();

    if (observedEntryPoint != nullptr && onProgress)
    {
        const auto report = [] (void* context, float fractionDone) -> std::int32_t {
            return (*static_cast<const ProgressHandler*> (context)) (fractionDone) ? 1 : 0;
        };
        return observedEntryPoint (modelPath.toRawUTF8(), songPath.toRawUTF8(), outputPath.toRawUTF8(), errorBuffer,
                                   (std::int32_t) errorBufferSize, report,
                                   const_cast<void*> (static_cast<const void*> (&onProgress)));
    }

    return entryPoint (modelPath.toRawUTF8(), songPath.toRawUTF8(), outputPath.toRawUTF8(), errorBuffer,
                       (std::int32_t) errorBufferSize);
}
} // namespace brimza::platform
