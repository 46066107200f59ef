#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace brimza::platform
{
// Where the stem engine library and its model file are installed for the
// running program. In a macOS application bundle both sit in the bundle's
// Contents folder ("Frameworks/BrimzaStemBridge.dylib" and
// "Resources/StemRuntime/model.safetensors"); elsewhere they sit beside the
// executable, where the build puts the project's own engine
// ("BrimzaStemBridge.so", whose "model" is its settings file
// "StemRuntime/stem-engine.json"). Neither file needs to exist.
struct StemEngineInstall
{
    juce::File library;
    juce::File model;
};

StemEngineInstall findStemEngineInstall();

// One opened stem engine library. The library stays loaded while this object
// lives and is closed when it goes, so every job gets a fresh load.
class StemEngineLibrary
{
public:
    // Size of the error buffer handed to the entry point.
    static constexpr int errorBufferSize = 4096;

    StemEngineLibrary() = default;
    ~StemEngineLibrary();

    // Loads the library, resolving every symbol now and keeping them local.
    // False when it cannot be loaded; `error` then holds the loader's own
    // explanation, or nothing when it gives none.
    bool open (const juce::File& library, juce::String& error);

    // Looks up the separation entry point of the opened library. False when
    // it is missing; `error` then holds the loader's explanation, or nothing.
    bool findEntryPoint (juce::String& error);

    // Told the fraction done (0..1) while a library that reports it runs;
    // answers true to ask it to stop.
    using ProgressHandler = std::function<bool (float fractionDone)>;

    // Runs one separation through the entry point found before, blocking
    // until the library returns. The library writes the four stems into
    // `outputFolder`; on failure it may leave a NUL-terminated UTF-8 message
    // in `errorBuffer`, which the caller zeroes beforehand. Returns the
    // library's result, 0 for success. A library that also exports the
    // observed entry point reports to `onProgress` and stops when asked;
    // others run to the end without a word.
    std::int32_t separate (const juce::File& model, const juce::File& song, const juce::File& outputFolder,
                           char (&errorBuffer)[errorBufferSize], const ProgressHandler& onProgress = {});

    // The library reports progress and can be stopped.
    bool isObservable() const { return observedEntryPoint != nullptr; }

private:
    using EntryPoint = std::int32_t (*) (const char* modelPath, const char* songPath, const char* outputFolderPath,
                                         char* errorBuffer, std::int32_t errorBufferSize);
    using ObservedEntryPoint = std::int32_t (*) (const char* modelPath, const char* songPath,
                                                 const char* outputFolderPath, char* errorBuffer,
                                                 std::int32_t errorBufferSize,
                                                 std::int32_t (*report) (void* context, float fractionDone),
                                                 void* context);

    void* handle = nullptr;
    EntryPoint entryPoint = nullptr;
    ObservedEntryPoint observedEntryPoint = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StemEngineLibrary)
};
} // namespace brimza::platform
