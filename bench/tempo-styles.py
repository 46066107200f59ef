#!/usr/bin/python3
"""Renders songs in the drum-machine styles DJs play, with known beats, as a
check of the tempo analysis that is made apart from its own C++ generator
(bench/TempoCorpus.cpp) and that it is never tuned on.

    bench/tempo-styles.py [OUT_DIR [SEED]]     (default /work/corpora/tempo, 30)

Writes OUT_DIR/styles-tune/ and OUT_DIR/styles-report/, each with the WAV
files, one NAME.beats per song (beat time, a tab, position in the bar) and
truth.tsv in the layout brimza_tempo_compare reads. The split is fixed: for
each style the songs are numbered in the order they are made and every third
one (0, 3, ...) goes to styles-tune, the others to styles-report; the seed
only varies the details, so the same seed always makes the same files.

Styles (tempo range in BPM): house 120-128 and techno 125-140 (four on the
floor, off-beat bass, open hats on the off-beat), trance 132-140 (rolling
off-beat bass), drum and bass 170-178 (two-step break, sub bass), hip hop /
boom bap 85-100 with swing, reggaeton dembow 90-100, UK garage 130-135
(shuffled two-step), dubstep 140 (half-time drums, annotated at 140),
hardcore 160-200 and slow songs 60-80 (ballad). Each song has drums, a bass
line and chords (a pad, or stabs), humanised timing and velocities, an intro
without kick drum now and then, and is written at 44.1, 48 or 96 kHz.

The drums are the kits of Debian's hydrogen-data and hydrogen-drumkits
(/usr/share/hydrogen/data/drumkits, each kit's drumkit.xml names its
samples); bass and chords are synthesised here.
"""
import functools
import hashlib
import multiprocessing
import os
import re
import subprocess
import sys
import wave
import xml.etree.ElementTree as ET

import numpy as np

KITS = os.environ.get("BRIMZA_DRUMKITS", "/usr/share/hydrogen/data/drumkits")
RATES = (44100, 48000, 96000)
SONGS_PER_STYLE = 9

# Which instrument of a kit plays which part: the first name that matches.
PARTS = {
    "kick": r"kick|bass ?drum|\bbd\b",
    "snare": r"snare(?! roll)(?!.*rim)",
    "clap": r"clap",
    "hat": r"clos|hh closed|hat cl|\bhat\b(?!.*(open|op|pedal|pd|semi))",
    "open": r"open|\bop\b|opened|hat op",
    "rim": r"stick|rim",
}

# Sixteen steps a bar (two bars where a pattern is 32 long): "x" loud,
# "o" soft, "." nothing.
STYLES = {
    "house": dict(tempo=(120, 128), swing=0.0, jitter=0.002, chords="stab", parts={
        "kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
        "hat": "o.o.o.o.o.o.o.o."}, bass="..x...x...x...x."),
    "techno": dict(tempo=(125, 140), swing=0.0, jitter=0.001, chords="pad", parts={
        "kick": "x...x...x...x...", "open": "..x...x...x...x.", "hat": "oooooooooooooooo",
        "rim": "...o.....o....o."}, bass=".xx..xx..xx..xx."),
    "trance": dict(tempo=(132, 140), swing=0.0, jitter=0.001, chords="pad", parts={
        "kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x."},
        bass=".xxx.xxx.xxx.xxx"),
    "drum-and-bass": dict(tempo=(170, 178), swing=0.0, jitter=0.002, chords="pad", parts={
        "kick": "x.........x.....", "snare": "....x.......x...", "hat": "x.o.x.o.x.o.x.oo",
        "open": ".............x.."}, bass="x.........x....."),
    "hip-hop": dict(tempo=(85, 100), swing=0.6, jitter=0.008, chords="pad", parts={
        "kick": "x......x.xx.....", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.xo"},
        bass="x......x.x......"),
    "reggaeton": dict(tempo=(90, 100), swing=0.0, jitter=0.003, chords="stab", parts={
        "kick": "x...x...x...x...", "snare": "...x..x....x..x.", "hat": "x.x.x.x.x.x.x.x."},
        bass="x..x..x.x..x..x."),
    "uk-garage": dict(tempo=(130, 135), swing=0.62, jitter=0.003, chords="stab", parts={
        "kick": "x.........x.....", "snare": "....x.......x...", "hat": "oxoxoxoxoxoxoxox",
        "rim": ".......o......o."}, bass="x..x......x..x.."),
    "dubstep": dict(tempo=(140, 140), swing=0.0, jitter=0.002, chords="pad", parts={
        "kick": "x.......................x.......", "snare": "........x...............x.......",
        "hat": "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x."}, bass="x.....x.....x...x.....x...x....."),
    "hardcore": dict(tempo=(160, 200), swing=0.0, jitter=0.001, chords="stab", parts={
        "kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x."},
        bass="..x...x...x...x."),
    "slow": dict(tempo=(60, 80), swing=0.0, jitter=0.012, chords="pad", parts={
        "kick": "x.......x.o.....", "snare": "....x.......x...", "hat": "x.o.x.o.x.o.x.o."},
        bass="x.......x......."),
}

# Minor-key chord progressions, as semitones above the key's root.
PROGRESSIONS = [[0, 8, 3, 10], [0, 5, 8, 7], [0, 10, 8, 10], [0, 3, 5, 3]]


def kit_instruments(folder):
    """(lower-case name, sample path) of each instrument in a kit, in the
    kit's order, with the loudest layer's sample."""
    root = ET.parse(os.path.join(folder, "drumkit.xml")).getroot()
    ns = root.tag.split("}")[0] + "}" if root.tag.startswith("{") else ""
    instruments = []
    for ins in root.iter(ns + "instrument"):
        name = (ins.findtext(ns + "name") or "").lower()
        best, loudest = None, -1.0
        for layer in ins.iter(ns + "layer"):
            f = layer.findtext(ns + "filename")
            top = float(layer.findtext(ns + "max") or 1.0)
            if f and top > loudest and os.path.exists(os.path.join(folder, f)):
                best, loudest = f, top
        if best is None:
            f = ins.findtext(ns + "filename")
            if f and os.path.exists(os.path.join(folder, f)):
                best = f
        if best and "empty" not in best.lower():
            instruments.append((name, os.path.join(folder, best)))
    return instruments


def kit_parts(folder):
    """The sample file of each part in a kit, the loudest layer of the first
    instrument whose name matches; None where the kit lacks a kick."""
    instruments = kit_instruments(folder)
    parts = {}
    for part, pattern in PARTS.items():
        for name, path in instruments:
            if re.search(pattern, name) and path not in parts.values():
                parts[part] = path
                break
    if "kick" not in parts or "hat" not in parts:
        return None
    parts.setdefault("snare", parts.get("clap") or parts.get("rim"))
    parts.setdefault("clap", parts["snare"])
    parts.setdefault("open", parts["hat"])
    parts.setdefault("rim", parts["hat"])
    return parts if parts["snare"] else None


_decoded = {}


def one_shot(path, rate):
    key = (path, rate)
    if key not in _decoded:
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", str(rate), "-f", "f32le", "-"],
                             check=True, capture_output=True).stdout
        x = np.frombuffer(raw, dtype=np.float32).astype(np.float64)
        x = x[:int(rate * 1.5)]
        peak = np.max(np.abs(x)) if len(x) else 0.0
        _decoded[key] = x / peak if peak > 0 else x
    return _decoded[key]


def add(mix, sound, at, gain):
    s = int(round(at))
    if s < 0 or s >= len(mix):
        return
    n = min(len(sound), len(mix) - s)
    mix[s:s + n] += gain * sound[:n]


@functools.lru_cache(maxsize=512)
def synth_note(freq, seconds, rate, kind):
    """A bass or chord note: a few harmonics under an envelope (cached: a
    song's progression repeats every few bars)."""
    n = max(1, int(seconds * rate))
    t = np.arange(n) / rate
    if kind == "sub":
        wave_ = np.sin(2 * np.pi * freq * t) + 0.25 * np.sin(4 * np.pi * freq * t)
        attack, release = 0.004, 0.03
    elif kind == "bass":
        wave_ = sum(np.sin(2 * np.pi * freq * k * t) / k for k in range(1, 6))
        attack, release = 0.003, 0.02
    else:  # pad or stab: a detuned saw, fewer harmonics up high
        wave_ = sum(np.sin(2 * np.pi * freq * d * k * t) / k for k in range(1, 5) for d in (0.997, 1.003)) * 0.5
        attack, release = (0.25, 0.3) if kind == "pad" else (0.004, 0.05)
    env = np.minimum(1.0, t / attack) * np.minimum(1.0, np.maximum(0.0, (seconds - t) / release))
    if kind in ("bass", "stab"):
        env *= np.exp(-t * (3.0 if kind == "bass" else 8.0))
    return wave_ * env


def render(style, groove, bpm, rate, kit, rng, seconds=45.0):
    parts = {p: one_shot(path, rate) for p, path in kit.items()}
    step = 60.0 / bpm / 4.0
    lead = float(rng.uniform(0.05, 1.0))
    intro_bars = 2 if rng.random() < 0.35 else 0
    key = 33 + int(rng.integers(0, 12))  # A1..G#2 as the bass's root note
    progression = PROGRESSIONS[int(rng.integers(0, len(PROGRESSIONS)))]
    n = int(seconds * rate)
    drums = np.zeros(n + rate)
    tonal = np.zeros(n + rate)

    def when(bar, s, jitter=True):
        # Swing (the share of a pair of sixteenths the first one takes)
        # delays every second sixteenth.
        t = lead + (bar * 16 + s) * step
        if s % 2 == 1 and groove["swing"]:
            t += (2.0 * groove["swing"] - 1.0) * step
        if jitter:
            t += float(rng.normal(0.0, groove["jitter"]))
        return max(0.0, t) * rate

    bars = int((seconds - lead) / (16 * step))
    beats = []
    for bar in range(bars):
        for b in range(4):
            beats.append((lead + (bar * 16 + b * 4) * step, b + 1))
        for part, pattern in groove["parts"].items():
            if part == "kick" and bar < intro_bars:
                continue
            length = len(pattern)
            for s in range(16):
                c = pattern[(bar * 16 + s) % length]
                if c == ".":
                    continue
                gain = (0.9 if c == "x" else 0.45) * float(rng.uniform(0.85, 1.0))
                gain *= {"kick": 1.0, "snare": 0.7, "clap": 0.6, "hat": 0.3, "open": 0.3, "rim": 0.35}[part]
                add(drums, parts[part], when(bar, s), gain)
        root = key + progression[bar % len(progression)]
        freq = 440.0 * 2 ** ((root - 69) / 12.0)
        if bar >= intro_bars or style in ("slow", "hip-hop"):
            bass = groove["bass"]
            kind = "sub" if style in ("drum-and-bass", "dubstep") else "bass"
            for s in range(16):
                if bass[(bar * 16 + s) % len(bass)] == "x":
                    length = 1
                    while s + length < 16 and bass[(bar * 16 + s + length) % len(bass)] == "." and length < 8:
                        length += 1
                    add(tonal, synth_note(freq, length * step * 0.9, rate, kind), when(bar, s), 0.5)
        chord = [freq * 4 * 2 ** (i / 12.0) for i in (0, 3, 7)]
        if groove["chords"] == "pad":
            for f in chord:
                add(tonal, synth_note(f, 16 * step, rate, "pad"), when(bar, 0, False), 0.08)
        else:
            for s in (2, 6, 10, 14) if style != "reggaeton" else (0, 8):
                for f in chord:
                    add(tonal, synth_note(f, 1.5 * step, rate, "stab"), when(bar, s), 0.1)
    mix = drums[:n] + tonal[:n]
    mix *= 0.89 / max(1e-9, np.max(np.abs(mix)))
    return mix, lead, beats


def write_wav(path, audio, rate, channels=2):
    """16-bit WAV of `audio` on every channel."""
    pcm = np.clip(audio * 32767.0, -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.repeat(pcm[:, None], channels, axis=1).tobytes())


def song(job):
    """Renders one song; returns its split and truth row."""
    out, seed, si, style, i, kits = job
    groove = STYLES[style]
    digest = hashlib.sha1(("%s-%d-%d" % (style, i, seed)).encode()).digest()
    rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
    lo, hi = groove["tempo"]
    # Spread over the range, then a random fraction of a BPM.
    bpm = lo + (hi - lo) * (i + 0.5) / SONGS_PER_STYLE if hi > lo else lo
    bpm = round(bpm + float(rng.uniform(-0.4, 0.4)) * (hi > lo), 2)
    rate = RATES[(i + si) % len(RATES)]
    # A step prime to the number of kits, so that each style meets most kits.
    kit_name, kit = kits[(si * 5 + i * 3) % len(kits)]
    mix, lead, beats = render(style, groove, bpm, rate, kit, rng)
    part = "styles-tune" if i % 3 == 0 else "styles-report"
    folder = os.path.join(out, part)
    slug = re.sub(r"[^a-z0-9]+", "-", kit_name.lower()).strip("-")
    base = "%s-%d-%g-%s-%dk" % (style, i, bpm, slug, rate // 1000)
    write_wav(os.path.join(folder, base + ".wav"), mix, rate)
    with open(os.path.join(folder, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    return part, (base + ".wav", "%s %s" % (style, kit_name), "%g" % bpm, "%.5f" % lead, 4,
                  "%.3f" % (len(mix) / rate), base + ".beats")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/work/corpora/tempo"
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    kits = []
    for name in sorted(os.listdir(KITS)):
        if os.path.exists(os.path.join(KITS, name, "drumkit.xml")):
            parts = kit_parts(os.path.join(KITS, name))
            if parts:
                kits.append((name, parts))
    if not kits:
        sys.exit("no usable drum kit under %s (install hydrogen-data and hydrogen-drumkits)" % KITS)
    rows = {"styles-tune": [], "styles-report": []}
    for part in rows:
        os.makedirs(os.path.join(out, part), exist_ok=True)
    jobs = [(out, seed, si, style, i, kits) for si, style in enumerate(sorted(STYLES))
            for i in range(SONGS_PER_STYLE)]
    workers = int(os.environ.get("BRIMZA_JOBS", "4"))
    with multiprocessing.Pool(workers) as pool:
        for part, row in pool.map(song, jobs, chunksize=1):
            rows[part].append(row)
    for part, r in rows.items():
        with open(os.path.join(out, part, "truth.tsv"), "w") as f:
            f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
            for row in r:
                f.write("\t".join(str(x) for x in row) + "\n")
    print("styles in %s/styles-tune and %s/styles-report (%d kits)" % (out, out, len(kits)))


if __name__ == "__main__":
    main()
