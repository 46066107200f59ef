#!/usr/bin/python3
"""How far a constant beat grid can go on annotated recordings.

For every song of a corpus folder (truth.tsv with a beats file per song, as
bench/tempo-corpus.py writes it) fits the constant grid (tempo and phase)
that matches the most annotated beats within 70 ms, and scores it the way
brimza_tempo_compare scores a tool: the whole-grid F-measure and the error of
the grid's first beat against the nearest annotated beat. Also scores two
grids a constant-grid analysis could give instead: the least-squares line
through the beats, and the best grid moved so that its first beat sits on the
first annotated beat. Human-played songs drift, so even the best constant
grid misses some beats; the gap between these figures and an analysis's says
whether its loss is tempo, phase, octave or off-beat.

With --ours FILE (what brimza_analyse prints for the corpus's files: path,
tempo and first beat, tab-separated) it also splits the F an analysis loses
on the songs whose tempo it reads within 4%: its own grid, the best phase at
its tempo, and the best constant grid. The first gap is phase, the second
tempo (a slope: 0.1% is 30 ms over 30 s), and what the best grid still
misses is drift that no constant grid follows. Of those songs, the ones
whose first beat is more than 20 ms off are told apart by where the annotated
beats fall against the analysis's grid: the first beats a quarter of a beat
or more away (off-beat), the grid's error changing by more than 70 ms over
the excerpt (tempo slope), the first four beats all more than 20 ms off
(phase), or only the bar's first beat off (the others' jitter). It also
says how often that first beat would be within 20 ms were the analysis's
grid, at its tempo, moved through the four or eight annotated beats from
that first beat on: as far as anchoring on the first beats can go.

    bench/tempo-grid-ceiling.py CORPUS_DIR [--songs] [--ours FILE]
"""
import sys
import numpy as np

TOL = 0.07


def grid_f(bpm, first, beats, seconds, with_error=False):
    period = 60.0 / bpm
    lo, hi = beats[0] - TOL, min(seconds, beats[-1] + TOL)
    g0 = first - np.floor((first - lo) / period) * period
    grid = np.arange(g0, hi + 1e-9, period)
    grid = grid[grid >= lo]
    hits, j, squares = 0, 0, 0.0
    for b in beats:
        while j < len(grid) and grid[j] < b - TOL:
            j += 1
        if j < len(grid) and abs(grid[j] - b) <= TOL:
            hits += 1
            squares += (grid[j] - b) ** 2
            j += 1
    f = 0.0
    if hits:
        p, r = hits / len(grid), hits / len(beats)
        f = 2 * p * r / (p + r)
    return (f, squares / max(hits, 1)) if with_error else f


def signed_error(t, beats):
    if t < beats[0] and len(beats) >= 2:
        period = beats[1] - beats[0]
        k = round((beats[0] - t) / period)
        return t - (beats[0] - k * period)
    d = t - beats
    return d[np.argmin(np.abs(d))]


def first_beat(bpm, phase):
    period = 60.0 / bpm
    return phase - np.floor(phase / period) * period


def best_grid(beats, seconds):
    """The most beats within 70 ms, and among grids with as many the one
    closest to them (least mean squared error)."""
    ibi = np.median(np.diff(beats))
    best = (-1.0, 0.0, 0.0, 0.0)
    for bpm in np.arange(60 / ibi * 0.97, 60 / ibi * 1.03, 60 / ibi * 0.0005):
        period = 60.0 / bpm
        for ph in np.arange(0.0, period, 0.004):
            f, e = grid_f(bpm, ph, beats, seconds, True)
            if f > best[0] + 1e-9 or (abs(f - best[0]) <= 1e-9 and e < best[3]):
                best = (f, bpm, ph, e)
    return best[:3]


def start_phase(bpm, beats, count=4):
    """The phase of a grid at `bpm` that sits closest to the first beats."""
    period = 60.0 / bpm
    first = beats[:count]
    k = np.round((first - first[0]) / period)
    return float(np.mean(first - k * period))


def anchored_grid(beats, seconds, anchor):
    """The tempo that matches the most beats for a grid held through
    `anchor` (a first beat placed from the song's start)."""
    ibi = np.median(np.diff(beats))
    best = (-1.0, 0.0)
    for bpm in np.arange(60 / ibi * 0.97, 60 / ibi * 1.03, 60 / ibi * 0.0002):
        f = grid_f(bpm, anchor, beats, seconds)
        if f > best[0]:
            best = (f, bpm)
    return best[1]


def miss_cause(bpm, first, beats):
    """Why a grid's first beat misses: see the module's text."""
    period = 60.0 / bpm
    k = np.round((beats - first) / period)
    residual = first + k * period - beats
    start = float(np.median(residual[:4]))
    slope = np.polyfit(beats, residual, 1)[0] if len(beats) > 2 else 0.0
    if abs(start) > 0.25 * period:
        return "off-beat"
    if abs(slope * (beats[-1] - beats[0])) > TOL:
        return "tempo slope"
    if abs(start) > 0.02:
        return "phase"
    return "first beat only"


def through_annotated(bpm, first, beats, count):
    """The analysis's first beat moved, at its tempo, to where the `count`
    annotated beats from the one nearest it on sit on average."""
    period = 60.0 / bpm
    i = int(np.argmin(np.abs(beats - first)))
    chosen = beats[i:i + count]
    k = np.round((chosen - first) / period)
    return first + float(np.mean(chosen - (first + k * period)))


def least_squares(beats):
    ibi = np.median(np.diff(beats))
    idx = np.round((beats - beats[0]) / ibi)
    slope, icpt = np.polyfit(idx, beats, 1)
    return 60.0 / slope, icpt


def main():
    folder = sys.argv[1]
    per_song = "--songs" in sys.argv
    ours = {}
    if "--ours" in sys.argv:
        for l in open(sys.argv[sys.argv.index("--ours") + 1]):
            fields = l.rstrip("\n").split("\t")
            if len(fields) == 3:
                ours[fields[0].rsplit("/", 1)[-1]] = (float(fields[1]), float(fields[2]))
    split = np.zeros(3)
    split_n = 0
    causes = {}
    # The first beat within 20 ms as the analysis places it, and placed
    # through the first four or eight annotated beats from it on.
    moved_through = np.zeros(3)
    rows = [l.rstrip("\n").split("\t") for l in open(f"{folder}/truth.tsv")][1:]
    names = ["best F grid (closest among equals)", "least squares", "best F tempo, phase from the first four beats",
             "phase from the first four beats, best F tempo through it"]
    f_sum = np.zeros(4)
    within20 = np.zeros(4)
    errors = [[], [], [], []]
    n = 0
    for r in rows:
        if len(r) < 7 or not r[6]:
            continue
        beats = np.array(sorted(float(l.split("\t")[0]) for l in open(f"{folder}/{r[6]}") if l.strip()))
        seconds = float(r[5])
        f, bpm, ph = best_grid(beats, seconds)
        lbpm, lph = least_squares(beats)
        anchor = start_phase(bpm, beats)
        grids = [(bpm, ph), (lbpm, lph), (bpm, anchor), (anchored_grid(beats, seconds, anchor), anchor)]
        n += 1
        line = [r[0], r[1], f"{float(r[2]):.1f}"]
        for i, (gb, gp) in enumerate(grids):
            fb = first_beat(gb, gp)
            e = signed_error(fb, beats)
            fi = grid_f(gb, gp, beats, seconds)
            f_sum[i] += fi
            within20[i] += abs(e) <= 0.02
            errors[i].append(e)
            line.append(f"F {fi:.3f} first {1000 * e:+.0f} ms")
        if r[0] in ours and abs(ours[r[0]][0] - float(r[2])) <= 0.04 * float(r[2]):
            obpm, ofirst = ours[r[0]]
            period = 60.0 / obpm
            at_our_tempo = max(grid_f(obpm, p, beats, seconds) for p in np.arange(0.0, period, 0.002))
            fo = grid_f(obpm, ofirst, beats, seconds)
            split += [fo, at_our_tempo, f]
            split_n += 1
            line.append(f"ours F {fo:.3f}, best phase at its tempo {at_our_tempo:.3f}, tempo {100 * (obpm - bpm) / bpm:+.2f}%")
            ours_error = signed_error(ofirst, beats)
            moved_through += [abs(ours_error) <= 0.02] + [abs(signed_error(through_annotated(obpm, ofirst, beats, c), beats)) <= 0.02
                                                     for c in (4, 8)]
            if abs(ours_error) > 0.02:
                cause = miss_cause(obpm, ofirst, beats)
                causes[cause] = causes.get(cause, 0) + 1
                line.append(f"first beat {1000 * ours_error:+.0f} ms: {cause}")
        if per_song:
            print("\t".join(line))
    print(f"{n} songs with beat annotations in {folder}")
    print("| grid | F (70 ms) | first beat <= 20 ms | median signed error |")
    print("|---|---|---|---|")
    for i in range(4):
        print(f"| {names[i]} | {f_sum[i] / n:.3f} | {100 * within20[i] / n:.1f}% | {1000 * np.median(errors[i]):+.1f} ms |")
    if split_n:
        o, t, b = split / split_n
        print(f"\nOn the {split_n} songs whose tempo the analysis reads within 4%: its grid F {o:.3f}, the best phase at its tempo "
              f"{t:.3f}, the best constant grid {b:.3f}: phase loses {t - o:.3f}, tempo {b - t:.3f}, drift {1 - b:.3f}")
        print("Its first beat more than 20 ms off: " + (", ".join(f"{c} {causes[c]}" for c in sorted(causes)) or "none"))
        a, four, eight = 100 * moved_through / split_n
        print(f"Its first beat within 20 ms on those songs: {a:.1f}%; moved at its tempo through the four annotated beats "
              f"from it on, {four:.1f}%, through eight, {eight:.1f}% (as far as an anchor on the first beats goes: the "
              f"annotated beats scatter about any line through them)")


if __name__ == "__main__":
    main()
