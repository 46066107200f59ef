#!/usr/bin/python3
"""Renders drum and bass produced the several ways the genre is, with known
beats, to check that it reads at its tempo (160-178 BPM) and not at half,
two thirds or three quarters of it.

    bench/tempo-dnb.py OUT_DIR SEED [SONGS_PER_VARIANT]

Writes OUT_DIR/ (the WAV files, one NAME.beats per song: beat time, a tab,
position in the bar; truth.tsv in the layout brimza_tempo_compare reads;
productions.tsv saying how each song was made). Each seed deals the kits
its own way; keep one seed to tune on and another back until the end.

Variants: chopped breaks (amen- and think-like breaks cut up and
rearranged a beat at a time), two-step rollers (the kick on one and the and
of three, a rolling reese on the eighths, shaker), liquid (a soft snare
under a loud ride, pads and keys over a sub), neuro (a loud distorted bass
snarling on the sixteenths, mastered hard), jump-up (a wobble bass, its
low pass opening in time), half time (intros and breakdowns at half time
longer than the drops), a quiet snare after the kick on the and of three
over a loud sub, and dancefloor (a clap on the snare, a hoover-like reese,
open hats).

The drums are the kits of Debian's hydrogen-data and hydrogen-drumkits
(/usr/share/hydrogen/data/drumkits: Audiophob, BJA_Pacific,
ColomboAcousticDrumkit, ElectricEmpireKit, ForzeeStereo, GMRockKit,
HardElectro1, Millo-Drums_v.1, Millo_MultiLayered2, Millo_MultiLayered3,
TR808EmulationKit, The Black Pearl 1.0, VariBreaks, rumpf_kit_z01_h2), with
synthesised kicks beside them; the basses, pads and effects come from
bench/tempo-dance.py. The analysis was tuned on seed 1 (six songs a
variant) and checked on seed 2 (five a variant), held back until then.
"""
import hashlib
import multiprocessing
import os
import re
import sys

import numpy as np

from corpus_scripts import load as _load


dance = _load("tempo_dance", "tempo-dance.py")
styles = dance.styles
styles.PARTS = dict(styles.PARTS, ride=r"ride", shaker=r"shak|maraca|cabasa|tamb")

RATES = (44100, 48000)

# One bar of sixteen steps: "x" loud, "o" soft (a ghost note).
BREAKS = {
    "amen": [dict(kick="x.x.......xx....", snare="....x..o.x..x..o", hat="x.x.x.x.x.x.x.x."),
             dict(kick="x.x.......xx....", snare="....x..o.x..x..o", hat="x.x.x.x.x.x.x.x."),
             dict(kick="x.x.......x.....", snare="....x..o.x....x.", hat="x.x.x.x.x.x.x.x."),
             dict(kick="..x.......x.....", snare=".o..x..o.x....x.", hat="x.x.x.x.x.x.x.x.")],
    "think": [dict(kick="x.....x...x.....", snare="....x..o....x...", hat="xoxoxoxoxoxoxoxo"),
              dict(kick="x.....x...x..x..", snare="....x..o....x.o.", hat="xoxoxoxoxoxoxoxo")],
}

# Each variant: drum parts for the drop (16 or 32 steps), the bass's notes
# and timbres, gains against the kit's usual balance, and how hard it is
# mastered.
VARIANTS = {
    "breaks": dict(parts=None, bass="x.........x.....", kinds=("sub", "reese"), bass_gain=(0.8, 1.6),
                   snare_gain=0.6, drive=(1.5, 4.0), chords="pad"),
    "roller": dict(parts={"kick": "x.........x.....", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x.",
                          "shaker": "oooooooooooooooo"},
                   bass="x.x.x.x.x.x.x.x.", kinds=("reese",), bass_gain=(1.0, 2.0), snare_gain=0.6, drive=(1.5, 4.0),
                   chords="pad"),
    "liquid": dict(parts={"kick": "x.........x.....x.........x..x..", "snare": "....x.......x...",
                          "ride": "x.x.x.x.x.x.x.x.", "shaker": "oooooooooooooooo"},
                   bass="x.........x.....", kinds=("sub",), bass_gain=(1.0, 1.8), snare_gain=0.3, ride_gain=(0.5, 0.8),
                   drive=(1.0, 3.0), chords="keys"),
    "neuro": dict(parts={"kick": "x.........x.....x.....x...x.....", "snare": "....x.......x...",
                         "hat": "x.x.x.x.x.x.x.x."},
                  bass="x.....x...x...x.x.....x...x.x...", kinds=("neuro",), bass_gain=(2.0, 3.5), snare_gain=0.6,
                  drive=(4.0, 9.0), chords=None),
    "jumpup": dict(parts={"kick": "x.........x.....x.........x.....", "snare": "....x.......x.......x.......x..o",
                          "hat": "x.x.x.x.x.x.x.x.", "open": "..............x."},
                   bass="x.......x.x.....x.......x.....x.", kinds=("wobble",), bass_gain=(1.5, 3.0), snare_gain=0.6,
                   drive=(3.0, 7.0), chords="stab"),
    "halftime": dict(parts={"kick": "x.........x.....", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x.",
                            "shaker": "oooooooooooooooo"},
                     bass="x.........x.....", kinds=("reese", "sub", "neuro"), bass_gain=(1.0, 2.0), snare_gain=0.6,
                     drive=(2.0, 5.0), chords="pad", halftime_long=True),
    "quietsnare": dict(parts={"kick": "x.........x.....", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x.",
                              "shaker": "oooooooooooooooo"},
                       bass="x.........x.....", kinds=("sub",), bass_gain=(1.8, 3.0), snare_gain=0.25,
                       drive=(2.0, 5.0), chords="pad"),
    "dancefloor": dict(parts={"kick": "x.........x.....", "snare": "....x.......x...", "clap": "....x.......x...",
                              "hat": "..x...x...x...x.", "open": "..x...x...x...x."},
                       bass="x..x......x..x..", kinds=("hoover", "reese"), bass_gain=(1.2, 2.2), snare_gain=0.6,
                       drive=(3.0, 6.0), chords="stab"),
}
ORDER = sorted(VARIANTS)

HALFTIME = {"kick": "x.........x.....", "snare": "........x.......", "hat": "x.x.x.x.x.x.x.x."}
GAIN = {"kick": 1.0, "snare": 0.6, "clap": 0.5, "hat": 0.25, "open": 0.3, "ride": 0.35, "rim": 0.3, "shaker": 0.2}


def chopped(rng, which):
    """One bar of a break, a beat at a time from its bars, the way a
    producer cuts and rearranges one (the first beat mostly kept)."""
    bars = BREAKS[which]
    base = bars[int(rng.integers(0, len(bars)))]
    if rng.random() < 0.5:
        return dict(base)
    out = {p: "" for p in base}
    for beat in range(4):
        src = bars[int(rng.integers(0, len(bars)))]
        b = beat if (beat == 0 and rng.random() < 0.8) else int(rng.integers(0, 4))
        for p in base:
            out[p] += src[p][4 * b:4 * b + 4]
    return out


def render(variant, v, bpm, rate, kit, rng, seconds):
    parts = {p: styles.one_shot(path, rate) for p, path in kit.items()}
    kick_kind = ("kit", "synth")[int(rng.integers(0, 2))]
    if kick_kind != "kit":
        parts["kick"] = dance.synth_kick(rate, kick_kind, rng)
    beat_samples = int(0.95 * 60.0 / bpm * rate)
    if len(parts["kick"]) > beat_samples:
        parts["kick"] = parts["kick"][:beat_samples] * np.minimum(1.0, (beat_samples - np.arange(beat_samples)) / (0.01 * rate))
    bass_kind = v["kinds"][int(rng.integers(0, len(v["kinds"])))]
    swing = float(rng.uniform(0.5, 0.54))
    jitter = float(rng.uniform(0.001, 0.004))
    step = 60.0 / bpm / 4.0
    bar_seconds = 16 * step
    which_break = ("amen", "think")[int(rng.integers(0, 2))]

    start = ("silence", "cut", "fade")[int(rng.choice(3, p=[0.5, 0.3, 0.2]))]
    lead = float(rng.uniform(0.02, 0.6)) if start != "cut" else -float(rng.uniform(2.0, 20.0))
    total_bars = int((seconds - lead) / bar_seconds) + 1
    # The song's sections, bar by bar: intro, drop, breakdown, drop.
    if v.get("halftime_long"):
        intro_bars, drop_bars, break_bars = int(rng.choice([16, 24])), 8, int(rng.choice([12, 16]))
        intro_kind, break_kind = "halftime", "halftime"
    else:
        intro_bars = int(rng.choice([0, 4, 8, 16])) if start != "cut" else 0
        drop_bars = int(rng.integers(12, 20))
        break_bars = int(rng.choice([4, 8]))
        intro_kind = ("halftime", "hats", "pads")[int(rng.integers(0, 3))]
        break_kind = ("halftime", "pads")[int(rng.integers(0, 2))]
    section = []
    for bar in range(total_bars):
        if bar < intro_bars:
            section.append(intro_kind)
        else:
            k = (bar - intro_bars) % (drop_bars + break_bars)
            section.append("drop" if k < drop_bars else break_kind)

    key = 33 + int(rng.integers(0, 12))
    progression = dance.PROGRESSIONS[int(rng.integers(0, len(dance.PROGRESSIONS)))]
    n = int(seconds * rate)
    kick = np.zeros(n)
    drums = np.zeros(n)
    bass = np.zeros(n)
    pad = np.zeros(n)
    snare_gain = v["snare_gain"] * float(rng.uniform(0.8, 1.2))
    ride_gain = float(rng.uniform(*v.get("ride_gain", (0.35, 0.35))))

    def when(bar, s, jit=True):
        t = lead + bar * bar_seconds + s * step
        if s % 2 == 1:
            t += (2.0 * swing - 1.0) * step
        if jit:
            t += float(rng.normal(0.0, jitter))
        return t * rate

    beats = []
    kick_times = []
    for bar in range(total_bars):
        for b in range(4):
            t = lead + bar * bar_seconds + b * 4 * step
            if 0.0 <= t < seconds - 0.05:
                beats.append((t, b + 1))
        sec = section[bar]
        if sec == "drop":
            pattern = chopped(rng, which_break) if v["parts"] is None else v["parts"]
        elif sec == "halftime":
            pattern = dict(HALFTIME)
            if "ride" in (v["parts"] or {}):
                pattern["ride"] = "x...x...x...x..."
        elif sec == "hats":
            pattern = {"hat": "x.x.x.x.x.x.x.x."}
        else:
            pattern = {}
        for part, pat in pattern.items():
            for s in range(16):
                c = pat[(bar * 16 + s) % len(pat)]
                if c == ".":
                    continue
                gain = (1.0 if c == "x" else 0.4) * float(rng.uniform(0.8, 1.0)) * GAIN[part]
                if part == "snare":
                    gain *= snare_gain / 0.6
                if part == "ride":
                    gain *= ride_gain / 0.35
                at = when(bar, s)
                if part == "kick":
                    add_at = kick
                    kick_times.append(at / rate)
                else:
                    add_at = drums
                dance.add(add_at, parts.get(part, parts["hat"]), at, gain)
        root = key + progression[(bar // 2) % len(progression)]
        freq = 440.0 * 2 ** ((root - 69) / 12.0)
        if sec == "drop" or (sec == "halftime" and rng.random() < 0.5):
            pat = v["bass"] if sec == "drop" else "x...............x..............."
            for s in range(16):
                if pat[(bar * 16 + s) % len(pat)] != "x":
                    continue
                length = 1
                while s + length < 16 and pat[(bar * 16 + s + length) % len(pat)] != "x" and length < 16:
                    length += 1
                dance.add(bass, dance.bass_note(bass_kind, freq, length * step * 0.95, rate, rng, 4 * step),
                          when(bar, s), 1.0)
        chord = [freq * 4 * 2 ** (i / 12.0) for i in (0, 3, 7, 10)]
        if v["chords"] in ("pad", "keys") or sec in ("pads", "halftime", "hats"):
            for f in chord:
                dance.add(pad, dance.chord_note(f, bar_seconds, rate, "pad"), when(bar, 0, False), 1.0)
        if v["chords"] == "keys" and sec == "drop":
            for s in (0, 6, 10):
                for f in chord:
                    dance.add(pad, dance.chord_note(f / 2, 3 * step, rate, "piano"), when(bar, s), 0.6)
        elif v["chords"] == "stab" and sec == "drop":
            for s in (3, 11):
                for f in chord:
                    dance.add(pad, dance.chord_note(f, 1.5 * step, rate, "stab"), when(bar, s), 1.0)

    depth = float(rng.uniform(0.2, 0.7)) if rng.random() < 0.6 else 0.0
    pump = dance.sidechain(kick_times, n, rate, depth, float(rng.uniform(0.06, 0.15)) if depth > 0 else 0.0)
    peak = dance.peak

    kick /= peak(kick)
    bass_gain = float(rng.uniform(*v["bass_gain"]))
    mix = kick * 0.9 + drums * 0.9 / max(1.0, peak(drums))
    mix += bass / peak(bass) * 0.9 * bass_gain * pump
    mix += pad / peak(pad) * float(rng.uniform(0.15, 0.4)) * pump
    if rng.random() < 0.8:
        wet = dance.reverb(drums + 0.5 * pad, rate, float(rng.uniform(0.2, 0.9)), rng)
        mix += wet / peak(wet) * float(rng.uniform(0.1, 0.3))
    drive = float(rng.uniform(*v["drive"]))
    mix = np.tanh(drive * mix / peak(mix)) / np.tanh(drive)
    if start == "fade":
        fade = int(float(rng.uniform(2.0, 6.0)) * rate)
        mix[:fade] *= np.linspace(0.0, 1.0, fade) ** 2
    mix *= 0.89 / peak(mix)
    facts = "%s kick, %s bass x%.1f, snare x%.2f, drive %.1f, %s start, %d intro bars (%s), break %s" % (
        kick_kind, bass_kind, bass_gain, snare_gain, drive, start, intro_bars, intro_kind, break_kind)
    return mix, beats, facts


def song(job):
    out, seed, si, variant, i, per, kits = job
    v = VARIANTS[variant]
    digest = hashlib.sha1(("dnb-%s-%d-%d" % (variant, i, seed)).encode()).digest()
    rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
    bpm = round(160.0 + 18.0 * (i + float(rng.uniform(0.0, 1.0))) / per, 2)
    rate = RATES[(i + si + seed) % len(RATES)]
    kit_name, kit = kits[(si * 3 + i + seed) % len(kits)]
    seconds = float(rng.uniform(55.0, 80.0))
    mix, beats, facts = render(variant, v, bpm, rate, kit, rng, seconds)
    slug = re.sub(r"[^a-z0-9]+", "-", kit_name.lower()).strip("-")
    base = "dnb-%s-%d-%g-%s-%dk" % (variant, i, bpm, slug, rate // 1000)
    styles.write_wav(os.path.join(out, base + ".wav"), mix, rate)
    with open(os.path.join(out, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    first_downbeat = next(t for t, b in beats if b == 1)
    return (base + ".wav", "drum-and-bass %s %s" % (variant, kit_name), "%g" % bpm, "%.5f" % first_downbeat, 4,
            "%.3f" % seconds, base + ".beats"), "%s\t%s" % (base, facts)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, seed = sys.argv[1], int(sys.argv[2])
    per = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    kits = []
    for name in sorted(os.listdir(styles.KITS)):
        if os.path.exists(os.path.join(styles.KITS, name, "drumkit.xml")):
            parts = styles.kit_parts(os.path.join(styles.KITS, name))
            if parts:
                parts.setdefault("shaker", parts["hat"])
                parts.setdefault("ride", parts["open"])
                kits.append((name, parts))
    if not kits:
        sys.exit("no usable drum kit under %s (install hydrogen-data and hydrogen-drumkits)" % styles.KITS)
    os.makedirs(out, exist_ok=True)
    jobs = [(out, seed, si, variant, i, per, kits) for si, variant in enumerate(ORDER) for i in range(per)]
    rows, facts = [], []
    with multiprocessing.Pool(int(os.environ.get("BRIMZA_JOBS", "2"))) as pool:
        for row, fact in pool.imap(song, jobs, chunksize=1):
            rows.append(row)
            facts.append(fact)
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
        for row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")
    with open(os.path.join(out, "productions.tsv"), "w") as f:
        f.write("\n".join(facts) + "\n")
    print("%s: %d songs" % (out, len(rows)))


if __name__ == "__main__":
    main()
