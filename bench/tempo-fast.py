#!/usr/bin/python3
"""Renders fast songs the way they are played (swing and bebop on the ride,
punk, d-beat, skank beat, thrash, polka and ska at 170-260 BPM) beside the
slower grooves a doubling of the tempo must leave alone (hip hop and boom
bap, trap and drill at half time, a one drop, a slow shuffle, a waltz), with
known beats, to tune and check the choice of the tempo level on.

    bench/tempo-fast.py OUT_DIR [SEED [SONGS_PER_STYLE]]   (default seed 7, 6 songs)

Writes OUT_DIR/fast-SEED/ with the WAV files, one NAME.beats per song and
truth.tsv in the layout brimza_tempo_compare reads. One seed tunes, another
reports (bench's habit: tune on 7, report on 2026).

The drums are the kits of Debian's hydrogen-data and hydrogen-drumkits, both
acoustic and electronic; bass and chords are synthesised as in
bench/tempo-styles.py, whose kit reading, note synthesis and writing this
reuses.
"""
import hashlib
import importlib.util
import multiprocessing
import os
import re
import sys

import numpy as np

_spec = importlib.util.spec_from_file_location("tempo_styles", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                            "tempo-styles.py"))
styles = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(styles)

# The ride and the hi-hat's foot, on top of tempo-styles' parts.
styles.PARTS.update({
    "ride": r"ride(?!.*bell)(?!.*cup)",
    "pedal": r"pedal(?!.*tamb)|\bpd\b|foot",
    "crash": r"crash(?!.*ride)",
})

# Patterns: `div` steps a beat (4: sixteenths, 3: triplet eighths), `beats`
# a bar; a pattern spans one bar or two. "x" loud, "o" soft, "." nothing.
# "bombs": the chance, on each step, of a snare or kick off the pattern (a
# bebop drummer's comping). bass: "walk" (a note on every beat, moving),
# "two" (on one and three), or a pattern of its own; chords: "pad", "skank"
# (off-beat stabs), "eighths" (a stab on every eighth), "comp" (stabs at
# random), or None.
S = dict
STYLES = {
    # Fast music: the annotated beat is the fast one.
    "swing": S(tempo=(180, 260), div=3, beats=4, jitter=0.004, bombs=0.0, bass="walk", chords="comp", parts={
        "ride": "x..x.ox..x.o", "pedal": "...x.....x..", "kick": "o..o..o..o.."}),
    "swing-nobass": S(tempo=(180, 260), div=3, beats=4, jitter=0.004, bombs=0.04, bass=None, chords="comp", parts={
        "ride": "x..x.ox..x.o", "pedal": "...x.....x.."}),
    "bebop": S(tempo=(200, 260), div=3, beats=4, jitter=0.005, bombs=0.07, bass="walk", chords="comp", parts={
        "ride": "x..x.ox..x.o", "pedal": "...x.....x..", "snare": "..o.....o..."}),
    "punk": S(tempo=(170, 220), div=4, beats=4, jitter=0.004, bombs=0.0, bass="x.x.x.x.x.x.x.x.", chords="eighths", parts={
        "kick": "x.......x.x.....", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x."}),
    "d-beat": S(tempo=(170, 220), div=4, beats=4, jitter=0.004, bombs=0.0, bass="x.x.x.x.x.x.x.x.", chords="eighths", parts={
        "kick": "x.....x.x.....x.", "snare": "....x.......x...", "crash": "x...x...x...x..."}),
    "skank-beat": S(tempo=(170, 220), div=4, beats=4, jitter=0.004, bombs=0.0, bass="x...x...x...x...", chords="eighths", parts={
        "kick": "x...x...x...x...", "snare": "..x...x...x...x.", "crash": "x...x...x...x..."}),
    "thrash": S(tempo=(180, 240), div=4, beats=4, jitter=0.003, bombs=0.0, bass="x.x.x.x.x.x.x.x.", chords="eighths", parts={
        "kick": "x.x.x.x.x.x.x.x.", "snare": "....x.......x...", "hat": "x...x...x...x..."}),
    "polka": S(tempo=(180, 220), div=4, beats=4, jitter=0.005, bombs=0.0, bass="x...x...x...x...", chords="skank", parts={
        "kick": "x...x...x...x...", "snare": "..x...x...x...x.", "hat": "..o...o...o...o."}),
    "ska": S(tempo=(180, 220), div=4, beats=4, jitter=0.004, bombs=0.0, bass="walk", chords="skank", parts={
        "kick": "x.......x.......", "snare": "....x.......x...", "hat": "..x...x...x...x.", "open": "..o...o...o...o."}),
    # Guards: slower grooves read right now, which must stay.
    "hip-hop": S(tempo=(85, 100), div=4, beats=4, jitter=0.008, bombs=0.0, swing=0.62, bass="x......x.x......", chords="pad",
                 parts={"kick": "x......x.xx.....", "snare": "....x.......x...", "hat": "xoxoxoxoxoxoxoxo"}),
    "boom-bap": S(tempo=(85, 98), div=4, beats=4, jitter=0.008, bombs=0.0, swing=0.58, bass="x.....x...x.....", chords="pad",
                  parts={"kick": "x.....x...x..x..", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x."}),
    "trap": S(tempo=(130, 150), div=4, beats=4, jitter=0.001, bombs=0.0, bass="x.....x.........x.........x.....", chords="pad",
              parts={"kick": "x.....x.........x.........x.....", "snare": "........x...............x.......",
                     "hat": "x.x.x.x.x.x.xxxxx.x.x.x.x.x.x.x."}),
    "drill": S(tempo=(138, 146), div=4, beats=4, jitter=0.001, bombs=0.0, bass="x.....x...x.....", chords="pad",
               parts={"kick": "x.......................x.......", "snare": "........x..............x....x...",
                      "hat": "x..x..x.x..x..x.x..x..x.x..x..x."}),
    "one-drop": S(tempo=(70, 90), div=4, beats=4, jitter=0.006, bombs=0.0, swing=0.6, bass="x.....x.x.......", chords="skank",
                  parts={"kick": "........x.......", "rim": "........x.......", "hat": "x.x.x.x.x.x.x.x."}),
    "shuffle": S(tempo=(90, 110), div=3, beats=4, jitter=0.006, bombs=0.0, bass="x.xx.xx.xx.x", chords="comp", parts={
        "kick": "x.....x.....", "snare": "...x.....x..", "hat": "x.xx.xx.xx.x"}),
    "waltz": S(tempo=(85, 110), div=4, beats=3, jitter=0.008, bombs=0.0, bass="x...........", chords="skank", parts={
        "kick": "x...........", "snare": "....x...x...", "hat": "x...x...x..."}),
}
GAINS = {"kick": 1.0, "snare": 0.7, "clap": 0.6, "hat": 0.3, "open": 0.3, "rim": 0.35, "ride": 0.35, "pedal": 0.3, "crash": 0.3}


def fast_kit_parts(folder):
    parts = styles.kit_parts(folder)
    if parts is None:
        return None
    parts.setdefault("ride", parts.get("crash") or parts["open"])
    parts.setdefault("pedal", parts["hat"])
    parts.setdefault("crash", parts["ride"])
    return parts


def render(style, groove, bpm, rate, kit, rng, seconds=40.0):
    parts = {p: styles.one_shot(path, rate) for p, path in kit.items()}
    div, beats_per_bar = groove["div"], groove["beats"]
    steps = div * beats_per_bar
    step = 60.0 / bpm / div
    swing = groove.get("swing", 0.0)
    lead = float(rng.uniform(0.05, 1.0))
    key = 33 + int(rng.integers(0, 12))
    progression = styles.PROGRESSIONS[int(rng.integers(0, len(styles.PROGRESSIONS)))]
    n = int(seconds * rate)
    drums = np.zeros(n + rate)
    tonal = np.zeros(n + rate)

    def when(bar, s, jitter=True):
        t = lead + (bar * steps + s) * step
        if div == 4 and s % 2 == 1 and swing:
            t += (2.0 * swing - 1.0) * step
        if jitter:
            t += float(rng.normal(0.0, groove["jitter"]))
        return max(0.0, t) * rate

    bars = int((seconds - lead) / (steps * step))
    beats = []
    walk = 0
    for bar in range(bars):
        for b in range(beats_per_bar):
            beats.append((lead + (bar * steps + b * div) * step, b + 1))
        for part, pattern in groove["parts"].items():
            for s in range(steps):
                c = pattern[(bar * steps + s) % len(pattern)]
                if c == ".":
                    continue
                gain = (0.9 if c == "x" else 0.45) * float(rng.uniform(0.85, 1.0)) * GAINS[part]
                add_at = when(bar, s)
                styles.add(drums, parts[part], add_at, gain)
        if groove["bombs"]:
            for s in range(steps):
                if rng.random() < groove["bombs"]:
                    part = "snare" if rng.random() < 0.6 else "kick"
                    styles.add(drums, parts[part], when(bar, s), GAINS[part] * float(rng.uniform(0.4, 0.9)))
        root = key + progression[bar % len(progression)]
        freq = 440.0 * 2 ** ((root - 69) / 12.0)
        bass = groove["bass"]
        if bass == "walk" or bass == "two":
            for b in range(beats_per_bar):
                if bass == "two" and b % 2:
                    continue
                # A walking line: the root on one, then steps of the scale
                # and chromatic approaches.
                walk = 0 if b == 0 else walk + int(rng.choice([-2, -1, 1, 2, 3]))
                f = freq * 2 ** (walk / 12.0)
                styles.add(tonal, styles.synth_note(round(f, 2), div * step * (0.9 if bass == "walk" else 1.8), rate, "bass"),
                           when(bar, b * div), 0.5)
        elif bass:
            for s in range(steps):
                if bass[(bar * steps + s) % len(bass)] == "x":
                    length = 1
                    while s + length < steps and bass[(bar * steps + s + length) % len(bass)] == "." and length < 8:
                        length += 1
                    styles.add(tonal, styles.synth_note(freq, length * step * 0.9, rate, "bass"), when(bar, s), 0.5)
        chord = [freq * 4 * 2 ** (i / 12.0) for i in (0, 3, 7)]
        kind = groove["chords"]
        if kind == "pad":
            for f in chord:
                styles.add(tonal, styles.synth_note(f, steps * step, rate, "pad"), when(bar, 0, False), 0.08)
        elif kind in ("skank", "eighths", "comp"):
            if kind == "skank":
                places = [b * div + div // 2 for b in range(beats_per_bar)] if div == 4 else [b * div + 2 for b in range(beats_per_bar)]
                if style == "waltz":
                    places = [4, 8]
            elif kind == "eighths":
                places = list(range(0, steps, 2))
            else:
                places = [s for s in range(steps) if rng.random() < 0.15]
            for s in places:
                for f in chord:
                    styles.add(tonal, styles.synth_note(f, 1.5 * step, rate, "stab"), when(bar, s), 0.1)
    mix = drums[:n] + tonal[:n]
    mix *= 0.89 / max(1e-9, np.max(np.abs(mix)))
    return mix, lead, beats


def song(job):
    out, seed, si, style, i, count, kits = job
    groove = STYLES[style]
    digest = hashlib.sha1(("fast-%s-%d-%d" % (style, i, seed)).encode()).digest()
    rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
    lo, hi = groove["tempo"]
    bpm = lo + (hi - lo) * (i + float(rng.uniform(0.1, 0.9))) / count
    bpm = round(bpm, 2)
    rate = styles.RATES[int(rng.integers(0, len(styles.RATES)))]
    kit_name, kit = kits[int(rng.integers(0, len(kits)))]
    mix, lead, beats = render(style, groove, bpm, rate, kit, rng)
    slug = re.sub(r"[^a-z0-9]+", "-", kit_name.lower()).strip("-")
    base = "%s-%d-%g-%s-%dk" % (style, i, bpm, slug, rate // 1000)
    styles.write_wav(os.path.join(out, base + ".wav"), mix, rate)
    with open(os.path.join(out, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    return (base + ".wav", "%s %s" % (style, kit_name), "%g" % bpm, "%.5f" % lead, groove["beats"],
            "%.3f" % (len(mix) / rate), base + ".beats")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    out = os.path.join(sys.argv[1], "fast-%d" % seed)
    os.makedirs(out, exist_ok=True)
    kits = []
    for name in sorted(os.listdir(styles.KITS)):
        if os.path.exists(os.path.join(styles.KITS, name, "drumkit.xml")):
            parts = fast_kit_parts(os.path.join(styles.KITS, name))
            if parts:
                kits.append((name, parts))
    if not kits:
        sys.exit("no usable drum kit under %s (install hydrogen-data and hydrogen-drumkits)" % styles.KITS)
    jobs = [(out, seed, si, style, i, count, kits) for si, style in enumerate(sorted(STYLES)) for i in range(count)]
    with multiprocessing.Pool(int(os.environ.get("BRIMZA_JOBS", "3"))) as pool:
        rows = pool.map(song, jobs, chunksize=1)
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
        for row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")
    print("%d songs in %s (%d kits)" % (len(rows), out, len(kits)))


if __name__ == "__main__":
    main()
