#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace brimza
{
struct StemFiles
{
    juce::File vocals, drums, bass, other;
};

// Separates the loaded song into four stems through the stem engine library,
// one job at a time on its own worker.
class StemSeparationService
{
public:
    using Backend = std::function<bool (const juce::File& song, const juce::File& outputFolder, juce::String& error)>;

    StemSeparationService();
    ~StemSeparationService();

    static Backend createNativeMLXBackend();
    void setBackend (Backend newBackend);

    juce::String getStatusText() const;
    bool isRunning() const;
    void cancel();

private:
    juce::CriticalSection backendLock;
    Backend backend;
};
} // namespace brimza
