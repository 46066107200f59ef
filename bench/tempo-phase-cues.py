#!/usr/bin/python3
"""Does the harmony or the bass line say which lattice the beats are on?

For every song of a corpus folder (truth.tsv, with a beats file per song or,
for the synthetic corpus, its tempo and first downbeat) whose tempo the
analysis reads within 4% (--ours FILE: what brimza_analyse prints for the
folder's files, path, tempo and first beat, tab-separated), it measures
against the analysis's grid and the same grid moved a quarter, half and
three quarters of a beat:

- where the annotated beats of the first 30 s fall (their circular mean, in
  beats after the grid's): on the grid (within an eighth), a quarter off, or
  on the off-beat;
- how strongly the onsets fall on each lattice, against the grid's (the
  rise of the log magnitudes, the low end counted twice: a rough stand-in for
  the analysis's own onsets, which hear the kick's pitch and the snare
  apart; off-beat hats weigh more here);
- how much the harmony changes across each lattice's beats, against the
  grid's: pitch class profiles (55 Hz-1.8 kHz) of short frames every 23 ms,
  and the cosine distance between their mean over a beat (and over half a
  beat) before each beat and after it; and the same of the bass line's
  pitch classes (40-250 Hz, half a beat either side), its notes rather than
  its loudness.

Chords and bass notes change on the beat far more often than between, so on
a grid read on the off-beat the moved lattice should change more; on a grid
read right it should change less. It prints the songs (with --songs) and,
over the songs read right, how often each cue says otherwise, and for the
songs read off, what it says at their true lattice.

    bench/tempo-phase-cues.py CORPUS_DIR... --ours FILE [--songs]

Use it on tuning material only: the songs it lists are the ones it reads.
"""
import os
import sys
import wave

import numpy as np

MAX_SECONDS = 120.0


def read_mono(path):
    with wave.open(path) as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        frames = w.readframes(min(w.getnframes(), int(rate * MAX_SECONDS)))
    if width == 2:
        x = np.frombuffer(frames, dtype='<i2').astype(np.float32) / 32768.0
    elif width == 3:
        b = np.frombuffer(frames, dtype=np.uint8).reshape(-1, 3)
        x = (b[:, 0].astype(np.int32) | (b[:, 1].astype(np.int32) << 8) | (b[:, 2].astype(np.int32) << 16))
        x = np.where(x >= 1 << 23, x - (1 << 24), x).astype(np.float32) / float(1 << 23)
    elif width == 4:
        x = np.frombuffer(frames, dtype='<i4').astype(np.float32) / float(1 << 31)
    else:
        x = (np.frombuffer(frames, dtype=np.uint8).astype(np.float32) - 128.0) / 128.0
    return x.reshape(-1, channels).mean(axis=1), rate


def power_of_two(seconds, rate):
    return 1 << int(round(np.log2(seconds * rate)))


def pitch_class_frames(x, rate, low, high, window_seconds, hop):
    """Profiles of frames centred every `hop` samples from the first window's centre."""
    size = power_of_two(window_seconds, rate)
    f = np.arange(size // 2 + 1) * rate / size
    use = (f >= low) & (f <= high)
    pc = (np.round(12 * np.log2(np.maximum(f[use], 1e-9) / 440.0)).astype(int) % 12)
    if len(x) < size:
        return np.zeros((0, 12)), size / 2.0, None
    starts = np.arange(0, len(x) - size + 1, hop)
    win = np.hanning(size).astype(np.float32)
    profiles = np.zeros((len(starts), 12))
    magnitudes = []
    for i in range(0, len(starts), 256):
        block = np.stack([x[s:s + size] * win for s in starts[i:i + 256]])
        mag = np.abs(np.fft.rfft(block, axis=1))
        for k in range(12):
            profiles[i:i + len(block), k] = np.sqrt(mag[:, use][:, pc == k]).sum(axis=1)
        magnitudes.append(mag)
    # Centred on the window's middle: `size / 2` is where frame 0 sits.
    return profiles, size / 2.0, np.concatenate(magnitudes) if magnitudes else None


def change_across(profiles, first_centre, hop, first_beat, beat, span):
    """Mean cosine distance between the mean profile over `span` beats before each beat and after it."""
    if len(profiles) == 0:
        return 0.0
    last = first_centre + (len(profiles) - 1) * hop
    reach = span * beat
    t = first_beat - np.floor((first_beat - first_centre - reach) / beat) * beat
    total, points = 0.0, 0
    while t + reach <= last:
        a0 = max(0, int(np.ceil((t - reach - first_centre) / hop)))
        a1 = int(np.ceil((t - first_centre) / hop))
        b1 = min(len(profiles), int(np.ceil((t + reach - first_centre) / hop)))
        before, after = profiles[a0:a1].sum(axis=0), profiles[a1:b1].sum(axis=0)
        nb, na = np.linalg.norm(before), np.linalg.norm(after)
        if nb > 0 and na > 0:
            total += 1.0 - float(before @ after) / (nb * na)
        points += 1
        t += beat
    return total / points if points else 0.0


def onset_strength(flux, first_centre, hop, first_beat, beat):
    """Mean of the onset curve at the lattice's beats (linear between frames)."""
    pos = (first_beat - first_centre) / hop
    step = beat / hop
    pos -= np.floor(pos / step) * step
    points = np.arange(pos, len(flux) - 1, step)
    return float(np.interp(points, np.arange(len(flux)), flux).mean()) if len(points) else 0.0


def measure(path, bpm, first):
    x, rate = read_mono(path)
    hop = power_of_two(0.093, rate) // 4
    harmony, h0, mag = pitch_class_frames(x, rate, 55.0, 1800.0, 0.093, hop)
    bass, b0, _ = pitch_class_frames(x, rate, 40.0, 250.0, 0.186, hop)
    if mag is None or len(bass) == 0:
        return None
    # The rise of the log magnitudes, the bins below 150 Hz counted twice (the
    # analysis weighs the kick and bass once more than the rest of the mix).
    size = (mag.shape[1] - 1) * 2
    weight = np.where(np.arange(mag.shape[1]) * rate / size < 150.0, 2.0, 1.0)
    rise = np.maximum(np.diff(np.log1p(100.0 * mag), axis=0), 0.0)
    flux = np.concatenate([[0.0], (rise * weight).sum(axis=1) / weight.sum()])
    beat = 60.0 / bpm * rate
    cues = {}
    for q in range(4):
        at = first * rate + q * beat / 4
        cues[q] = dict(onsets=onset_strength(flux, h0, hop, at, beat),
                       harmony=change_across(harmony, h0, hop, at, beat, 1.0),
                       harmony_half=change_across(harmony, h0, hop, at, beat, 0.5),
                       bass=change_across(bass, b0, hop, at, beat, 0.5))
    return cues


def truth_of(corpus):
    rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(corpus, 'truth.tsv')) if l.strip()]
    head, out = rows[0], {}
    for r in rows[1:]:
        t = dict(zip(head, r))
        bpm = float(t['bpm'])
        if t.get('beats'):
            beats = np.array([float(l.split()[0]) for l in open(os.path.join(corpus, t['beats'])) if l.strip()])
        else:
            beats = np.arange(float(t['first_downbeat']), float(t['seconds']), 60.0 / bpm)
        out[t['name']] = (bpm, beats)
    return out


def main():
    args = sys.argv[1:]
    songs = '--songs' in args
    if '--ours' not in args:
        sys.exit(__doc__)
    ours_file = args[args.index('--ours') + 1]
    corpora = [a for i, a in enumerate(args) if not a.startswith('--') and (i == 0 or args[i - 1] != '--ours')]
    ours = {}
    for line in open(ours_file):
        p = line.rstrip('\n').split('\t')
        if len(p) >= 3:
            ours[os.path.abspath(p[0])] = (float(p[1]), float(p[2]))

    cues = ['onsets', 'harmony', 'harmony_half', 'bass']
    right, wrong = [], []
    for corpus in corpora:
        for name, (true_bpm, beats) in truth_of(corpus).items():
            path = os.path.abspath(os.path.join(corpus, name))
            if path not in ours:
                continue
            bpm, first = ours[path]
            if abs(bpm / true_bpm - 1) > 0.04:
                continue
            period = 60.0 / bpm
            early = beats[(beats >= first - 1) & (beats <= first + 30)]
            if len(early) < 4:
                early = beats
            x = np.angle(np.mean(np.exp(2j * np.pi * (early - first) / period))) / (2 * np.pi)
            c = measure(path, bpm, first)
            if c is None:
                continue
            ratio = {q: {k: (c[q][k] / c[0][k] if c[0][k] > 0 else float('inf')) for k in cues} for q in (1, 2, 3)}
            true_q = int(round((x % 1.0) * 4)) % 4
            entry = (os.path.basename(corpus), name, x, true_q, ratio)
            (right if true_q == 0 and abs(x) < 0.125 else wrong).append(entry)
            if songs:
                print(f"{os.path.basename(corpus)}\t{name}\tbeats {x:+.2f} of a beat after the grid\t"
                      + '\t'.join(f"q{q} " + ' '.join(f"{k} {ratio[q][k]:.2f}" for k in cues) for q in (1, 2, 3)))

    print(f"\n{len(right)} songs read at their tempo with the grid on the beats, {len(wrong)} a quarter or half a beat off")
    print("Read right: the off-beat lattice (q2) against the grid")
    print("| cue | above the grid's | a fifth above | half again | median |")
    print("|---|---|---|---|---|")
    for k in cues:
        r = np.array([e[4][2][k] for e in right])
        if len(r):
            print(f"| {k} | {(r > 1).sum()} | {(r > 1.2).sum()} | {(r > 1.5).sum()} | {np.median(r):.2f} |")
    if wrong:
        print("Read off: each cue at the true lattice against the grid")
        for corpus, name, x, q, ratio in wrong:
            print(f"  {corpus} {name}: beats {x:+.2f} after the grid, " + ' '.join(f"{k} {ratio[q][k]:.2f}" for k in cues))


if __name__ == '__main__':
    main()
