// Fits the weights of the metrical-level choice (deck/analysis/TempoLevel.cpp) on
// corpora with known tempo, as brimza_tempo_corpus writes them:
//
//   brimza_tempo_level_fit features OUT.tsv DIR...   describe every track
//   brimza_tempo_level_fit fit [--lambda=L] [--drop=K,...] TSV...
//                                                    fit, cross-validate
//   brimza_tempo_level_fit show FILE...              one file's candidates
//
// bench/tempo-level-fit.sh runs the first two over many seeds.
//
// "features" analyses each track of each DIR as the deck does (the first
// 120 s, two channels) and writes one row per candidate level: the corpus
// (one per seed), the track, its style, the true and the candidate tempo,
// whether the candidate is the true level (within 4%) and its features.
//
// "fit" fits a softmax over each track's candidates (the score of a
// candidate is the weighted sum of its features; the true level is the
// label) with an L2 penalty L (0.03 by default) on the weights of the
// standardised features, by Newton's method; --drop leaves features out, to
// see what each brings. It reports, per corpus held out, the share of its tracks
// whose true level the weights fitted on the other corpora choose (tracks
// with no true level among the candidates count as misses: the pulse was
// wrong), and prints the weights fitted on all corpora as the table to
// paste into deck/analysis/TempoLevel.cpp.
#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/TempoLevel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include "platform/SongFormats.h"

namespace
{
using brimza::levelFeatureCount;
using Features = std::array<double, levelFeatureCount>;

struct Track
{
    juce::String corpus, name, style;
    double bpm = 0.0;
    std::vector<double> candidates; // tempo of each candidate
    std::vector<Features> features;
    int label = -1; // the true candidate, -1 when none is
};

int describe (const juce::String& out, const juce::StringArray& folders)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    struct Job
    {
        juce::File file;
        juce::String corpus, name, style, bpm;
    };
    std::vector<Job> jobs;
    for (const auto& folder : folders)
    {
        const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
        juce::StringArray lines;
        lines.addLines (dir.getChildFile ("truth.tsv").loadFileAsString().trim());
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[i], "\t", {});
            if (f.size() >= 3)
                jobs.push_back ({ dir.getChildFile (f[0]), dir.getFileName(), f[0], f[1].replace (" ", "-"), f[2] });
        }
    }

    std::vector<juce::String> rows (jobs.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back ([&] {
            juce::AudioFormatManager own;
            brimza::songformats::registerSongFormats (own);
            for (size_t i; (i = next++) < jobs.size();)
            {
                const auto& job = jobs[i];
                std::unique_ptr<juce::AudioFormatReader> reader (own.createReaderFor (job.file));
                if (reader == nullptr)
                    continue;
                const int n = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 120.0));
                const int channels = reader->numChannels > 1 ? 2 : 1;
                juce::AudioBuffer<float> audio (channels, n);
                reader->read (audio.getArrayOfWritePointers(), channels, 0, n);
                const auto envelope = brimza::onsetEnvelope (audio, reader->sampleRate);
                if (! envelope.valid)
                    continue;
                const auto levels = brimza::describeLevels ({ envelope.onset, envelope.low, envelope.snare }, envelope.fps);
                const double truth = job.bpm.getDoubleValue();
                juce::String text;
                for (const auto& level : levels.levels)
                {
                    text << job.corpus << "\t" << job.name << "\t" << job.style << "\t" << job.bpm << "\t"
                         << juce::String (level.bpm, 4) << "\t" << (std::abs (level.bpm - truth) <= 0.04 * truth ? 1 : 0);
                    for (auto v : level.features)
                        text << "\t" << juce::String (v, 6);
                    text << "\n";
                }
                rows[i] = text;
            }
        });
    for (auto& w : workers)
        w.join();

    juce::String all;
    for (const auto& r : rows)
        all << r;
    return juce::File::getCurrentWorkingDirectory().getChildFile (out).replaceWithText (all) ? 0 : 1;
}

// Features left out of a fit (to see what each one brings): zero.
std::vector<int> dropped;

std::vector<Track> load (const juce::StringArray& files)
{
    std::vector<Track> tracks;
    std::map<juce::String, size_t> index;
    for (const auto& file : files)
    {
        juce::StringArray lines;
        lines.addLines (juce::File::getCurrentWorkingDirectory().getChildFile (file).loadFileAsString().trim());
        for (const auto& line : lines)
        {
            juce::StringArray f;
            f.addTokens (line, "\t", {});
            if (f.size() != 6 + levelFeatureCount)
                continue;
            const auto key = f[0] + "/" + f[1];
            auto found = index.find (key);
            if (found == index.end())
            {
                found = index.emplace (key, tracks.size()).first;
                tracks.push_back ({ f[0], f[1], f[2], f[3].getDoubleValue() });
            }
            auto& t = tracks[found->second];
            if (f[5].getIntValue() == 1 && t.label < 0)
                t.label = (int) t.candidates.size();
            t.candidates.push_back (f[4].getDoubleValue());
            Features x {};
            for (int k = 0; k < levelFeatureCount; ++k)
                x[(size_t) k] = std::find (dropped.begin(), dropped.end(), k) != dropped.end() ? 0.0 : f[6 + k].getDoubleValue();
            t.features.push_back (x);
        }
    }
    return tracks;
}

// Weights on the standardised features (each divided by `scale`), by
// Newton's method: the penalised log-likelihood is concave and has only a
// few dozen weights, so a handful of exact steps converge.
Features train (const std::vector<const Track*>& set, const Features& scale, double lambda)
{
    constexpr int n = levelFeatureCount;
    Features w {};
    int usable = 0;
    for (auto* t : set)
        usable += t->label >= 0;
    if (usable == 0)
        return w;
    for (int iteration = 0; iteration < 30; ++iteration)
    {
        std::array<double, n> gradient {};
        std::array<std::array<double, n>, n> hessian {};
        for (auto* t : set)
        {
            if (t->label < 0)
                continue;
            const size_t m = t->features.size();
            std::vector<Features> x (m);
            std::vector<double> p (m);
            double top = -1e300;
            for (size_t c = 0; c < m; ++c)
            {
                p[c] = 0.0;
                for (int k = 0; k < n; ++k)
                    p[c] += w[(size_t) k] * (x[c][(size_t) k] = t->features[c][(size_t) k] / scale[(size_t) k]);
                top = std::max (top, p[c]);
            }
            double sum = 0.0;
            for (auto& v : p)
                sum += (v = std::exp (v - top));
            Features mean {};
            for (size_t c = 0; c < m; ++c)
            {
                p[c] /= sum;
                for (int k = 0; k < n; ++k)
                    mean[(size_t) k] += p[c] * x[c][(size_t) k];
            }
            for (size_t c = 0; c < m; ++c)
            {
                const double y = c == (size_t) t->label ? 1.0 : 0.0;
                for (int i = 0; i < n; ++i)
                {
                    gradient[(size_t) i] += (p[c] - y) * x[c][(size_t) i];
                    for (int j = 0; j < n; ++j)
                        hessian[(size_t) i][(size_t) j] += p[c] * (x[c][(size_t) i] - mean[(size_t) i]) * (x[c][(size_t) j] - mean[(size_t) j]);
                }
            }
        }
        // Solve (H / N + lambda) d = g / N + lambda w by elimination.
        std::array<std::array<double, n + 1>, n> a {};
        for (int i = 0; i < n; ++i)
        {
            for (int j = 0; j < n; ++j)
                a[(size_t) i][(size_t) j] = hessian[(size_t) i][(size_t) j] / usable + (i == j ? lambda : 0.0);
            a[(size_t) i][n] = gradient[(size_t) i] / usable + lambda * w[(size_t) i];
        }
        for (int i = 0; i < n; ++i)
        {
            int pivot = i;
            for (int r = i + 1; r < n; ++r)
                if (std::abs (a[(size_t) r][(size_t) i]) > std::abs (a[(size_t) pivot][(size_t) i]))
                    pivot = r;
            std::swap (a[(size_t) i], a[(size_t) pivot]);
            if (std::abs (a[(size_t) i][(size_t) i]) < 1e-12)
                continue;
            for (int r = 0; r < n; ++r)
                if (r != i)
                {
                    const double f = a[(size_t) r][(size_t) i] / a[(size_t) i][(size_t) i];
                    for (int c = i; c <= n; ++c)
                        a[(size_t) r][(size_t) c] -= f * a[(size_t) i][(size_t) c];
                }
        }
        double step = 0.0;
        for (int i = 0; i < n; ++i)
            if (std::abs (a[(size_t) i][(size_t) i]) >= 1e-12)
            {
                const double d = a[(size_t) i][n] / a[(size_t) i][(size_t) i];
                w[(size_t) i] -= d;
                step = std::max (step, std::abs (d));
            }
        if (step < 1e-6)
            break;
    }
    return w;
}

int choose (const Track& t, const Features& w, const Features& scale)
{
    int best = -1;
    double bestScore = -1e300;
    for (size_t c = 0; c < t.features.size(); ++c)
    {
        double s = 0.0;
        for (int k = 0; k < levelFeatureCount; ++k)
            s += w[(size_t) k] * t.features[c][(size_t) k] / scale[(size_t) k];
        if (s > bestScore)
        {
            bestScore = s;
            best = (int) c;
        }
    }
    return best;
}

bool correct (const Track& t, const Features& w, const Features& scale)
{
    const int c = choose (t, w, scale);
    return c >= 0 && std::abs (t.candidates[(size_t) c] - t.bpm) <= 0.04 * t.bpm;
}

int fit (const juce::StringArray& files, double lambda)
{
    const auto tracks = load (files);
    if (tracks.empty())
    {
        std::fprintf (stderr, "no features\n");
        return 1;
    }

    // Standard deviation of each feature over all candidates.
    Features scale {}, mean {};
    double count = 0.0;
    for (const auto& t : tracks)
        for (const auto& x : t.features)
        {
            for (int k = 0; k < levelFeatureCount; ++k)
                mean[(size_t) k] += x[(size_t) k];
            count += 1.0;
        }
    for (auto& m : mean)
        m /= count;
    for (const auto& t : tracks)
        for (const auto& x : t.features)
            for (int k = 0; k < levelFeatureCount; ++k)
                scale[(size_t) k] += (x[(size_t) k] - mean[(size_t) k]) * (x[(size_t) k] - mean[(size_t) k]);
    for (auto& s : scale)
        s = std::max (1e-6, std::sqrt (s / count));

    std::map<juce::String, std::vector<const Track*>> byCorpus;
    for (const auto& t : tracks)
        byCorpus[t.corpus].push_back (&t);

    std::printf ("lambda %g, %d tracks in %d corpora\n\n| held out | tracks | true level a candidate | chosen right (Acc1) |\n|---|---|---|---|\n",
                 lambda, (int) tracks.size(), (int) byCorpus.size());
    int heldRight = 0, heldTotal = 0;
    std::map<juce::String, std::pair<int, int>> perStyle;
    juce::String misses;
    for (const auto& [corpus, held] : byCorpus)
    {
        std::vector<const Track*> rest;
        for (const auto& t : tracks)
            if (t.corpus != corpus)
                rest.push_back (&t);
        const auto w = train (rest, scale, lambda);
        int right = 0, reachable = 0;
        for (auto* t : held)
        {
            const bool ok = correct (*t, w, scale);
            right += ok;
            reachable += t->label >= 0;
            auto& s = perStyle[t->style];
            s.first += ok;
            s.second += 1;
            if (! ok)
            {
                const int c = choose (*t, w, scale);
                misses << corpus << "/" << t->name << " true " << juce::String (t->bpm, 1) << " chose "
                       << (c >= 0 ? juce::String (t->candidates[(size_t) c], 1) : juce::String ("-"))
                       << (t->label < 0 ? " (no candidate)" : "") << "\n";
            }
        }
        heldRight += right;
        heldTotal += (int) held.size();
        std::printf ("| %s | %d | %d | %.1f%% |\n", corpus.toRawUTF8(), (int) held.size(), reachable, 100.0 * right / (double) held.size());
    }
    std::printf ("| all, each held out | %d | | %.1f%% |\n\nPer style (held out):\n", heldTotal, 100.0 * heldRight / heldTotal);
    for (const auto& [style, s] : perStyle)
        std::printf ("  %-14s %d/%d\n", style.toRawUTF8(), s.first, s.second);
    std::printf ("\nHeld-out misses:\n%s\n", misses.toRawUTF8());

    std::vector<const Track*> everything;
    for (const auto& t : tracks)
        everything.push_back (&t);
    const auto w = train (everything, scale, lambda);
    int right = 0;
    for (const auto& t : tracks)
        right += correct (t, w, scale);
    std::printf ("Fitted on all: %.1f%% of the same tracks. Weights (raw features):\n", 100.0 * right / (double) tracks.size());
    for (int k = 0; k < levelFeatureCount; ++k)
        std::printf ("%s%.6g,%s", k % 6 == 0 ? "    " : " ", w[(size_t) k] / scale[(size_t) k], k % 6 == 5 || k == levelFeatureCount - 1 ? "\n" : "");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode = argc > 1 ? argv[1] : "";
    juce::StringArray rest;
    for (int i = 2; i < argc; ++i)
        rest.add (argv[i]);
    if (mode == "features" && rest.size() >= 2)
    {
        const auto out = rest[0];
        rest.remove (0);
        return describe (out, rest);
    }
    if (mode == "show" && ! rest.isEmpty())
    {
        // The candidates and features of single files, for looking into a
        // choice.
        juce::AudioFormatManager formats;
        brimza::songformats::registerSongFormats (formats);
        for (const auto& name : rest)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (name)));
            if (reader == nullptr)
                continue;
            const int n = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (reader->sampleRate * 120.0));
            juce::AudioBuffer<float> audio (reader->numChannels > 1 ? 2 : 1, n);
            reader->read (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, n);
            const auto envelope = brimza::onsetEnvelope (audio, reader->sampleRate);
            for (const auto& level : brimza::describeLevels ({ envelope.onset, envelope.low, envelope.snare }, envelope.fps).levels)
            {
                std::printf ("%s\t%.3f", name.toRawUTF8(), level.bpm);
                for (auto v : level.features)
                    std::printf ("\t%.4f", v);
                std::printf ("\n");
            }
        }
        return 0;
    }
    if (mode == "fit" && ! rest.isEmpty())
    {
        double lambda = 0.03;
        while (rest[0].startsWith ("--"))
        {
            const auto value = rest[0].fromFirstOccurrenceOf ("=", false, false);
            if (rest[0].startsWith ("--lambda="))
                lambda = value.getDoubleValue();
            else if (rest[0].startsWith ("--drop="))
                for (const auto& k : juce::StringArray::fromTokens (value, ",", {}))
                    dropped.push_back (k.getIntValue());
            rest.remove (0);
        }
        return fit (rest, lambda);
    }
    std::fprintf (stderr, "usage: %s features OUT.tsv DIR... | fit [--lambda=L] [--drop=K,...] TSV... | show FILE...\n", argv[0]);
    return 2;
}
