// The Sketch engine's model: construction, device preparation, the transport
// controls, display snapshots and clip clearing.
#include "sketch/SketchModeEngine.h"

#include <cmath>
#include "platform/SongFormats.h"

namespace brimza
{
SketchModeEngine::SketchModeEngine()
{
    brimza::songformats::registerSongFormats (formatManager);

    for (auto& point : overview)
        point.store (0.0f);
    for (auto& row : slices)
        for (auto& slice : row)
            slice.store (nullptr);
    for (auto& entry : arrangement)
        entry.store (-1);

    for (int c = 0; c < numClips; ++c)
    {
        clipNames[(size_t) c] = "CLIP " + juce::String (c + 1);
        clearClip (c);
    }
}

SketchModeEngine::~SketchModeEngine() { abandonDrumFolderWalk(); }

void SketchModeEngine::prepare (double deviceRate, int outputChannels)
{
    sampleRate = juce::jmax (deviceRate, 8000.0);
    numChannels = juce::jlimit (1, 2, outputChannels);
    stopTransport();
}

void SketchModeEngine::stopTransport()
{
    playing.store (false);
    recordArmed.store (false);
    stopAllRequest.store (true);
    precountRemaining.store (0);
    position.store (0);
    currentStep.store (-1);
    lastStep.store (-1);
}

void SketchModeEngine::togglePlay()
{
    if (playing.load())
    {
        stopTransport();
        return;
    }

    // An exchange: a transport that a key or MIDI started meanwhile is not rewound.
    if (! playing.exchange (true))
    {
        position.store (0);
        lastStep.store (-1);
        currentStep.store (-1);
    }
}

void SketchModeEngine::toggleRecord()
{
    if (recordArmed.load())
    {
        recordArmed.store (false);
        precountRemaining.store (0);
        return;
    }

    const double barSamples = sampleRate * 60.0 / tempo() * 4.0;
    precountRemaining.store ((int) std::nearbyint (barSamples * juce::jlimit (0, 2, precountBars.load())));
    recordArmed.store (true);
    if (! playing.exchange (true))
    {
        position.store (0);
        lastStep.store (-1);
        currentStep.store (-1);
    }
}

void SketchModeEngine::resetVoices()
{
    for (auto& v : voices)
        v = Voice {};
    soundingPads.store (0);
    clickRemaining = 0;
    clickPhase = 0.0f;
    clickAccent = false;
}

SketchModeEngine::PadSnapshot SketchModeEngine::getPadSnapshot (int pad) const
{
    PadSnapshot snap;
    if (pad < 0 || pad >= numPads)
        return snap;

    const auto nameOf = [] (const SampleData* s) { return s != nullptr ? s->name : juce::String(); };
    const auto& p = pads[(size_t) pad];

    if (activeBank.load() != 0)
    {
        const int src = juce::jlimit (0, numSources - 1, selectedSource.load());
        snap.chopName = nameOf (slices[(size_t) src][(size_t) pad].load());
    }
    else
    {
        snap.chopName = nameOf (p.sample.load());
        snap.drumName = nameOf (p.drum.load());
        snap.role = p.role.load();
        snap.layer = p.layer.load();
        snap.playback = p.playback.load();
        snap.locked = p.locked.load();
    }
    snap.sounding = (soundingPads.load() & (1 << pad)) != 0;
    return snap;
}

SketchModeEngine::ClipSnapshot SketchModeEngine::getClipSnapshot (int clip) const
{
    ClipSnapshot snap;
    if (clip < 0 || clip >= numClips)
        return snap;

    {
        const juce::ScopedLock sl (lock);
        snap.name = clipNames[(size_t) clip];
    }
    snap.bars = clipBars[(size_t) clip].load();
    snap.hasSteps = clipHasSteps[(size_t) clip].load();
    snap.playing = playing.load() && currentClip.load() == clip;
    return snap;
}

void SketchModeEngine::clearClip (int clip)
{
    if (clip < 0 || clip >= numClips)
        return;

    const auto c = (size_t) clip;
    for (auto* grid : { &pattern, &drumPattern, &sources, &chopFlags })
        for (auto& row : (*grid)[c])
            for (auto& cell : row)
                cell.store (0);
    clipBars[c].store (2);
    clipHasSteps[c].store (false);
}

int SketchModeEngine::loopBarsFor (int bars)
{
    if (bars <= 1)
        return 1;
    if (bars == 2)
        return 2;
    if (bars <= 4)
        return 4;
    return 8;
}

int SketchModeEngine::stepsForBars (int bars)
{
    return 16 * loopBarsFor (bars);
}

double SketchModeEngine::tempo() const
{
    const double value = bpm.load();
    return std::isfinite (value) ? juce::jlimit (40.0, 240.0, value) : 96.0;
}

double SketchModeEngine::sixteenthSamples() const
{
    return sampleRate * 60.0 / tempo() * 0.25;
}
} // namespace brimza
