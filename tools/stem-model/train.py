#!/usr/bin/python3
"""Trains the stem engine's mask network and writes it as a safetensors file.

The network sees band magnitudes (mid and side) of a few frames around each
frame of the mix's spectrum and gives every band four masks that add up to
one (vocals, drums, bass, other); the library (stemengine/MaskNetwork.cpp)
runs the same arithmetic in C++. Training maximises the signal-to-distortion
ratio of the masked spectra against the true stems' spectra. Because the
masks are constant across a band, that ratio needs only band sums of the
stems' cross spectra, computed once per clip (any gains of the stems then
follow exactly), which keeps training cheap enough for a shared CPU.

  /usr/bin/python3 tools/stem-model/train.py --data /work/corpora/musdb/train \
      [--synthetic DIR] --out model.safetensors [--minutes 30]

--data holds one folder per clip with vocals/drums/bass/other.wav (44.1 kHz
stereo float, as bench/musdb-corpus.sh writes them). Every seventh clip in
name order is kept out of training for validation (see data-list.txt).
"""
import argparse, json, math, multiprocessing, os, random, struct, sys, time

import numpy as np
import torch
import torch.nn.functional as F

RATE = 44100
NFFT = 4096
HOP = 1024
BINS = NFFT // 2 + 1
CONTEXT = 3          # frames either side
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
    def __init__(self, hidden=512, frame=256):
        super().__init__()
        self.register_buffer("mean", torch.zeros(2 * FEATURE_BANDS))
        self.register_buffer("std", torch.ones(2 * FEATURE_BANDS))
        self.frame = torch.nn.Conv1d(2 * FEATURE_BANDS, frame, 1)
        self.context = torch.nn.Conv1d(frame, hidden, 2 * CONTEXT + 1, padding=CONTEXT)
        self.inner = torch.nn.Conv1d(hidden, hidden, 1)
        self.out = torch.nn.Conv1d(hidden, 4 * FEATURE_BANDS, 1)

    def forward(self, features):  # [B, 2*bands, T] -> masks [B, 4, bands, T]
        x = (features - self.mean[None, :, None]) / self.std[None, :, None]
        h = F.relu(self.frame(x))
        g = F.relu(self.context(h))
        g = F.relu(self.inner(g)) + g
        o = self.out(g)
        b, _, t = o.shape
        return torch.softmax(o.view(b, 4, FEATURE_BANDS, t), dim=1)


class Spectra:
    def __init__(self):
        self.window = torch.hann_window(NFFT, dtype=torch.float64)
        edges = band_edges_hz()
        self.edges = edges
        idx = torch.from_numpy(band_of_bin(edges, NFFT, RATE)).long()
        self.counts = torch.bincount(idx, minlength=FEATURE_BANDS).double().clamp(min=1)
        self.index = idx
        # Bands are runs of neighbouring bins: the first bin of each.
        self.band_starts = np.searchsorted(idx.numpy(), np.arange(FEATURE_BANDS))
        assert np.all(np.diff(self.band_starts) > 0), "every band needs a bin"

    def stft(self, audio):  # [..., n] -> complex [..., BINS, T]
        shape = audio.shape
        spec = torch.stft(audio.reshape(-1, shape[-1]).double(), NFFT, HOP, window=self.window, center=True,
                          return_complex=True)
        return spec.reshape(*shape[:-1], *spec.shape[-2:])

    def band_sum(self, x):  # [BINS, T] real -> [bands, T]
        return torch.zeros(FEATURE_BANDS, x.shape[-1], dtype=x.dtype).index_add_(0, self.index, x)


# Pairs (i, j), i <= j, of the four stems.
PAIRS = [(i, j) for i in range(4) for j in range(i, 4)]


def numpy_stft(x):
    """[..., n] -> complex64 [..., BINS, T], frames centred as torch.stft's."""
    w = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(NFFT) / NFFT)).astype(np.float32)
    pad = np.pad(x, [(0, 0)] * (x.ndim - 1) + [(NFFT // 2, NFFT // 2)], mode="reflect")
    frames = 1 + (pad.shape[-1] - NFFT) // HOP
    idx = np.arange(NFFT)[None, :] + HOP * np.arange(frames)[:, None]
    spec = np.fft.rfft(pad[..., idx] * w, axis=-1).astype(np.complex64)  # [..., T, BINS]
    return np.swapaxes(spec, -1, -2)


def clip_statistics(spectra, clip):
    """Band sums of the stems' cross spectra, from which the loss and the
    features of any gains of the four stems follow exactly:
    same[c, p] = Re sum S_i,c* S_j,c over a band (channel c, pair p = (i, j));
    cross[i, j] = Re sum S_i,L* S_j,R. Shapes [2, 10, bands, T], [4, 4, bands, T]."""
    spec = numpy_stft(clip)  # [4, 2, BINS, T]
    starts = spectra.band_starts

    def band_sum(a, b):
        return np.add.reduceat((a.real * b.real + a.imag * b.imag), starts, axis=0)

    same = np.stack([np.stack([band_sum(spec[i, c], spec[j, c]) for (i, j) in PAIRS]) for c in range(2)])
    cross = np.stack([np.stack([band_sum(spec[i, 0], spec[j, 1]) for j in range(4)]) for i in range(4)])
    return torch.from_numpy(same.astype(np.float32)), torch.from_numpy(cross.astype(np.float32))


def statistics_of(job):
    """Statistics of one clip, kept in `cache` (if given) for later runs."""
    folder, cache = job
    torch.set_num_threads(1)
    name = os.path.join(cache, folder.strip("/").replace("/", "_") + ".npz") if cache else None
    if name and os.path.exists(name):
        z = np.load(name)
        return torch.from_numpy(z["same"]), torch.from_numpy(z["cross"])
    same, cross = clip_statistics(Spectra(), load_clip(folder))
    if name:
        np.savez(name + ".tmp.npz", same=same.numpy(), cross=cross.numpy())
        os.replace(name + ".tmp.npz", name)
    return same, cross


def gram(same_c):  # [B, 10, bands, T] -> [B, 4, 4, bands, T] symmetric
    b, _, k, t = same_c.shape
    g = same_c.new_zeros(b, 4, 4, k, t)
    for p, (i, j) in enumerate(PAIRS):
        g[:, i, j] = same_c[:, p]
        g[:, j, i] = same_c[:, p]
    return g


def batch_terms(spectra, same, cross, gains):
    """same [B, 2, 10, K, T], cross [B, 4, 4, K, T], gains [B, 4] ->
    features [B, 2K, T], and per channel the mix power P [B, 2, K, T], the
    mix-stem correlations C [B, 2, 4, K, T] and stem powers S [B, 2, 4, K, T]."""
    g = gains[:, :, None, None]
    P, C, S = [], [], []
    for c in range(2):
        G = gram(same[:, c])                                       # [B, 4, 4, K, T]
        Cc = (G * gains[:, None, :, None, None]).sum(dim=2) * g    # g_i sum_j g_j G_ij
        Pc = Cc.sum(dim=1)                                         # sum_ij g_i g_j G_ij
        S.append(torch.diagonal(G, dim1=1, dim2=2).permute(0, 3, 1, 2) * g ** 2)
        C.append(Cc)
        P.append(Pc)
    P, C, S = torch.stack(P, 1), torch.stack(C, 1), torch.stack(S, 1)
    lr = (cross * gains[:, :, None, None, None] * gains[:, None, :, None, None]).sum(dim=(1, 2))
    mid = 0.25 * (P[:, 0] + P[:, 1] + 2 * lr)
    side = 0.25 * (P[:, 0] + P[:, 1] - 2 * lr)
    n = spectra.counts.float()[None, :, None]
    feats = torch.cat([torch.log(torch.sqrt(mid.clamp(min=0) / n + 1e-10) + 1e-2),
                       torch.log(torch.sqrt(side.clamp(min=0) / n + 1e-10) + 1e-2)], dim=1)
    return feats, P, C, S


def sdr_terms(masks, P, C, S):
    """Per example and stem, the error and reference energy of the masked
    mix against the stem, summed over channels, bands and frames."""
    m = masks[:, None]                                  # [B, 1, 4, K, T]
    err = m ** 2 * P[:, :, None] - 2 * m * C + S
    return err.clamp(min=0).sum(dim=(1, 3, 4)), S.sum(dim=(1, 3, 4))


def sdr_loss(masks, P, C, S):
    err, ref = sdr_terms(masks, P, C, S)
    return (10 * torch.log10(err + 1e-3) - 10 * torch.log10(ref + 1e-3)).mean()


def make_batch(data, batch, frames, rng, augment=True):
    """Random excerpts of `frames` frames with random gains per stem."""
    same, cross, gains = [], [], []
    for _ in range(batch):
        s, x = data[rng.randrange(len(data))]
        t0 = rng.randrange(max(1, s.shape[-1] - frames))
        a, b = s[..., t0:t0 + frames], x[..., t0:t0 + frames]
        if augment and rng.random() < 0.5:  # left and right swapped
            a, b = a.flip(0), b.transpose(0, 1)
        g = [10 ** (rng.uniform(-9, 3) / 20) if augment else 1.0 for _ in range(4)]
        if augment and rng.random() < 0.1:
            g[rng.randrange(4)] = 0.0  # a song without one of the stems
        level = 10 ** (rng.uniform(-12, 3) / 20) if augment else 1.0
        same.append(a)
        cross.append(b)
        gains.append([v * level for v in g])
    return torch.stack(same), torch.stack(cross), torch.tensor(gains, dtype=torch.float32)


def evaluate(model, spectra, data):
    """SDR of each stem in the spectrum (mean over clips), and of mix/4."""
    model.eval()
    totals, base = np.zeros(4), np.zeros(4)
    with torch.no_grad():
        for s, x in data:
            same, cross, gains = s[None], x[None], torch.ones(1, 4)
            feats, P, C, S = batch_terms(spectra, same, cross, gains)
            err, ref = sdr_terms(model(feats), P, C, S)
            errq, _ = sdr_terms(torch.full((1, 4, FEATURE_BANDS, P.shape[-1]), 0.25), P, C, S)
            totals += (10 * torch.log10((ref + 1e-9) / (err + 1e-9)))[0].numpy()
            base += (10 * torch.log10((ref + 1e-9) / (errq + 1e-9)))[0].numpy()
    model.train()
    return totals / len(data), base / len(data)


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
    """Starts from an exported model (to train on from where it stopped)."""
    t = read_safetensors(path)
    state = {"mean": t["feature_mean"], "std": t["feature_std"],
             "frame.weight": t["frame.weight"][:, :, None], "frame.bias": t["frame.bias"],
             "context.weight": t["context.weight"], "context.bias": t["context.bias"],
             "inner.weight": t["inner.weight"][:, :, None], "inner.bias": t["inner.bias"],
             "out.weight": t["out.weight"][:, :, None], "out.bias": t["out.bias"]}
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
    write_safetensors(path, tensors, {"format": "brimza-stem-masks-1", "sample_rate": RATE, "fft_size": NFFT,
                                      "hop": HOP, "context": CONTEXT, "bands": FEATURE_BANDS, "note": note})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--synthetic", action="append", default=[])
    ap.add_argument("--out", required=True)
    ap.add_argument("--minutes", type=float, default=30.0)
    ap.add_argument("--threads", type=int, default=3)
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--check-seconds", type=float, default=150.0)
    ap.add_argument("--hidden", type=int, default=256)
    ap.add_argument("--frame", type=int, default=128)
    ap.add_argument("--init", default=None, help="an exported model to go on training")
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--cache", default=None, help="folder for each clip's statistics, reused by later runs")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)

    names = sorted(os.listdir(args.data))
    valid_names = names[3::7]
    fit_names = [n for n in names if n not in valid_names]
    fit_paths = [os.path.join(args.data, n) for n in fit_names]
    for folder in args.synthetic:
        fit_paths += [os.path.join(folder, n) for n in sorted(os.listdir(folder))
                      if os.path.exists(os.path.join(folder, n, "mix.wav"))]
    t0 = time.time()
    with multiprocessing.Pool(args.threads) as pool:
        if args.cache:
            os.makedirs(args.cache, exist_ok=True)
        fit = pool.map(statistics_of, [(p, args.cache) for p in fit_paths])
        valid = pool.map(statistics_of, [(os.path.join(args.data, n), args.cache) for n in valid_names])
    print(f"{len(fit_names)} training clips, {len(valid)} validation clips, {len(fit) - len(fit_names)} "
          f"synthetic songs; statistics in {time.time() - t0:.0f}s", flush=True)
    with open(args.out + ".data.txt", "w") as f:
        f.write("# validation (train split, never trained on)\n" + "\n".join(valid_names) + "\n")
        f.write("# training\n" + "\n".join(fit_paths) + "\n")
    spectra = Spectra()
    model = MaskNetwork(args.hidden, args.frame)
    frames = int(args.seconds * RATE / HOP)
    with torch.no_grad():
        feats = []
        for _ in range(8):
            same, cross, gains = make_batch(fit, 16, frames, rng)
            feats.append(batch_terms(spectra, same, cross, gains)[0])
        f = torch.cat(feats, dim=2).transpose(0, 1).reshape(2 * FEATURE_BANDS, -1)
        model.mean.copy_(f.mean(dim=1))
        model.std.copy_(f.std(dim=1).clamp(min=0.1))

    if args.init:
        load_exported(model, args.init)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    start = time.time()
    deadline = start + args.minutes * 60
    step, best, last_check = 0, -1e9, start
    while time.time() < deadline:
        same, cross, gains = make_batch(fit, args.batch, frames, rng)
        feats, P, C, S = batch_terms(spectra, same, cross, gains)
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
            sdr, base = evaluate(model, spectra, valid)
            gain = sdr - base
            print("validation SDR", np.round(sdr, 2), "gain over mix/4", np.round(gain, 2), flush=True)
            if gain.mean() > best:
                best = gain.mean()
                export(model, spectra, args.out, f"step {step}, validation gain {np.round(gain, 2).tolist()}")
                print("  saved", args.out, flush=True)
        if time.time() > start + 0.7 * args.minutes * 60 and opt.param_groups[0]["lr"] > 3e-4:
            for group in opt.param_groups:
                group["lr"] = 3e-4


if __name__ == "__main__":
    main()
