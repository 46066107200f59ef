#!/usr/bin/python3
"""Trains the stem engine's mask network and writes it as a safetensors file.

The network sees band magnitudes (mid and side) of a few frames around each
frame of the mix's spectrum and gives every band four masks that add up to
one (vocals, drums, bass, other); the library (stemengine/MaskNetwork.cpp)
runs the same arithmetic in C++. Training maximises the signal-to-distortion
ratio of the masked spectra against the true stems' spectra.

Every training example is mixed afresh: half of them take each stem from a
different clip at its own offset (a singer over another band's drums), with
random gains per stem, stems left out now and then, left and right swapped
per stem and a random level, so that a few hours of clips make far more
songs than they hold. Each stem's spectrum is taken once, and examples are
mixed from slices of those spectra on the frame grid: the spectrum is
linear, so this is the spectrum of the same mix, without taking it afresh
for every example.

  /usr/bin/python3 tools/stem-model/train.py --data /work/corpora/musdb/train \
      [--synthetic DIR]... --out model.safetensors [--minutes 30]

--data holds one folder per clip with vocals/drums/bass/other.wav (44.1 kHz
stereo float, as bench/musdb-corpus.sh writes them); every --synthetic
folder holds songs of the same layout, and so does every --more-real folder
(more recordings, drawn from with --data's clips). Every seventh clip of
--data in name order is kept out of training for validation (see
data-list.txt).
"""
import argparse, collections, json, multiprocessing, os, random, struct, time

import numpy as np
import torch
import torch.nn.functional as F

RATE = 44100
NFFT = 4096
HOP = 1024
BINS = NFFT // 2 + 1
FEATURE_BANDS = 256  # bands per mid/side
STEMS = ["vocals", "drums", "bass", "other"]


def band_edges_hz():
    """Single bins up to bin 128 (1.38 kHz), then log-spaced bands to Nyquist."""
    single = 128
    edges = [k - 0.5 for k in range(single + 1)]  # in bins
    rest = FEATURE_BANDS - single
    lo, hi = single + 0.5, BINS - 0.5
    for i in range(1, rest + 1):
        edges.append(lo * (hi / lo) ** (i / rest))
    edges[0] = 0.0
    return np.array(edges, dtype=np.float64) * RATE / NFFT


def band_of_bin(edges_hz, nfft, rate):
    bins = nfft // 2 + 1
    hz = np.arange(bins) * rate / nfft
    idx = np.searchsorted(edges_hz, hz, side="right") - 1
    return np.clip(idx, 0, FEATURE_BANDS - 1)


def read_wav(path):
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    # 32-bit float WAV (format 3 or extensible): find fmt and data chunks
    pos = 12
    channels = rate = bits = fmt = None
    samples = None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
        elif cid == b"data":
            if bits == 32:
                samples = np.frombuffer(body[: len(body) // 4 * 4], dtype="<f4")
            elif bits == 16:
                samples = np.frombuffer(body[: len(body) // 2 * 2], dtype="<i2").astype(np.float32) / 32768
            else:
                raise ValueError("unsupported WAV " + path)
        pos += 8 + size + (size & 1)
    assert rate == RATE, path
    return samples.reshape(-1, channels).T.astype(np.float32)


def load_clip(folder):
    stems = [read_wav(os.path.join(folder, s + ".wav")) for s in STEMS]
    n = min(s.shape[1] for s in stems)
    stems = [np.broadcast_to(s[:, :n], (2, n)) if s.shape[0] == 1 else s[:2, :n] for s in stems]
    return np.stack(stems)  # [4, 2, n]


class MaskNetwork(torch.nn.Module):
    def __init__(self, hidden=512, frame=256, context=3, dropout=0.0, dilations=()):
        super().__init__()
        self.context_frames = context
        self.dilations = tuple(dilations)
        # Only while training, against learning the few clips by heart; the
        # library's arithmetic has no counterpart.
        self.dropout = torch.nn.Dropout(dropout)
        self.register_buffer("mean", torch.zeros(2 * FEATURE_BANDS))
        self.register_buffer("std", torch.ones(2 * FEATURE_BANDS))
        self.frame = torch.nn.Conv1d(2 * FEATURE_BANDS, frame, 1)
        self.context = torch.nn.Conv1d(frame, hidden, 2 * context + 1, padding=context)
        self.inner = torch.nn.Conv1d(hidden, hidden, 1)
        # A longer view: residual 3-tap convolutions with growing dilation
        # over the hidden values (a sung phrase, a held note, a drum pattern
        # span more than the context's few frames). Each starts at zero, so
        # that it passes its input on unchanged: relu(g) is g, as g is never
        # negative.
        self.temporal = torch.nn.ModuleList(torch.nn.Conv1d(hidden, hidden, 3, dilation=d, padding=d)
                                            for d in self.dilations)
        for conv in self.temporal:
            torch.nn.init.zeros_(conv.weight)
            torch.nn.init.zeros_(conv.bias)
        self.out = torch.nn.Conv1d(hidden, 4 * FEATURE_BANDS, 1)

    def reach(self):
        """Frames either side that one frame's masks depend on."""
        return self.context_frames + sum(self.dilations)

    def forward(self, features):  # [B, 2*bands, T] -> masks [B, 4, bands, T]
        x = (features - self.mean[None, :, None]) / self.std[None, :, None]
        h = self.dropout(F.relu(self.frame(x)))
        g = self.dropout(F.relu(self.context(h)))
        g = F.relu(self.inner(g)) + g
        for conv in self.temporal:
            g = F.relu(g + conv(g))
        o = self.out(g)
        b, _, t = o.shape
        return torch.softmax(o.view(b, 4, FEATURE_BANDS, t), dim=1)


class Spectra:
    """Spectra as the library takes them, and band sums of them."""

    def __init__(self):
        self.edges = band_edges_hz()
        idx = torch.from_numpy(band_of_bin(self.edges, NFFT, RATE)).long()
        self.counts = torch.bincount(idx, minlength=FEATURE_BANDS).float().clamp(min=1)
        assert torch.all(torch.bincount(idx, minlength=FEATURE_BANDS) > 0), "every band needs a bin"
        self.band_starts = np.searchsorted(idx.numpy(), np.arange(FEATURE_BANDS))

    def terms(self, stems):
        """stems [B, 4, 2, n] -> features [B, 2K, T]; per channel the mix
        power P [B, 2, K, T], mix-stem correlations C [B, 2, 4, K, T] and stem
        powers S [B, 2, 4, K, T], all summed over each band. Taken with numpy:
        no gradient flows through them, and this torch is slow on complex
        arithmetic."""
        return self.terms_of_spectra(numpy_stft(np.asarray(stems, dtype=np.float32)))

    def terms_of_spectra(self, spectra):
        """The same from the stems' spectra [B, 4, 2, F, T]."""
        mix = spectra.sum(axis=1)                                  # [B, 2, F, T]
        starts = self.band_starts

        def band(x):
            return np.add.reduceat(x, starts, axis=-2)

        def power(z):
            return z.real ** 2 + z.imag ** 2

        P = band(power(mix))
        sw = np.swapaxes(spectra, 1, 2)                            # [B, 2, 4, F, T]
        C = band(mix.real[:, :, None] * sw.real + mix.imag[:, :, None] * sw.imag)
        S = band(power(sw))
        mid = band(power(0.5 * (mix[:, 0] + mix[:, 1])))
        side = band(power(0.5 * (mix[:, 0] - mix[:, 1])))
        n = self.counts.numpy()[None, :, None]
        feats = np.concatenate([np.log(np.sqrt(mid / n + 1e-10) + 1e-2),
                                np.log(np.sqrt(side / n + 1e-10) + 1e-2)], axis=1)
        return tuple(np.ascontiguousarray(v, dtype=np.float32) for v in (feats, P, C, S))


def numpy_stft(x):
    """[..., n] -> complex64 [..., BINS, T], frames centred as torch.stft's."""
    w = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(NFFT) / NFFT)).astype(np.float32)
    pad = np.pad(x, [(0, 0)] * (x.ndim - 1) + [(NFFT // 2, NFFT // 2)], mode="reflect")
    frames = 1 + (pad.shape[-1] - NFFT) // HOP
    idx = np.arange(NFFT)[None, :] + HOP * np.arange(frames)[:, None]
    spectra = np.fft.rfft(pad[..., idx] * w, axis=-1).astype(np.complex64)  # [..., T, BINS]
    return np.swapaxes(spectra, -1, -2)


def sdr_terms(masks, P, C, S):
    """Per example and stem, the error and reference energy of the masked
    mix against the stem, summed over channels, bands and frames."""
    m = masks[:, None]                                  # [B, 1, 4, K, T]
    err = m ** 2 * P[:, :, None] - 2 * m * C + S
    return err.clamp(min=0).sum(dim=(1, 3, 4)), S.sum(dim=(1, 3, 4))


def sdr_loss(masks, P, C, S, floor=0.01):
    """Mean over examples and stems of the error over the reference in dB,
    both with a floor of `floor` times a quarter of the example's mix energy.
    With a fixed tiny floor, a stem that is silent in an example (the General
    MIDI songs' vocals, a stem left out) made every last trace of sound in its
    mask cost tens of dB: the network learnt to give no voice at all to
    anything that sounded like those songs, the made songs' voices too."""
    err, ref = sdr_terms(masks, P, C, S)
    floor = floor * P.sum(dim=(1, 2, 3))[:, None] / 4 + 1e-6
    return (10 * torch.log10(err + floor) - 10 * torch.log10(ref + floor)).mean()


def sine_basses(rng, count, seconds):
    """Bass lines of pure sines (spectra of [1, 2, n]: the bass alone),
    the sub-bass of much electronic music: no overtones to tell them from a
    kick's body but their length and steady pitch. Neither the clips nor the
    made songs have one, and a network that never heard one hands it to the
    drums."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    songs = []
    for _ in range(count):
        bass = np.zeros(n, dtype=np.float64)
        pos = rng.uniform(0, 0.3)
        phase = 0.0
        while pos < seconds:
            length = rng.uniform(0.15, 1.6)
            hz = 27.5 * 2 ** (rng.randrange(0, 30) / 12)
            attack, release = rng.uniform(0.002, 0.03), rng.uniform(0.01, 0.15)
            a, b = int(pos * RATE), min(n, int((pos + length) * RATE))
            if b > a:
                age = t[a:b] - pos
                env = np.minimum(1, age / attack) * np.clip((length - age) / release, 0, 1)
                glide = 1 + (rng.uniform(-0.03, 0.03) if rng.random() < 0.2 else 0) * np.exp(-age / 0.05)
                ph = phase + np.cumsum(2 * np.pi * hz * glide / RATE)
                bass[a:b] += env * np.sin(ph)
                phase = ph[-1]
            pos += length + (rng.uniform(0, 0.4) if rng.random() < 0.5 else 0)
        if rng.random() < 0.3:  # a little warmth: soft clipping gives faint overtones
            bass = np.tanh(1.5 * bass) / np.tanh(1.5)
        songs.append(song_spectra(np.broadcast_to(0.4 * bass.astype(np.float32), (1, 2, n))))
    return songs


def tone_song(seed, seconds):
    """A song of plain synthetic tones, as spectra of [4, 2, n] stems: a centred
    voice-like harmonic tone that glides with vibrato and pauses between
    phrases, kicks of a falling sine with noise hats and snares, a bass of
    few overtones or none, and chords of sines spread across the stereo
    field. Tone generators and sound-design sketches sound like this, and
    every stem here is recognised by what it does over time (the voice's
    vibrato, the kick's fall, the bass's held pitch), not by a recorded
    timbre the clips taught."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    tau = 2 * np.pi
    rng = random.Random(seed)
    song = np.zeros((4, 2, n), dtype=np.float32)
    # Voice
    phrase, gap = rng.uniform(0.6, 2.5), rng.uniform(0.2, 0.8)
    inp = np.fmod(t + rng.uniform(0, 3), phrase + gap)
    level = np.where(inp < phrase, np.sin(np.pi * np.clip(inp / phrase, 0, 1)) ** rng.uniform(0.3, 1.5), 0)
    # Now and then a plain voice: no vibrato, only the phrase's glide.
    vibrato = rng.uniform(0.01, 0.1) if rng.random() < 0.75 else 0.0
    f0 = rng.uniform(140, 450) * 2 ** (rng.uniform(-0.4, 0.4) * inp / phrase
                                      + vibrato * np.sin(tau * rng.uniform(4, 7) * t))
    ph = np.cumsum(f0 / RATE)
    roll = rng.uniform(0.8, 1.8)
    voice = sum(np.sin(tau * h * ph) / h ** roll for h in range(1, rng.randrange(4, 16)) if h * f0.max() < 16000)
    pan = rng.uniform(-0.1, 0.1)
    voice = rng.uniform(0.05, 0.2) * level * voice
    song[0, 0], song[0, 1] = voice * (1 - pan), voice * (1 + pan)
    # Drums
    beat = 60 / rng.uniform(80, 170)
    hi, lo, decay = rng.uniform(90, 220), rng.uniform(40, 65), rng.uniform(0.05, 0.16)
    since = np.fmod(t, beat * rng.choice([1, 2]))
    sweep = rng.uniform(0.02, 0.06)
    kick = np.exp(-since / decay) * np.sin(tau * (lo * since + (hi - lo) * sweep * (1 - np.exp(-since / sweep))))
    noise = np.random.default_rng(rng.randrange(1 << 30)).uniform(-1, 1, size=(2, n))
    hat = np.exp(-np.fmod(t + beat / 2, beat / rng.choice([1, 2])) / rng.uniform(0.01, 0.05))
    snare_since = np.fmod(t + beat, 2 * beat)
    snare = np.exp(-snare_since / rng.uniform(0.05, 0.15)) if rng.random() < 0.6 else 0 * t
    # A third of the songs have kicks alone: nothing but the fall of a
    # sine tells them from a bass note in the same low bands.
    ticks = 0.0 if rng.random() < 0.35 else 1.0
    for ch in range(2):
        song[1, ch] = (rng.uniform(0.3, 0.8) * kick + ticks * (rng.uniform(0.05, 0.3) * hat + 0.2 * snare)
                       * noise[ch] * rng.uniform(0.5, 1))
    if rng.random() < 0.15:
        song[1] = 0
    # Bass
    # Short notes, or notes held under several kicks on one pitch or two.
    held = rng.random() < 0.5
    note = rng.uniform(0.7, 1.5) if held else rng.uniform(0.25, 1.0)
    pitches = [27.5 * 2 ** (rng.randrange(8, 30) / 12) for _ in range(2 if held else int(seconds / note) + 2)]
    hz = np.array([pitches[i % len(pitches)] for i in range(int(seconds / note) + 2)])
    since = np.fmod(t, note)
    ph = np.cumsum(hz[(t / note).astype(int)] / RATE)
    gate = rng.uniform(0.85, 0.95) if held else rng.uniform(0.6, 0.95)
    env = np.minimum(1, since / rng.uniform(0.003, 0.03)) * np.clip((note - since) / (note * (1 - gate)), 0, 1)
    bass = sum(np.sin(tau * h * ph) / h ** 2 for h in range(1, rng.randrange(1, 8) + 1))
    song[2] = rng.uniform(0.15, 0.4) * env * bass
    # Chords
    for ch in range(2):
        chord = sum(np.sin(tau * 27.5 * 2 ** (rng.randrange(36, 60) / 12) * t + rng.uniform(0, tau))
                    for _ in range(rng.randrange(1, 4)))
        song[3, ch] = rng.uniform(0.02, 0.08) * chord
    if rng.random() < 0.4:
        song[3, 1] = song[3, 0] * rng.uniform(0.3, 1)
    return song_spectra(song)


def tone_songs(rng, count, seconds, pool):
    """`count` songs of tone_song, made in the processes of `pool`."""
    return pool.starmap(tone_song, [(rng.randrange(1 << 30), seconds) for _ in range(count)])


class Examples:
    """Training songs mixed afresh from the clips' stems, as spectra of the
    stems (song_spectra) on the frame grid."""

    def __init__(self, real, synthetic, rng, remix=0.5, synthetic_share=0.3, sine_bass=(), sine_share=0.0,
                 tilt=0.0, vocal_pools=()):
        self.real, self.synthetic, self.rng = real, synthetic, rng
        self.vocal_pools = list(vocal_pools)  # (vocal_spectra of each recording, share of the examples)
        self.tilt = tilt
        hz = np.maximum(np.arange(BINS) * RATE / NFFT, 20.0)
        self.octaves = np.log2(hz / 1000.0).astype(np.float32)[None, :, None]
        self.remix, self.synthetic_share = remix, synthetic_share
        self.sine_bass, self.sine_share = list(sine_bass), sine_share

    def excerpt(self, clip, stem, length, start=None):
        """`length` frames of one stem's spectrum [2, F, length], complex."""
        n = clip.shape[-1]
        if start is None:
            start = self.rng.randrange(max(1, n - length))
        part = clip[:, stem, :, :, start:start + length].astype(np.float32)
        piece = part[0] + 1j * part[1]
        if piece.shape[-1] < length:
            piece = np.pad(piece, ((0, 0), (0, 0), (0, length - piece.shape[-1])))
        return piece.astype(np.complex64)

    def vocal_excerpt(self, recording, length):
        """`length` frames of a vocal recording kept by vocal_spectra, back
        to the full width of the spectrum [2, BINS, length]."""
        start = self.rng.randrange(max(1, recording.shape[-1] - length))
        part = recording[:, :, :, start:start + length].astype(np.float32)
        piece = np.zeros((2, BINS, length), dtype=np.complex64)
        piece[:, :part.shape[2], :part.shape[3]] = part[0] + 1j * part[1]
        return piece

    def one(self, length):
        rng = self.rng
        made = bool(self.synthetic) and rng.random() < self.synthetic_share
        pool = self.synthetic if made else self.real
        stems = []
        if rng.random() < self.remix:
            for s in range(4):
                stems.append(self.excerpt(pool[rng.randrange(len(pool))], s, length))
        else:
            clip = pool[rng.randrange(len(pool))]
            start = rng.randrange(max(1, clip.shape[-1] - length))
            stems = [self.excerpt(clip, s, length, start) for s in range(4)]
        for recordings, share in self.vocal_pools if made else ():
            if rng.random() < share:
                stems[0] = self.vocal_excerpt(recordings[rng.randrange(len(recordings))], length)
                break
        if self.sine_bass and rng.random() < self.sine_share:
            stems[2] = self.excerpt(self.sine_bass[rng.randrange(len(self.sine_bass))], 0, length)
            if rng.random() < 0.3:
                stems[1][:] = 0.0  # a sub-bass with no drums to share it with
        level = 10 ** (rng.uniform(-12, 3) / 20)
        for s in range(4):
            if rng.random() < 0.5:
                stems[s] = stems[s][::-1].copy()  # left and right swapped
            stems[s] *= level * 10 ** (rng.uniform(-9, 3) / 20)
            if self.tilt > 0 and rng.random() < 0.5:
                # A stem recorded or mixed brighter or darker: a tilt of up to
                # `tilt` dB per octave about 1 kHz, at most 12 dB either way.
                db = np.clip(rng.uniform(-self.tilt, self.tilt) * self.octaves, -12, 12)
                stems[s] *= (10 ** (db / 20)).astype(np.float32)
        if rng.random() < 0.1:
            stems[rng.randrange(4)][:] = 0.0  # a song without one of the stems
        return np.stack(stems)

    def batch(self, size, length):
        """[size, 4, 2, F, length] spectra of the stems."""
        return np.stack([self.one(length) for _ in range(size)])


def song_spectra(song):
    """A song's stems [4, 2, n] -> their spectra, real and imaginary parts as
    float16 [2, 4, 2, F, T]: taken once, so that mixing an example is a sum
    of slices (the spectrum is linear: gains, swapped channels and stems
    from other songs at their own frame offsets mix there as in time)."""
    spectra = numpy_stft(np.asarray(song, dtype=np.float32))
    return np.stack([spectra.real, spectra.imag]).astype(np.float16)


def evaluate(model, spectra, clips):
    """SDR of each stem in the spectrum (mean over clips), and of mix/4."""
    model.eval()
    totals, base = np.zeros(4), np.zeros(4)
    with torch.no_grad():
        for clip in clips:
            if clip.ndim == 3:  # stems [4, 2, n]
                terms = spectra.terms(clip.astype(np.float32)[None])
            else:  # as song_spectra gives them
                terms = spectra.terms_of_spectra((clip[0].astype(np.float32) + 1j * clip[1].astype(np.float32))[None])
            feats, P, C, S = map(torch.from_numpy, terms)
            err, ref = sdr_terms(model(feats), P, C, S)
            errq, _ = sdr_terms(torch.full((1, 4, FEATURE_BANDS, P.shape[-1]), 0.25), P, C, S)
            totals += (10 * torch.log10((ref + 1e-9) / (err + 1e-9)))[0].numpy()
            base += (10 * torch.log10((ref + 1e-9) / (errq + 1e-9)))[0].numpy()
    model.train()
    return totals / len(clips), base / len(clips)


def write_safetensors(path, tensors, metadata):
    header = {"__metadata__": {k: str(v) for k, v in metadata.items()}}
    blobs, offset = [], 0
    for name, array in tensors.items():
        data = np.ascontiguousarray(array, dtype="<f4").tobytes()
        header[name] = {"dtype": "F32", "shape": list(array.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for blob in blobs:
            f.write(blob)
    os.replace(tmp, path)


def read_safetensors(path):
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
        data = f.read()
    return {name: np.frombuffer(data[v["data_offsets"][0]:v["data_offsets"][1]], dtype="<f4").reshape(v["shape"])
            for name, v in header.items() if name != "__metadata__"}


def load_exported(model, path):
    """Starts from an exported model (to train on from where it stopped), in
    a network as wide or wider: whatever the file lacks starts so that the
    masks are the file's to begin with, with room to learn more."""
    t = read_safetensors(path)
    current = {k: v.detach().numpy().copy() for k, v in model.state_dict().items()}
    # Weights of a narrower context go on with zero weight for the frames
    # they never saw: the same masks to begin with, and room to use them.
    taps, wider = t["context.weight"].shape[2], 2 * model.context_frames + 1
    if taps < wider:
        pad = (wider - taps) // 2
        t["context.weight"] = np.pad(t["context.weight"], ((0, 0), (0, 0), (pad, pad)))
    # A wider hidden layer or frame encoding: the file's units keep their
    # weights, and new units start from PyTorch's random weights, but
    # nothing of the file's units listens to them (zero weights from them),
    # so the masks are unchanged until training gives them a say.
    f_old, h_old = t["frame.weight"].shape[0], t["context.weight"].shape[0]
    state = dict(current)
    state["mean"], state["std"] = t["feature_mean"], t["feature_std"]
    state["frame.weight"][:f_old] = t["frame.weight"][:, :, None]
    state["frame.bias"][:f_old] = t["frame.bias"]
    state["context.weight"][:h_old] = 0.0
    state["context.weight"][:h_old, :f_old] = t["context.weight"]
    state["context.bias"][:h_old] = t["context.bias"]
    state["inner.weight"][:h_old] = 0.0
    state["inner.weight"][:h_old, :h_old] = t["inner.weight"][:, :, None]
    state["inner.bias"][:h_old] = t["inner.bias"]
    state["out.weight"][:] = 0.0
    state["out.weight"][:, :h_old] = t["out.weight"][:, :, None]
    state["out.bias"] = t["out.bias"]
    for i in range(len(model.dilations)):
        if f"temporal.{i}.weight" in t:
            state[f"temporal.{i}.weight"] = t[f"temporal.{i}.weight"]
            state[f"temporal.{i}.bias"] = t[f"temporal.{i}.bias"]
    model.load_state_dict({k: torch.from_numpy(np.array(v)) for k, v in state.items()})


def export(model, spectra, path, note):
    sd = {k: v.detach().numpy() for k, v in model.state_dict().items()}
    tensors = {
        "band_edges_hz": spectra.edges.astype(np.float32),
        "feature_mean": sd["mean"], "feature_std": sd["std"],
        "frame.weight": sd["frame.weight"][:, :, 0], "frame.bias": sd["frame.bias"],
        "context.weight": sd["context.weight"], "context.bias": sd["context.bias"],
        "inner.weight": sd["inner.weight"][:, :, 0], "inner.bias": sd["inner.bias"],
        "out.weight": sd["out.weight"][:, :, 0], "out.bias": sd["out.bias"],
    }
    metadata = {"format": "brimza-stem-masks-1", "sample_rate": RATE, "fft_size": NFFT, "hop": HOP,
                "context": model.context_frames, "bands": FEATURE_BANDS, "note": note}
    if model.dilations:
        # The library finds the longer view's layers by these: layer i is
        # "temporal.i", of dilation the i-th of the list.
        metadata["dilations"] = ",".join(str(d) for d in model.dilations)
        for i in range(len(model.dilations)):
            tensors[f"temporal.{i}.weight"] = sd[f"temporal.{i}.weight"]
            tensors[f"temporal.{i}.bias"] = sd[f"temporal.{i}.bias"]
    write_safetensors(path, tensors, metadata)


def load_folder(folder):
    """Every song of a folder, as float16 stems [4, 2, n] (half the memory)."""
    return [load_clip(os.path.join(folder, n)).astype(np.float16) for n in sorted(os.listdir(folder))
            if os.path.exists(os.path.join(folder, n, "vocals.wav"))]


def resample(x, factor):
    """x [..., n] played `factor` times faster: pitch and speed together, as
    a turntable's speed does. Taken in the spectrum (band-limited, no
    aliasing; a clip is short enough to take whole)."""
    n = x.shape[-1]
    m = max(2, int(round(n / factor)))
    spectrum = np.fft.rfft(x.astype(np.float64), axis=-1)
    keep = min(spectrum.shape[-1], m // 2 + 1)
    out = np.zeros(x.shape[:-1] + (m // 2 + 1,), dtype=np.complex128)
    out[..., :keep] = spectrum[..., :keep]
    return (np.fft.irfft(out, m, axis=-1) * (m / n)).astype(np.float32)


def resampled_clip_spectra(folder, seed, semitones):
    """song_spectra of a clip whose every stem is played at its own random
    speed, up to `semitones` up or down: the singer, drummer and bass player
    of a few clips become others in other keys and tempi, which the few real
    clips lack more than anything."""
    rng = random.Random(seed)
    song = load_clip(folder)
    stems = [resample(song[s], 2 ** (rng.uniform(-semitones, semitones) / 12)) for s in range(4)]
    n = min(s.shape[-1] for s in stems)
    return song_spectra(np.stack([s[:, :n] for s in stems]))


def vocal_spectra(folder):
    """A folder's vocals.wav alone, as float16 real and imaginary parts
    [2, 2, bins, T] of its spectrum up to 16.5 kHz (the rest is zero in
    these recordings; keeping it would take three times the memory)."""
    vocals = read_wav(os.path.join(folder, "vocals.wav"))
    if vocals.shape[0] == 1:
        vocals = np.repeat(vocals, 2, axis=0)
    spectra = numpy_stft(vocals[:2])[:, :int(16500 * NFFT / RATE)]
    return np.stack([spectra.real, spectra.imag]).astype(np.float16)


def clip_spectra(folder, keep, seed):
    """song_spectra of a clip, or of a random excerpt of `keep` samples."""
    song = load_clip(folder)
    if keep is not None:
        start = random.Random(seed).randrange(max(1, song.shape[-1] - keep))
        song = song[..., start:start + keep]
    return song_spectra(song)


# What the batch makers (forked worker processes) draw from.
SOURCE = {}


def make_batch(seed):
    """One batch of spectra terms, in a worker: its own random generator, so
    batches differ across workers."""
    examples = SOURCE["examples"]
    examples.rng = random.Random(seed)
    return SOURCE["spectra"].terms_of_spectra(examples.batch(SOURCE["batch"], SOURCE["frames"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--synthetic", action="append", default=[])
    ap.add_argument("--more-real", action="append", default=[], metavar="DIR",
                    help="more recordings, one folder per clip as in --data, all trained on (validation stays --data's)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=30.0)
    ap.add_argument("--threads", type=int, default=3, help="threads of the network's arithmetic")
    ap.add_argument("--workers", type=int, default=1, help="processes that mix examples and take their spectra")
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--check-seconds", type=float, default=180.0)
    ap.add_argument("--hidden", type=int, default=512)
    ap.add_argument("--frame", type=int, default=256)
    ap.add_argument("--context", type=int, default=5)
    ap.add_argument("--remix", type=float, default=0.5, help="share of examples whose stems come from different clips")
    ap.add_argument("--synthetic-share", type=float, default=0.3)
    ap.add_argument("--synthetic-seconds", type=float, default=10.0,
                    help="of each synthetic song, the excerpt kept for training (bounds memory)")
    ap.add_argument("--sine-bass", type=int, default=0, help="made bass lines of pure sines, 10 s each")
    ap.add_argument("--sine-bass-share", type=float, default=0.1, help="share of examples whose bass is one of them")
    ap.add_argument("--tone-songs", type=int, default=0, help="made songs of plain tones among the synthetic")
    ap.add_argument("--tone-seconds", type=float, default=8.0, help="length of each song of plain tones")
    ap.add_argument("--vocals-from", nargs=2, action="append", default=[], metavar=("DIR", "SHARE"),
                    help="a folder of vocal recordings (<song>/vocals.wav) put in as the vocals of SHARE of the "
                         "examples drawn from the made songs, over their drums, bass and other (the recordings "
                         "keep their own vocals); may be given again")
    ap.add_argument("--valid-synthetic", default=None,
                    help="made songs never trained on, judged beside the validation clips to keep the best weights")
    ap.add_argument("--valid-tone-songs", type=int, default=0, help="songs of plain tones judged with them")
    ap.add_argument("--resample-copies", type=int, default=0,
                    help="copies of every training clip with each stem at its own random speed and pitch")
    ap.add_argument("--resample-semitones", type=float, default=3.0, help="how far those copies go up or down")
    ap.add_argument("--tilt", type=float, default=0.0, help="largest EQ tilt of a stem, dB per octave")
    ap.add_argument("--dilations", default="",
                    help="dilations of the residual 3-tap layers after the context, e.g. 4,8,16 (none by default)")
    ap.add_argument("--until", default=None, help="UTC time (HH:MM) by which the run stops, whatever --minutes says")
    ap.add_argument("--dropout", type=float, default=0.0)
    ap.add_argument("--init", default=None, help="an exported model to go on training")
    ap.add_argument("--lr", type=float, default=1e-3)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)

    names = sorted(n for n in os.listdir(args.data) if os.path.exists(os.path.join(args.data, n, "vocals.wav")))
    valid_names = names[3::7]
    fit_names = [n for n in names if n not in valid_names]
    t0 = time.time()
    # Reading and taking spectra is most of the start-up: one process per
    # core this may use (the network's arithmetic is not running yet).
    loaders = multiprocessing.get_context("fork").Pool(max(args.threads, len(os.sched_getaffinity(0))))
    real = loaders.starmap(clip_spectra, [(os.path.join(args.data, n), None, 0) for n in fit_names])
    real += loaders.starmap(resampled_clip_spectra, [(os.path.join(args.data, n), rng.randrange(1 << 30),
                                                      args.resample_semitones)
                                                     for n in fit_names for _ in range(args.resample_copies)])
    more_real = [os.path.join(folder, n) for folder in args.more_real for n in sorted(os.listdir(folder))
                 if os.path.exists(os.path.join(folder, n, "vocals.wav"))]
    real += loaders.starmap(clip_spectra, [(path, None, 0) for path in more_real])
    valid = [load_clip(os.path.join(args.data, n)) for n in valid_names]
    synthetic, synthetic_names = [], []
    keep = int(args.synthetic_seconds * RATE)
    for folder in args.synthetic:
        songs = sorted(n for n in os.listdir(folder) if os.path.exists(os.path.join(folder, n, "vocals.wav")))
        synthetic += loaders.starmap(clip_spectra, [(os.path.join(folder, n), keep, rng.randrange(1 << 30))
                                                    for n in songs])
        synthetic_names += [os.path.join(folder, n) for n in songs]
    vocal_pools = []
    for folder, share in args.vocals_from:
        songs = sorted(n for n in os.listdir(folder) if os.path.exists(os.path.join(folder, n, "vocals.wav")))
        vocal_pools.append((loaders.map(vocal_spectra, [os.path.join(folder, n) for n in songs]), float(share)))
        synthetic_names += [f"{os.path.join(folder, n)} (vocals only, in {share} of the made songs' examples)" for n in songs]
    sine_bass = sine_basses(rng, args.sine_bass, 10.0)
    synthetic += tone_songs(rng, args.tone_songs, args.tone_seconds, loaders)
    valid_made = []
    if args.valid_synthetic:
        valid_made = [load_clip(os.path.join(args.valid_synthetic, n)) for n in sorted(os.listdir(args.valid_synthetic))
                      if os.path.exists(os.path.join(args.valid_synthetic, n, "vocals.wav"))]
    valid_made += tone_songs(random.Random(args.seed + 1), args.valid_tone_songs, args.tone_seconds, loaders)
    loaders.close()
    synthetic_names += [f"tone song {i + 1} (made by train.py)" for i in range(args.tone_songs)]
    print(f"{len(real)} training clips ({len(fit_names)}, and {args.resample_copies} copies of each at other speeds, "
          f"and {len(more_real)} more), "
          f"{len(valid)} validation clips, {len(synthetic)} synthetic songs, "
          f"{len(sine_bass)} sine basses, {sum(len(p) for p, _ in vocal_pools)} vocal recordings; "
          f"read in {time.time() - t0:.0f}s", flush=True)
    with open(args.out + ".data.txt", "w") as f:
        f.write("# validation (train split, never trained on)\n" + "\n".join(valid_names) + "\n")
        f.write("# training\n" + "\n".join([os.path.join(args.data, n) for n in fit_names] + more_real) + "\n")
        f.write("\n".join(synthetic_names) + "\n")
        if args.valid_synthetic or args.valid_tone_songs:
            f.write(f"# made songs for validation (never trained on): {args.valid_synthetic or ''}, "
                    f"{args.valid_tone_songs} tone songs of seed {args.seed + 1}\n")

    spectra = Spectra()
    examples = Examples(real, synthetic, rng, args.remix, args.synthetic_share, sine_bass, args.sine_bass_share,
                        args.tilt, vocal_pools)
    dilations = [int(d) for d in args.dilations.split(",") if d.strip()]
    model = MaskNetwork(args.hidden, args.frame, args.context, args.dropout, dilations)
    frames = int(args.seconds * RATE) // HOP
    with torch.no_grad():
        feats = torch.from_numpy(np.concatenate([spectra.terms_of_spectra(examples.batch(16, frames))[0]
                                                 for _ in range(4)], axis=2))
        f = feats.transpose(0, 1).reshape(2 * FEATURE_BANDS, -1)
        model.mean.copy_(f.mean(dim=1))
        model.std.copy_(f.std(dim=1).clamp(min=0.1))
    if args.init:
        load_exported(model, args.init)

    SOURCE.update(examples=examples, spectra=spectra, batch=args.batch, frames=frames)
    pool = multiprocessing.get_context("fork").Pool(args.workers)
    pending = collections.deque(pool.apply_async(make_batch, (args.seed * 1000003 + i,))
                                for i in range(2 * args.workers))
    issued = len(pending)

    started = {}

    def check(step, best):
        """Judges the weights on the validation clips (and made songs) and
        exports them when they beat `best`; returns the best score."""
        sdr, base = evaluate(model, spectra, valid)
        gain = sdr - base
        print("validation SDR", np.round(sdr, 2), "gain over mix/4", np.round(gain, 2), flush=True)
        score, note = gain.mean(), f"step {step}, validation gain {np.round(gain, 2).tolist()}"
        if valid_made:
            # The recordings and the made songs count alike: weights that
            # gain on one by losing the other are not kept.
            made_sdr, made_base = evaluate(model, spectra, valid_made)
            made_gain = made_sdr - made_base
            print("  made songs SDR", np.round(made_sdr, 2), "gain", np.round(made_gain, 2), flush=True)
            score = 0.5 * (score + made_gain.mean())
            note += f", made songs {np.round(made_gain, 2).tolist()}"
        real_mean, made_mean = gain.mean(), (made_gain.mean() if valid_made else 0.0)
        if step == 0 and args.init:
            started.update(real=real_mean, made=made_mean)
        # Weights that go on from others must beat them on the score and
        # lose on neither the recordings nor the made songs.
        no_loss = not started or (real_mean >= started["real"] and made_mean >= started["made"])
        if score > best and no_loss:
            export(model, spectra, args.out, note)
            print("  saved", args.out, flush=True)
            return score
        return best

    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    start = time.time()
    deadline = start + args.minutes * 60
    if args.until:
        import datetime
        now = datetime.datetime.now(datetime.timezone.utc)
        hh, mm = (int(v) for v in args.until.split(":"))
        stop = now.replace(hour=hh, minute=mm, second=0, microsecond=0)
        deadline = min(deadline, time.time() + max(60.0, (stop - now).total_seconds()))
    length = deadline - start
    step, best, last_check = 0, -1e9, start
    if args.init:
        # Weights that go on training are kept only where they beat where they started.
        print("as they start:", flush=True)
        best = check(0, best)
    while time.time() < deadline:
        feats, P, C, S = map(torch.from_numpy, pending.popleft().get())
        pending.append(pool.apply_async(make_batch, (args.seed * 1000003 + issued,)))
        issued += 1
        loss = sdr_loss(model(feats), P, C, S)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        opt.step()
        step += 1
        if step % 100 == 0:
            print(f"step {step} loss {loss.item():.2f} {time.time() - start:.0f}s", flush=True)
        if time.time() - last_check > args.check_seconds or time.time() >= deadline:
            last_check = time.time()
            best = check(step, best)
        # A smaller step for the last part of the run.
        for group in opt.param_groups:
            group["lr"] = args.lr * (0.3 if time.time() > start + 0.6 * length else 1.0) \
                * (0.3 if time.time() > start + 0.85 * length else 1.0)
    pool.terminate()
    # The weights as they ended too: the validation clips judge only real
    # recordings, and the last weights may serve the made songs better.
    export(model, spectra, args.out + ".last", f"step {step}, last")


if __name__ == "__main__":
    main()
