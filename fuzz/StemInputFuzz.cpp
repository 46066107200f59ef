// The stem engine library's input: the song file as the library decodes and
// separates it through its entry point, and the same bytes taken as raw
// float samples straight into the separation, so that every bit pattern of a
// float (NaN, infinities, denormals, huge values) reaches the masks.
#include "fuzz/FuzzSupport.h"
#include "stemengine/BrimzaStemBridge.h"
#include "stemengine/NetworkSeparator.h"
#include "stemengine/SongInput.h"
#include "stemengine/StemSeparator.h"

#include <cmath>
#include <cstring>

namespace
{
// The engine's own settings and model, as installed beside the program.
juce::File settingsFile()
{
    const juce::File runtime (BRIMZA_STEM_RUNTIME);
    const auto file = brimza::fuzz::home().getChildFile ("StemRuntime/stem-engine.json");
    if (! file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        runtime.getChildFile ("stem-engine.json").copyFileTo (file);
        runtime.getChildFile ("model.safetensors").copyFileTo (file.getSiblingFile ("model.safetensors"));
    }
    return file;
}

const brimza::stems::MaskNetwork* network()
{
    static brimza::stems::MaskNetwork loaded;
    static const bool ok = [] {
        juce::String error;
        return loaded.load (settingsFile().getSiblingFile ("model.safetensors"), error);
    }();
    return ok ? &loaded : nullptr;
}

// A true song of many seconds only costs time to decode and separate; the
// library is called for everything else, lying headers included.
bool isLongRealSong (const juce::File& song)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));
    if (reader == nullptr)
        return false;
    juce::String error;
    return brimza::stems::checkDeclaredSong (*reader, song, error) && reader->lengthInSamples > 10 * 48000;
}

void separateFile (const std::uint8_t* data, size_t size)
{
    const auto song = brimza::fuzz::writeInput (brimza::fuzz::home().getChildFile ("song.bin"), data, size);
    if (isLongRealSong (song))
        return;
    const auto output = brimza::fuzz::home().getChildFile ("stems");
    output.deleteRecursively();
    output.createDirectory();
    char error[4096] = {};
    const auto result = brimza_stem_separate_v2 (settingsFile().getFullPathName().toRawUTF8(),
                                                 song.getFullPathName().toRawUTF8(),
                                                 output.getFullPathName().toRawUTF8(), error, (int32_t) sizeof (error));
    if (result != 0 && strnlen (error, sizeof (error)) == 0)
        abort(); // a failure must say why
}

void separateSamples (const std::uint8_t* data, size_t size)
{
    const int frames = (int) std::min<size_t> (size / 8, 1 << 16);
    if (frames == 0)
        return;
    juce::AudioBuffer<float> mix (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            float x;
            std::memcpy (&x, data + (size_t) (i * 2 + ch) * 4, 4);
            mix.setSample (ch, i, x);
        }
    brimza::stems::sanitiseSamples (mix);

    const auto requireFinite = [] (const juce::AudioBuffer<float>& stem, int count) {
        for (int ch = 0; ch < stem.getNumChannels(); ++ch)
            for (int i = 0; i < count; ++i)
                if (! std::isfinite (stem.getSample (ch, i)))
                    abort();
    };

    // The hand-made masks, at a small frame size to keep each run short.
    brimza::stems::SeparatorSettings settings;
    settings.fftSize = 1024;
    brimza::stems::StemBuffers stems;
    brimza::stems::separateStems (mix, 44100.0, settings, {}, stems);
    for (const auto* stem : { &stems.vocals, &stems.drums, &stems.bass, &stems.other })
        requireFinite (*stem, frames);

    // The trained network; a rate from the data, so odd rates come through.
    if (const auto* net = network())
    {
        const double rate = 8000.0 + (double) (data[0] % 24) * 8000.0;
        // Every other input with the lowest bins' drums and bass shared as
        // the hand-made masks share them.
        brimza::stems::LowBandMasks lowBand;
        brimza::stems::DrumBassSplit split;
        if (size > 1 && (data[1] & 1) != 0)
        {
            brimza::stems::lowBandMasks (mix, rate, settings, 400.0, {}, lowBand);
            for (const auto* masks : { &lowBand.drums, &lowBand.bass, &lowBand.attack })
                for (float m : *masks)
                    if (! (m >= 0.0f && m <= 1.0f + 1.0e-6f))
                        abort();
            split = { &lowBand, 200.0, 0.5 };
        }
        int written = 0;
        const auto sink = [&] (int start, int count, const juce::AudioBuffer<float> (&pieces)[4]) {
            if (start != written)
                abort(); // pieces come in order and leave no gap
            written += count;
            for (const auto& piece : pieces)
                requireFinite (piece, count);
            return true;
        };
        brimza::stems::separateWithNetwork (mix, rate, *net, {}, sink, split);
        if (written != frames)
            abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    separateFile (data, size);
    separateSamples (data, size);
    return 0;
}
