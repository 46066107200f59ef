// The skin overlay: holes over captions, pads and protected areas, frames
// around controls, painting into an image, and decoding skin files including
// damaged ones.
#include "support/ComponentTesting.h"
#include "support/JuceStringPrinting.h"
#include "support/TestFiles.h"
#include "ui/FaceplateSkinOverlay.h"
#include "ui/PerformancePad.h"

#include <gtest/gtest.h>

using namespace brimza;
using namespace brimza::test;

namespace
{
using Rects = juce::Array<juce::Rectangle<int>>;

juce::Image solidImage (juce::Colour colour, int size = 8)
{
    juce::Image image (juce::Image::ARGB, size, size, false);
    image.clear (image.getBounds(), colour);
    return image;
}

juce::MemoryBlock encode (juce::ImageFileFormat& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

juce::File writeBytes (const juce::String& name, const void* data, size_t size)
{
    auto file = testFolder ("skins").getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (data, size));
    return file;
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    return writeBytes (name, bytes.getData(), bytes.getSize());
}

// An owner surface with the overlay on top, as the editor has it.
struct Surface
{
    Surface()
    {
        owner.setSize (400, 200);
        owner.addAndMakeVisible (overlay);
        overlay.setBounds (owner.getLocalBounds());
        overlay.imageOpacity = 1.0f;
        overlay.lightLevel = overlay.scanlineLevel = overlay.shadeLevel = overlay.glowLevel = 0.0f;
        overlay.skinImage = solidImage (juce::Colours::red);
    }

    template <typename C>
    C& add (std::unique_ptr<C> c, juce::Rectangle<int> bounds, juce::Component* parent = nullptr)
    {
        auto& ref = *c;
        (parent != nullptr ? *parent : owner).addAndMakeVisible (ref);
        ref.setBounds (bounds);
        children.push_back (std::move (c));
        overlay.toFront (false);
        return ref;
    }

    std::pair<Rects, Rects> mask()
    {
        Rects holes, glows;
        overlay.collectMask (owner, holes, glows);
        return { holes, glows };
    }

    juce::Component owner;
    FaceplateSkinOverlay overlay { owner };
    std::vector<std::unique_ptr<juce::Component>> children;
};
} // namespace

//==============================================================================
TEST (SkinOverlay, CaptionAndPadHolesFollowTheirSizeRules)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
        juce::Rectangle<int> bounds;
        std::vector<juce::Rectangle<int>> holes, glows;
    };
    const auto button = [] (const char* text) {
        return [text] { return std::make_unique<juce::TextButton> (text); };
    };
    const Case cases[] = {
        { "ten characters on 94 x 24", button ("ABCDEFGHIJ"), { 100, 50, 94, 24 }, { { 103, 49, 89, 26 } }, { { 100, 50, 94, 24 } } },
        // 14 wide by the text, at least 20: wider than the button; no frame at 12 wide.
        { "one character on 12 wide", button ("X"), { 100, 50, 12, 24 }, { { 94, 49, 24, 26 } }, {} },
        { "one character on 16 wide", button ("X"), { 100, 50, 16, 24 }, { { 96, 49, 24, 26 } }, { { 100, 50, 16, 24 } } },
        { "no frame at 8 high", button ("AB"), { 100, 50, 60, 8 }, { { 113, 49, 34, 10 } }, {} },
        { "two lines", button ("ONE\nTWO"), { 100, 50, 100, 40 }, { { 111, 50, 79, 40 } }, { { 100, 50, 100, 40 } } },
        { "label: hole without frame", [] { return std::make_unique<juce::Label> ("l", "MASTER"); }, { 10, 10, 80, 20 },
          { { 15, 9, 70, 22 } }, {} },
        { "slider: frame without hole", [] {
              return std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
          }, { 10, 10, 40, 120 }, {}, { { 10, 10, 40, 120 } } },
        { "pad 20 high: at least 28", [] { return std::make_unique<PerformancePad> ("", 0, true); }, { 50, 100, 100, 20 },
          { { 53, 91, 94, 38 } }, { { 50, 100, 100, 20 } } },
        { "pad 198 high: at most 58", [] { return std::make_unique<PerformancePad> ("", 0, true); }, { 50, 0, 100, 198 },
          { { 53, 65, 94, 68 } }, { { 50, 0, 100, 198 } } },
        { "clipped by the overlay", button ("EDGE"), { -30, 190, 60, 24 }, { { 0, 189, 26, 11 } }, { { -30, 190, 60, 24 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Surface s;
        s.add (c.make(), c.bounds);
        const auto [holes, glows] = s.mask();
        EXPECT_EQ (std::vector<juce::Rectangle<int>> (holes.begin(), holes.end()), c.holes);
        EXPECT_EQ (std::vector<juce::Rectangle<int>> (glows.begin(), glows.end()), c.glows);
    }
}

TEST (SkinOverlay, TheWalkReachesNestedControlsButNotHiddenOnes)
{
    Surface s;
    auto& panel = s.add (std::make_unique<juce::Component>(), { 100, 100, 200, 80 });
    s.add (std::make_unique<juce::TextButton> ("IN"), { 10, 10, 40, 20 }, &panel);
    auto& hidden = s.add (std::make_unique<juce::Component>(), { 0, 0, 50, 50 });
    s.add (std::make_unique<juce::TextButton> ("GONE"), { 0, 0, 40, 20 }, &hidden);
    hidden.setVisible (false);

    const auto [holes, glows] = s.mask();
    ASSERT_EQ (holes.size(), 1); // the container itself gives nothing
    EXPECT_EQ (holes[0], juce::Rectangle<int> (113, 109, 34, 22)); // in overlay coordinates
    ASSERT_EQ (glows.size(), 1);
    EXPECT_EQ (glows[0], juce::Rectangle<int> (110, 110, 40, 20));
}

TEST (SkinOverlay, PaintsTheSkinEverywhereButInItsHoles)
{
    Surface s;
    s.add (std::make_unique<juce::Label> ("l", "CAPTION"), { 20, 20, 100, 30 });
    auto& kept = s.add (std::make_unique<juce::Component>(), { 200, 20, 40, 40 });
    s.overlay.protectComponent (kept);
    s.overlay.protectComponent (kept);
    EXPECT_EQ (s.overlay.protectedComponents.size(), 1);
    s.overlay.protectedAreaProvider = [] { return std::vector<juce::Rectangle<int>> { { 300, 100, 20, 20 } }; };

    const auto image = render (s.overlay);
    const auto red = juce::Colours::red;
    EXPECT_EQ (image.getPixelAt (5, 5), red);
    EXPECT_EQ (image.getPixelAt (395, 195), red);
    EXPECT_EQ (image.getPixelAt (70, 35).getAlpha(), 0);  // the caption
    EXPECT_EQ (image.getPixelAt (198, 18).getAlpha(), 0); // protected, margin 3
    EXPECT_EQ (image.getPixelAt (196, 18), red);
    EXPECT_EQ (image.getPixelAt (299, 99).getAlpha(), 0); // provider area, margin 2
    EXPECT_EQ (image.getPixelAt (297, 99), red);

    // A protected component that is hidden or gone gets no hole.
    kept.setVisible (false);
    EXPECT_EQ (render (s.overlay).getPixelAt (220, 40), red);
    s.children.erase (s.children.begin() + 1);
    EXPECT_EQ (render (s.overlay).getPixelAt (220, 40), red);
}

TEST (SkinOverlay, LevelsShadeTheSkinAndFramesOutlineControlsOverTheirHoles)
{
    Surface s;
    s.overlay.skinImage = solidImage (juce::Colours::white);
    s.overlay.shadeLevel = 0.5f;
    EXPECT_NEAR (render (s.overlay).getPixelAt (50, 50).getRed(), 128, 2);

    // Scan lines: white on rows 1, 9, ..., black on rows 5, 13, ...
    s.overlay.shadeLevel = 0.0f;
    s.overlay.skinImage = solidImage (juce::Colour (0xff808080));
    s.overlay.scanlineLevel = 0.5f;
    const auto lines = render (s.overlay);
    EXPECT_GT (lines.getPixelAt (50, 9).getRed(), 0x80);
    EXPECT_LT (lines.getPixelAt (50, 13).getRed(), 0x80);
    EXPECT_EQ (lines.getPixelAt (50, 11).getRed(), 0x80);

    // A long caption on a small button makes a hole over the whole button;
    // its frame is drawn over the hole.
    s.overlay.scanlineLevel = 0.0f;
    s.add (std::make_unique<juce::TextButton> ("WIDE CAPTION"), { 100, 100, 40, 24 });
    EXPECT_EQ (render (s.overlay).getPixelAt (101, 112).getAlpha(), 0);
    s.overlay.glowLevel = 1.0f;
    EXPECT_GT (render (s.overlay).getPixelAt (101, 112).getAlpha(), 0);
}

TEST (SkinOverlay, PaintsNothingWhenSwitchedOffWithoutAPictureOrWithoutSize)
{
    const std::pair<const char*, std::function<void (FaceplateSkinOverlay&)>> cases[] = {
        { "switched off", [] (FaceplateSkinOverlay& o) { o.skinShown = false; } },
        { "no picture", [] (FaceplateSkinOverlay& o) { o.skinImage = {}; } },
        { "no width", [] (FaceplateSkinOverlay& o) { o.setSize (0, 200); } },
    };
    for (const auto& [what, change] : cases)
    {
        SCOPED_TRACE (what);
        Surface s;
        s.overlay.glowLevel = 1.0f;
        s.add (std::make_unique<juce::TextButton> ("B"), { 10, 10, 50, 20 });
        change (s.overlay);
        juce::Image image (juce::Image::ARGB, 400, 200, true);
        juce::Graphics g (image);
        s.overlay.paint (g);
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (200, 100).getAlpha(), 0);
    }
}

TEST (SkinOverlay, LoadsPngAndJpegAndRefusesEverythingElseKeepingItsPicture)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto picture = solidImage (juce::Colours::blue, 32);
    const auto pngBytes = encode (png, picture);
    const auto jpegBytes = encode (jpeg, picture);

    Surface s;
    EXPECT_TRUE (s.overlay.loadSkin (writeBytes ("good.png", pngBytes)));
    EXPECT_EQ (s.overlay.skinImage.getWidth(), 32);
    EXPECT_TRUE (s.overlay.loadSkin (writeBytes ("good.jpeg", jpegBytes)));
    EXPECT_EQ (s.overlay.skinImage.getHeight(), 32);

    const auto kept = s.overlay.skinImage;
    const juce::String text = "not a picture";
    const std::pair<const char*, juce::File> refused[] = {
        { "missing", testFolder ("skins").getChildFile ("missing.png") },
        { "folder", testFolder ("skins") },
        { "empty path", juce::File() },
        { "text named .png", writeBytes ("text.png", text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "truncated png", writeBytes ("cut.png", pngBytes.getData(), pngBytes.getSize() / 2) },
        { "truncated jpeg", writeBytes ("cut.jpg", jpegBytes.getData(), 40) },
    };
    for (const auto& [what, file] : refused)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (s.overlay.loadSkin (file));
        EXPECT_EQ (s.overlay.skinImage, kept);
    }
}
