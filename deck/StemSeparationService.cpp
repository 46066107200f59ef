#include "deck/StemSeparationService.h"

namespace brimza
{
StemSeparationService::StemSeparationService() = default;
StemSeparationService::~StemSeparationService() = default;

StemSeparationService::Backend StemSeparationService::createNativeMLXBackend()
{
    return [] (const juce::File&, const juce::File&, juce::String& error) {
        error = "The stem engine library is not available on this system.";
        return false;
    };
}

void StemSeparationService::setBackend (Backend newBackend)
{
    const juce::ScopedLock sl (backendLock);
    backend = std::move (newBackend);
}

juce::String StemSeparationService::getStatusText() const { return "STEMS"; }

bool StemSeparationService::isRunning() const { return false; }

void StemSeparationService::cancel() {}
} // namespace brimza
