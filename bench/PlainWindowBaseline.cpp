// The yardstick for the application's CPU figures: a plain framework window
// of the editor's default size, either left alone ("idle") or repainted
// entirely 30 times a second ("animate") with a gradient and a line of text,
// for the given number of seconds. It prints how many frames it painted, so
// the script can say what frame rate such a window gets on the same machine.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
class Canvas : public juce::Component,
               private juce::Timer
{
public:
    explicit Canvas (bool animate)
    {
        setOpaque (true);
        setSize (1032, 820);
        if (animate)
            startTimerHz (30);
    }

    void paint (juce::Graphics& g) override
    {
        ++frames;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff25282a), 0.0f, 0.0f, juce::Colour (0xff030405),
                                                 (float) getWidth(), (float) getHeight(), false));
        g.fillAll();
        g.setColour (juce::Colours::white);
        g.setFont (14.0f);
        g.drawText ("frame " + juce::String (frames), getLocalBounds().reduced (20), juce::Justification::topLeft);
    }

    int frames = 0;

private:
    void timerCallback() override { repaint(); }
};

class Window : public juce::DocumentWindow
{
public:
    explicit Window (bool animate)
        : juce::DocumentWindow ("PlainWindowBaseline", juce::Colours::black, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (canvas = new Canvas (animate), true);
        setVisible (true);
    }

    Canvas* canvas = nullptr;
};
} // namespace

// A framework application (as the real one is), so the framework handles
// the X server's errors the same way.
class PlainWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "PlainWindowBaseline"; }
    const juce::String getApplicationVersion() override { return "1.0"; }

    void initialise (const juce::String& commandLine) override
    {
        const auto args = juce::StringArray::fromTokens (commandLine, true);
        const bool animate = args.contains ("animate");
        seconds = args.size() > 1 ? juce::jmax (1, args[1].getIntValue()) : 25;
        window = std::make_unique<Window> (animate);
        // Ends itself: the script also stops it by its process id if it hangs.
        juce::Timer::callAfterDelay (seconds * 1000, [] { juce::JUCEApplication::quit(); });
    }

    void shutdown() override
    {
        std::cout << "frames " << (window != nullptr ? window->canvas->frames : 0) << " seconds " << seconds << std::endl;
        window = nullptr;
    }

private:
    std::unique_ptr<Window> window;
    int seconds = 25;
};

START_JUCE_APPLICATION (PlainWindowApplication)
