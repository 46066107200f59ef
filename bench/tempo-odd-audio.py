#!/usr/bin/python3
"""Odd and extreme audio for the tempo analysis, and a bounded run of
brimza_analyse on each file, to find crashes, hangs, sanitizer reports and
answers a deck cannot use (a tempo outside 40..240 or not a number, a first
beat outside the bar or the file).

    bench/tempo-odd-audio.py OUT_DIR MUSIC.wav [ANALYSE_TOOL]

MUSIC.wav: any 16-bit PCM recording of 30 s or more (cut for the short
clips, the silent tails and the ten-minute file), e.g. a file of the
annotated corpus (bench/tempo-corpus.py). Writes OUT_DIR/*.wav, then runs
ANALYSE_TOOL (default build/tools/analyse/brimza_analyse; a build with
-DBRIMZA_SANITIZE=ON turns memory faults and undefined behaviour into
failures) on every file, one process each, under a time limit, and prints
per file the tempo, the first beat, seconds and peak memory, and FAULT
where the run or its answer is wrong. Exit status 1 if any file is.

The files: silence, one click, 0.1 to 4 s of music, white noise, a tone, a
sine sweep, DC, a full-scale square wave, brickwall-clipped drums, one drum
hit repeated at 20 to 300 BPM, a hit or music followed by long silence,
music preceded by up to 125 s of silence (past the analysed two minutes),
lengths around the analysis' thresholds, the rates from 1 to 768 kHz the
song reader accepts, mono, 6 and 64 channels, one channel silent or
inverted, denormal and huge 32-bit float levels, NaN and infinite samples,
short drum loops at 40 to 300 BPM, ten minutes of music.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 44100


def write(path, audio, rate=RATE, float32=False):
    """audio: (samples, channels) or (samples,); 16-bit PCM clipped, or raw 32-bit float."""
    audio = np.asarray(audio, dtype=np.float64)
    if audio.ndim == 1:
        audio = audio[:, None]
    channels = audio.shape[1]
    if float32:
        data = audio.astype('<f4').tobytes()
        fmt = struct.pack('<HHIIHH', 3, channels, int(rate), int(rate) * 4 * channels, 4 * channels, 32)
        body = (b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'fact' + struct.pack('<II', 4, len(audio))
                + b'data' + struct.pack('<I', len(data)) + data)
        with open(path, 'wb') as f:
            f.write(b'RIFF' + struct.pack('<I', len(body)) + body)
        return
    with wave.open(path, 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(int(rate))
        w.writeframes(np.clip(np.round(audio * 32767.0), -32768, 32767).astype('<i2').tobytes())


def read(path):
    with wave.open(path, 'rb') as w:
        if w.getsampwidth() != 2:
            sys.exit('%s: not 16-bit PCM' % path)
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.float64) / 32768.0
    return data.reshape(-1, channels), rate


def resample(audio, rate, to):
    """Linear interpolation: enough for audio whose rate is the point."""
    t = np.arange(int(len(audio) * to / rate)) * rate / to
    return np.stack([np.interp(t, np.arange(len(audio)), audio[:, c]) for c in range(audio.shape[1])], axis=1)


def kick(rate, seconds=0.25):
    t = np.arange(int(seconds * rate)) / rate
    return np.sin(2 * np.pi * (45 * t + 120 * 0.04 * (1 - np.exp(-t / 0.04)))) * np.exp(-t / 0.15)


def place(out, sound, at, rate):
    i = int(at * rate)
    if i < len(out):
        m = min(len(sound), len(out) - i)
        out[i:i + m] += sound[:m]


def hits(bpm, seconds, rate=RATE):
    """A kick and a noise burst together on every beat."""
    h = kick(rate) * 0.6 + 0.3 * np.random.default_rng(1).uniform(-1, 1, int(0.25 * rate)) * np.exp(
        -np.arange(int(0.25 * rate)) / rate / 0.05)
    out = np.zeros(int(seconds * rate))
    for k in range(int(seconds * bpm / 60) + 1):
        place(out, h, k * 60.0 / bpm, rate)
    return out


def drums(seconds, bpm=128.0, rate=RATE):
    """Kick on every beat, snare on two and four, hats on the off-beats."""
    rng = np.random.default_rng(2)
    n = int(0.2 * rate)
    t = np.arange(n) / rate
    snare = rng.uniform(-1, 1, n) * np.exp(-t / 0.06) * 0.7
    hat = np.diff(rng.uniform(-1, 1, n + 1)) * np.exp(-t / 0.015) * 0.3
    out = np.zeros(int(seconds * rate))
    beat = 60.0 / bpm
    for k in range(int(seconds / beat) + 1):
        place(out, kick(rate, 0.2), k * beat, rate)
        place(out, hat, (k + 0.5) * beat, rate)
        if k % 2:
            place(out, snare, k * beat, rate)
    return 0.8 * out


def make(out_dir, music_path):
    music, music_rate = read(music_path)
    if music.shape[1] == 1:
        music = np.repeat(music, 2, axis=1)
    if music_rate != RATE:
        music = resample(music, music_rate, RATE)
    if len(music) < 30 * RATE:
        sys.exit('%s: shorter than 30 s' % music_path)
    clip = music[:30 * RATE]
    stereo = lambda x: np.stack([x, x], axis=1)
    silence = lambda seconds: np.zeros((int(seconds * RATE), 2))
    t = np.arange(30 * RATE) / RATE
    rng = np.random.default_rng(2026)
    os.makedirs(out_dir, exist_ok=True)
    lengths = {}

    def add(name, audio, rate=RATE, float32=False):
        write(os.path.join(out_dir, name + '.wav'), audio, rate, float32)
        lengths[name] = len(audio) / rate

    add('silence', silence(20))
    click = silence(20)
    click[5 * RATE] = 1.0
    add('one-click', click)
    for seconds in (0.1, 0.5, 1, 2, 4):
        add('music-%gs' % seconds, music[:int(seconds * RATE)])
    add('white-noise', rng.uniform(-0.5, 0.5, (30 * RATE, 2)))
    add('tone-440', stereo(0.5 * np.sin(2 * np.pi * 440 * t)))
    add('sine-sweep', stereo(0.5 * np.sin(2 * np.pi * 20 * 30 / np.log(1000) * (np.exp(np.log(1000) * t / 30) - 1))))
    add('dc-offset', np.full((30 * RATE, 2), 0.5))
    add('square-full-scale', stereo(np.where(np.sin(2 * np.pi * 110 * t) >= 0, 1.0, -1.0)))
    add('drums-brickwall', stereo(np.clip(drums(30) * 30.0, -1, 1)))
    for bpm in (20, 39, 40, 240, 241, 300):
        add('hit-%dbpm' % bpm, stereo(0.9 * hits(bpm, 40)))
    add('hit-then-60s-silence', np.concatenate([stereo(hits(60, 1))[:RATE // 4], silence(60)]))
    add('music-then-2min-silence', np.concatenate([clip, silence(120)]))
    for lead in (10, 118, 119, 125):
        add('silence-%ds-then-drums' % lead, np.concatenate([silence(lead), stereo(drums(40 if lead > 119 else 122 - lead))]))
    for rate in (1000, 8000, 11025, 22050, 96000, 192000, 768000):
        add('music-%dHz' % rate, resample(clip, RATE, rate), rate)
        add('drums-%dHz' % rate, stereo(drums(30, rate=rate)), rate)
    for rate in (1000, 8000, 44100, 192000):
        loop = drums(100001 / rate + 0.1, rate=rate)
        for n in (4095, 4096, 8191, 8192, 8193, 12000, 24000, 100000):
            add('length-%d-at-%dHz' % (n, rate), stereo(loop[:n]), rate)
    add('mono', clip.mean(axis=1))
    add('one-channel-silent', np.stack([clip[:, 0], np.zeros(len(clip))], axis=1))
    add('channels-inverted', np.stack([clip[:, 0], -clip[:, 0]], axis=1))
    d = drums(10)
    add('channels-6', np.stack([d * (c % 2) for c in range(6)], axis=1))
    add('channels-64', np.stack([d if c == 63 else np.zeros(len(d)) for c in range(64)], axis=1))
    for level in (1e-38, 1e-10, 1e6, 1e17):
        add('float-level-%g' % level, clip * level, float32=True)
    for name, value, every in (('one-nan', np.nan, 0), ('one-inf', np.inf, 0), ('nan-every-1000', np.nan, 1000)):
        damaged = clip.copy()
        damaged[slice(None, None, every) if every else 5 * RATE, 0] = value
        add('float-' + name, damaged, float32=True)
    add('float-all-nan', np.full((20 * RATE, 2), np.nan), float32=True)
    for bpm in (40, 60, 90, 120, 180, 240, 300):
        for seconds in (1, 1.5, 2, 3, 6, 40):
            add('drums-%dbpm-%gs' % (bpm, seconds), stereo(drums(seconds, bpm=bpm)))
    add('ten-minutes', np.concatenate([music] * (int(600 * RATE / len(music)) + 1))[:600 * RATE])
    return sorted(lengths), lengths


def run(tool, path, seconds_limit=120):
    """(tempo, first beat, seconds, peak MB, fault); the fault empty when none.
    GNU time measures the peak memory: a child forked from this process
    would count the audio this process made as its own."""
    with tempfile.NamedTemporaryFile('r') as peak_file:
        started = time.monotonic()
        result = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', peak_file.name, 'timeout', '-k', '5', str(seconds_limit),
                                 tool, path], capture_output=True, text=True)
        seconds = time.monotonic() - started
        peak = float((peak_file.read().strip().splitlines() or ['0'])[-1]) / 1024.0
    errors = result.stderr.strip()
    if result.returncode == 124:
        return None, None, seconds, peak, 'no answer within %d s' % seconds_limit
    if 'runtime error' in errors or 'Sanitizer' in errors or result.returncode not in (0, 1):
        return None, None, seconds, peak, 'exit %d: %s' % (result.returncode, errors.splitlines()[-1] if errors else '')
    fields = result.stdout.strip().split('\t')
    if len(fields) != 3:
        return None, None, seconds, peak, 'no answer (%s)' % errors
    return float(fields[1]), float(fields[2]), seconds, peak, ''


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_dir, music_path = sys.argv[1], sys.argv[2]
    tool = sys.argv[3] if len(sys.argv) > 3 else os.path.join('build', 'tools', 'analyse', 'brimza_analyse')
    names, lengths = make(out_dir, music_path)
    faults = 0
    print('file\tBPM\tfirst beat\tseconds\tpeak MB\tfault')
    for name in names:
        bpm, first, seconds, peak, fault = run(tool, os.path.join(out_dir, name + '.wav'))
        if not fault:
            bar = 240.0 / bpm if np.isfinite(bpm) and bpm > 0 else 0.0
            if not (np.isfinite(bpm) and 40.0 <= bpm <= 240.0):
                fault = 'tempo out of range'
            elif not (np.isfinite(first) and 0.0 <= first < bar):
                fault = 'first beat outside the bar'
            elif first > max(lengths[name], 0.0) and lengths[name] > 0:
                fault = 'first beat past the end of the file'
        faults += bool(fault)
        print('%s\t%s\t%s\t%.2f\t%.0f\t%s' % (name, '-' if bpm is None else '%.3f' % bpm, '-' if first is None else '%.4f' % first,
                                             seconds, peak, 'FAULT: ' + fault if fault else ''))
        sys.stdout.flush()
    sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
