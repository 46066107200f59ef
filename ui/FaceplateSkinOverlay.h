#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A picture laid over the whole Korvane surface like a faceplate: transparent
// to the mouse, always on top, with holes over the captions, pad centres and
// displays so they stay readable, and a frame drawn around every control.
// Five readability levels tune how strongly the picture, the light gradient,
// the scan lines, a dark shade and the frames are drawn. Message thread only.
class FaceplateSkinOverlay : public juce::Component
{
public:
    // `owner` is the component whose tree of children is masked; rectangles
    // from the provider are in its coordinates.
    explicit FaceplateSkinOverlay (juce::Component& owner);
    ~FaceplateSkinOverlay() override;

    void paint (juce::Graphics&) override;

    // Walks the visible children of `parent` recursively, adding their holes
    // and frame rectangles (overlay coordinates).
    void collectMask (juce::Component& parent, juce::Array<juce::Rectangle<int>>& holes,
                      juce::Array<juce::Rectangle<int>>& glows) const;

    // Adds `area` grown by `margin`, clipped to the overlay, when not empty.
    void addArea (juce::Array<juce::Rectangle<int>>& holes, juce::Rectangle<int> area, int margin) const;

    // Decodes a picture file into skinImage; false (picture kept) when the
    // file is missing, a folder or not a picture.
    bool loadSkin (const juce::File& file);

    // A component that always gets a hole (each component once).
    void protectComponent (juce::Component& component);

    juce::Component* owner;
    juce::Image skinImage;
    float imageOpacity = 0.82f;
    float shadeLevel = 0.0f;
    float lightLevel = 0.075f;
    float scanlineLevel = 0.018f;
    float glowLevel = 0.35f;
    int placementFlags = juce::RectanglePlacement::fillDestination;
    bool skinShown = true;
    juce::Array<juce::Component::SafePointer<juce::Component>> protectedComponents;
    std::function<std::vector<juce::Rectangle<int>>()> protectedAreaProvider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaceplateSkinOverlay)
};
