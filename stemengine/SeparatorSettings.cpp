#include "SeparatorSettings.h"
#include "platform/JsonText.h"

namespace brimza::stems
{
namespace
{
bool readNumber (const juce::var& object, const char* key, double low, double high, double& value,
                 juce::String& error)
{
    const auto v = object.getProperty (key, juce::var());
    if (v.isVoid())
        return true;
    if (! (v.isDouble() || v.isInt() || v.isInt64()))
    {
        error = juce::String ("\"") + key + "\" must be a number";
        return false;
    }
    const double d = (double) v;
    if (! (d >= low && d <= high))
    {
        error = juce::String ("\"") + key + "\" must lie between " + juce::String (low) + " and "
                + juce::String (high);
        return false;
    }
    value = d;
    return true;
}

bool readInt (const juce::var& object, const char* key, int low, int high, int& value, juce::String& error)
{
    double d = value;
    if (! readNumber (object, key, low, high, d, error))
        return false;
    if (d != std::floor (d))
    {
        error = juce::String ("\"") + key + "\" must be a whole number";
        return false;
    }
    value = (int) d;
    return true;
}

bool readBool (const juce::var& object, const char* key, bool& value, juce::String& error)
{
    const auto v = object.getProperty (key, juce::var());
    if (v.isVoid())
        return true;
    if (! v.isBool())
    {
        error = juce::String ("\"") + key + "\" must be true or false";
        return false;
    }
    value = (bool) v;
    return true;
}
} // namespace

bool SeparatorSettings::parse (const juce::String& json, juce::String& error)
{
    juce::var root;
    const auto result = brimza::json::parse (json, root);
    if (result.failed() || ! root.isObject())
    {
        error = "the settings are not a JSON object"
                + (result.failed() ? ": " + result.getErrorMessage() : juce::String());
        return false;
    }

    SeparatorSettings s = *this;
    const bool ok = readInt (root, "fftSize", 256, 32768, s.fftSize, error)
                    && readInt (root, "overlap", 4, 16, s.overlap, error)
                    && readNumber (root, "harmonicSeconds", 0.02, 5.0, s.harmonicSeconds, error)
                    && readNumber (root, "percussiveHz", 10.0, 5000.0, s.percussiveHz, error)
                    && readNumber (root, "maskPower", 0.5, 8.0, s.maskPower, error)
                    && readNumber (root, "bassCutoffHz", 20.0, 1000.0, s.bassCutoffHz, error)
                    && readNumber (root, "bassCrossoverOctaves", 0.05, 4.0, s.bassCrossoverOctaves, error)
                    && readNumber (root, "bassPitchHighHz", 40.0, 1000.0, s.bassPitchHighHz, error)
                    && readNumber (root, "bassHarmonicTopHz", 40.0, 20000.0, s.bassHarmonicTopHz, error)
                    && readNumber (root, "bassHarmonicShare", 0.0, 1.0, s.bassHarmonicShare, error)
                    && readNumber (root, "bassRolloff", 0.0, 4.0, s.bassRolloff, error)
                    && readNumber (root, "lowCombShare", 0.0, 1.0, s.lowCombShare, error)
                    && readNumber (root, "lowCombOvertones", 0.0, 10.0, s.lowCombOvertones, error)
                    && readNumber (root, "lowCombSpread", 0.1, 8.0, s.lowCombSpread, error)
                    && readNumber (root, "voiceLowHz", 20.0, 5000.0, s.voiceLowHz, error)
                    && readNumber (root, "voiceHighHz", 200.0, 24000.0, s.voiceHighHz, error)
                    && readNumber (root, "centrePower", 0.1, 64.0, s.centrePower, error)
                    && readInt (root, "coherenceFrames", 0, 16, s.coherenceFrames, error)
                    && readNumber (root, "steadyVoiceShare", 0.0, 1.0, s.steadyVoiceShare, error)
                    && readNumber (root, "kickHighHz", 40.0, 1000.0, s.kickHighHz, error)
                    && readNumber (root, "kickSeconds", 0.0, 2.0, s.kickSeconds, error)
                    && readNumber (root, "kickOnsetRatio", 1.0, 100.0, s.kickOnsetRatio, error)
                    && readNumber (root, "kickGain", 0.0, 10.0, s.kickGain, error)
                    && readNumber (root, "pieceSeconds", 1.0, 3600.0, s.pieceSeconds, error)
                    && readNumber (root, "pieceOverlapSeconds", 0.1, 30.0, s.pieceOverlapSeconds, error)
                    && readNumber (root, "drumBassSplitHz", 0.0, 1000.0, s.drumBassSplitHz, error)
                    && readNumber (root, "drumBassSplitOctaves", 0.05, 4.0, s.drumBassSplitOctaves, error)
                    && readNumber (root, "drumBassAttackSeconds", 0.0, 1.0, s.drumBassAttackSeconds, error)
                    && readNumber (root, "drumBassLineHz", 0.1, 100.0, s.drumBassLineHz, error)
                    && readInt (root, "wienerIterations", 0, 4, s.wienerIterations, error)
                    && readNumber (root, "wienerBlockSeconds", 0.5, 30.0, s.wienerBlockSeconds, error)
                    && readNumber (root, "wienerRegularisation", 0.0, 10.0, s.wienerRegularisation, error)
                    && readBool (root, "wienerBeforeSplit", s.wienerBeforeSplit, error)
                    && readNumber (root, "wienerMaskExponent", 0.25, 4.0, s.wienerMaskExponent, error);
    if (! ok)
        return false;

    const auto model = root.getProperty ("model", juce::var());
    if (! model.isVoid())
    {
        // A plain file name: the model lies beside the settings, never
        // elsewhere on the disk.
        const auto name = model.toString();
        if (! model.isString() || name.containsAnyOf ("/\\") || name == "." || name == "..")
        {
            error = "\"model\" must be the name of a file beside the settings";
            return false;
        }
        s.model = name;
    }

    if (! juce::isPowerOfTwo (s.fftSize) || ! juce::isPowerOfTwo (s.overlap))
    {
        error = "\"fftSize\" and \"overlap\" must be powers of two";
        return false;
    }
    if (s.voiceLowHz >= s.voiceHighHz)
    {
        error = "\"voiceLowHz\" must lie below \"voiceHighHz\"";
        return false;
    }

    *this = s;
    return true;
}
} // namespace brimza::stems
