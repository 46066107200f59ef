#!/usr/bin/python3
"""The ceiling of any mask separator on a stem corpus: each stem's SDR (dB,
mean over the clips) when every time-frequency bin of the mix is shared by
the ideal ratio masks |S_i|^2 / sum_j |S_j|^2, on the stem engine's own STFT
(Hann, 4096 samples, hop 1024), beside mix/4.

  /usr/bin/python3 bench/ideal-masks.py DIR

DIR holds one folder per clip with mix.wav and the four true stems (as
bench/musdb-corpus.sh and brimza_stem_bench corpus write them)."""
import os, struct, sys

import numpy as np

STEMS = ["vocals", "drums", "bass", "other"]
N, HOP = 4096, 1024


def read_wav(path):
    data = open(path, "rb").read()
    pos, channels, bits = 12, 1, 32
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            channels = struct.unpack("<H", body[2:4])[0]
            bits = struct.unpack("<H", body[14:16])[0]
        elif cid == b"data":
            kind = "<f4" if bits == 32 else "<i2"
            x = np.frombuffer(body[: len(body) // (bits // 8) * (bits // 8)], dtype=kind).astype(np.float64)
            if bits == 16:
                x /= 32768
            return x.reshape(-1, channels).T
        pos += 8 + size + (size & 1)
    raise ValueError(path)


def stft(x):
    w = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)
    pad = np.pad(x, ((0, 0), (N - HOP, N)))
    frames = 1 + (pad.shape[1] - N) // HOP
    idx = np.arange(N)[None, :] + HOP * np.arange(frames)[:, None]
    return np.fft.rfft(pad[:, idx] * w, axis=-1), w, x.shape[1]


def istft(spec, w, length):
    frames = np.fft.irfft(spec, n=N, axis=-1) * w
    out = np.zeros((spec.shape[0], (spec.shape[1] - 1) * HOP + N))
    for t in range(spec.shape[1]):
        out[:, t * HOP:t * HOP + N] += frames[:, t]
    return out[:, N - HOP:N - HOP + length] / 1.5


def sdr(truth, estimate):
    return 10 * np.log10((np.sum(truth ** 2) + 1e-12) / (np.sum((truth - estimate) ** 2) + 1e-12))


def main():
    folder = sys.argv[1]
    clips = sorted(c for c in os.listdir(folder) if os.path.exists(os.path.join(folder, c, "mix.wav")))
    ideal, quarter = np.zeros(4), np.zeros(4)
    for c in clips:
        mix = read_wav(os.path.join(folder, c, "mix.wav"))
        stems = [read_wav(os.path.join(folder, c, s + ".wav")) for s in STEMS]
        mspec, w, length = stft(mix)
        powers = [np.abs(stft(s)[0]) ** 2 for s in stems]
        total = sum(powers) + 1e-20
        for i, s in enumerate(stems):
            ideal[i] += sdr(s, istft(mspec * powers[i] / total, w, length))
            quarter[i] += sdr(s, 0.25 * mix)
    n = len(clips)
    print(f"ideal ratio masks, mean over {n} clips ({folder})")
    print("%-24s %8s %8s %8s %8s" % ("method", *STEMS))
    print("%-24s" % "ideal masks" + "".join(" %8.2f" % v for v in ideal / n))
    print("%-24s" % "ideal masks - mix/4" + "".join(" %8.2f" % v for v in (ideal - quarter) / n))


if __name__ == "__main__":
    main()
