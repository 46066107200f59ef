#include "ui/FaceplateSkinOverlay.h"

#include "platform/ImageDecoding.h"
#include "platform/StoredPaths.h"
#include "ui/PerformancePad.h"

FaceplateSkinOverlay::FaceplateSkinOverlay (juce::Component& ownerComponent) : owner (&ownerComponent)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
}

FaceplateSkinOverlay::~FaceplateSkinOverlay() = default;

//==============================================================================
// Holes and frames are collected anew on every paint, so they follow controls
// that move, appear or change their captions.
void FaceplateSkinOverlay::paint (juce::Graphics& g)
{
    if (! skinShown || ! skinImage.isValid() || getWidth() < 1 || getHeight() < 1)
        return;

    juce::Array<juce::Rectangle<int>> holes, glows;
    if (owner != nullptr)
        collectMask (*owner, holes, glows);

    for (auto& protectedComponent : protectedComponents)
        if (auto* component = protectedComponent.getComponent(); component != nullptr && component->isVisible())
            addArea (holes, getLocalArea (component, component->getLocalBounds()), 3);

    if (protectedAreaProvider)
        for (auto area : protectedAreaProvider())
            addArea (holes, owner != nullptr ? getLocalArea (owner, area) : area, 2);

    const auto bounds = getLocalBounds();
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bounds);
        for (auto& hole : holes)
            g.excludeClipRegion (hole);

        if (! g.isClipEmpty())
        {
            g.setOpacity (imageOpacity);
            g.drawImage (skinImage, bounds.toFloat(), juce::RectanglePlacement (placementFlags));
        }

        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lightLevel), 0.0f, 0.0f,
                                                 juce::Colours::black.withAlpha (1.6f * lightLevel), 0.0f, height,
                                                 false));
        g.fillRect (bounds);

        if (scanlineLevel > 0.0f && getHeight() >= 2)
            for (int y = 1; y < getHeight(); y += 4)
            {
                g.setColour ((y % 8 == 1 ? juce::Colours::white : juce::Colours::black).withAlpha (scanlineLevel));
                g.fillRect (0.0f, (float) y, width, 1.0f);
            }

        if (shadeLevel > 0.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (shadeLevel));
            g.fillRect (bounds);
        }
    }

    if (glowLevel <= 0.0f)
        return;

    // Frames go over the holes too, so every control keeps its outline.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (bounds);
    const auto level = glowLevel;
    for (auto& glow : glows)
    {
        const auto px = (float) glow.getX() + 0.5f;
        const auto py = (float) glow.getY() + 0.5f;
        const auto fw = (float) juce::jmax (glow.getWidth() - 1, 0);
        const auto fh = (float) juce::jmax (glow.getHeight() - 1, 0);

        g.setColour (juce::Colours::black.withAlpha (level));
        g.drawRoundedRectangle (px - 4.0f, py - 1.0f, fw + 8.0f, fh + 8.0f, 8.0f, 5.0f + 2.5f * level);
        g.setColour (juce::Colours::black.withAlpha (0.9f * level));
        g.drawRoundedRectangle (px, py + 2.0f, fw, fh, 6.0f, 3.2f + 1.8f * level);
        g.setColour (juce::Colours::white.withAlpha (0.16f + 0.16f * level));
        g.drawLine (px + 6.0f, py + 1.0f, px + fw - 6.0f, py + 1.0f, 1.4f);
        g.setColour (juce::Colour (0xff21a9ffu).withAlpha (0.16f + 0.2f * level));
        g.drawRoundedRectangle (px, py, fw, fh, 6.0f, 1.2f + 1.4f * level);
    }
}

//==============================================================================
namespace
{
// A w x h rectangle centred in `area` (halves truncated toward zero).
juce::Rectangle<int> centredIn (juce::Rectangle<int> area, int w, int h)
{
    return { area.getX() + area.getWidth() / 2 - w / 2, area.getY() + area.getHeight() / 2 - h / 2, w, h };
}

juce::String captionOf (juce::Component& component)
{
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        return button->getButtonText();
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        return label->getText();
    return {};
}
} // namespace

void FaceplateSkinOverlay::collectMask (juce::Component& parent, juce::Array<juce::Rectangle<int>>& holes,
                                        juce::Array<juce::Rectangle<int>>& glows) const
{
    for (auto* child : parent.getChildren())
    {
        // A hidden container hides everything inside it.
        if (child == this || ! child->isVisible())
            continue;

        const auto r = getLocalArea (child, child->getLocalBounds());
        const bool isControl = dynamic_cast<juce::Button*> (child) != nullptr
                               || dynamic_cast<juce::Slider*> (child) != nullptr;

        if (dynamic_cast<brimza::PerformancePad*> (child) != nullptr)
        {
            // The pad's centre, where its caption is, stays clear.
            const int w = juce::roundToInt (0.84 * r.getWidth());
            const int h = juce::jlimit (28, 58, juce::roundToInt (0.36 * r.getHeight()));
            addArea (holes, centredIn (r, w, h), 5);
            glows.add (r);
        }
        else
        {
            const auto text = captionOf (*child);
            if (text.isNotEmpty())
            {
                const int lines = juce::jmax (1, juce::StringArray::fromLines (text).size());
                const int n = text.length();
                const int h = juce::jmin (14 * lines + 8, r.getHeight() - 2);
                const int w0 = juce::roundToInt (juce::jmin (9.0 * n + 12.0, 0.9 * r.getWidth()));
                const int w = w0 < 20 ? 20 : juce::jmin (w0, r.getWidth() - 4);
                addArea (holes, centredIn (r, w, h), 2);
            }

            if (isControl && r.getWidth() > 12 && r.getHeight() > 8)
                glows.add (r);
        }

        collectMask (*child, holes, glows);
    }
}

void FaceplateSkinOverlay::addArea (juce::Array<juce::Rectangle<int>>& holes, juce::Rectangle<int> area,
                                    int margin) const
{
    const auto hole = area.expanded (margin).getIntersection (getLocalBounds());
    if (hole.getWidth() != 0 && hole.getHeight() != 0)
        holes.add (hole);
}

//==============================================================================
// The framework's own loaders crash on damaged PNG and JPEG data here, so the
// bytes go through our decoder.
bool FaceplateSkinOverlay::loadSkin (const juce::File& file)
{
    if (! brimza::paths::isRegularFile (file) || file.getSize() > brimza::platform::maxImageFileBytes)
        return false;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return false;

    auto image = brimza::platform::decodeImage (bytes.getData(), bytes.getSize());
    if (! image.isValid())
        return false;

    skinImage = image;
    repaint();
    return true;
}

void FaceplateSkinOverlay::protectComponent (juce::Component& component)
{
    for (auto& existing : protectedComponents)
        if (existing.getComponent() == &component)
            return;
    protectedComponents.add (&component);
    repaint();
}
