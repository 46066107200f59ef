#include "control/MidiPorts.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace brimza
{
namespace
{
class SystemOutputPort final : public MidiOutputPort
{
public:
    explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
    juce::String getIdentifier() const override { return output->getIdentifier(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

class SystemInputPort final : public MidiInputPort
{
public:
    explicit SystemInputPort (std::unique_ptr<juce::MidiInput> i) : input (std::move (i)) { input->start(); }
    ~SystemInputPort() override { input->stop(); }
    juce::String getIdentifier() const override { return input->getIdentifier(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};

class SystemPorts final : public MidiPorts
{
public:
    bool sequencerAvailable() override
    {
#if JUCE_LINUX
        // The framework opens the ALSA sequencer for every listing.
        return ::access ("/dev/snd/seq", R_OK | W_OK) == 0;
#else
        return true;
#endif
    }

    juce::Array<juce::MidiDeviceInfo> getOutputs() override { return juce::MidiOutput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        if (auto output = juce::MidiOutput::openDevice (identifier))
            return std::make_unique<SystemOutputPort> (std::move (output));
        return {};
    }

    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        if (auto input = juce::MidiInput::openDevice (identifier, callback))
            return std::make_unique<SystemInputPort> (std::move (input));
        return {};
    }
};
} // namespace

std::unique_ptr<MidiPorts> MidiPorts::createSystemPorts() { return std::make_unique<SystemPorts>(); }
} // namespace brimza
