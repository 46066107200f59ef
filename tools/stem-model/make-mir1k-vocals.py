#!/usr/bin/python3
"""Real sung vocals for train.py's `--vocals-from`: the MIR-1K clips.

MIR-1K (Hsu and Jang, 2010, MIR Lab, National Taiwan University; distributed
freely for research, no licence text found: research use only) is 1000 clips
(4 to 13 s, 133 minutes) of 19 amateur singers singing 110 Chinese pop songs
to karaoke accompaniment, the accompaniment on the left channel and the
voice, recorded apart, on the right, at 16 kHz. Only the voice is used: the
accompaniment is one track of drums, bass and chords together, which no stem
of ours can take. The clips are read from a copy of the whole dataset kept
in the repository github.com/andabi/music-source-separation at one fixed
commit (dataset/mir-1k/Wavfile). Nothing of this audio belongs in our
repository.

Each voice is resampled to 44.1 kHz and dressed as a mix dresses a vocal,
all drawn per clip (most stay near the centre and near dry, as the vocal
stems of real multitracks do: their side-to-mid energy is -55 to -5 dB,
median -13):
  - rumble off and a presence lift (1.5 to 4 dB an octave above 1 kHz, at
    most 12 dB): these amateur takes are darker than produced vocals;
  - the band from 8 to 16 kHz, which a 16 kHz recording lacks and a real
    vocal's breath and sibilants fill, copied up from 4-8 kHz (twice, by
    4 kHz steps, as a band-replicating codec restores it) 2 to 8 dB down
    and tilted darker: without it the network would learn that a voice has
    nothing up there and hand a real vocal's highs to the cymbals (8-16 kHz
    then sits 5-10 dB under 4-8 kHz, median 9; in the multitracks' vocals
    0-8 dB, median 4);
  - a pan (centred in most), now and then a double (the same take, 12 to
    30 ms late, a few cents off, panned apart), a slap echo, and a stereo
    convolution reverb (make-wet-vocal-songs.py's) at -26 to -8 dB;
  - a level whose loud parts sit where the MUSDB18 training vocals' do
    (-25 to -19 dBFS).
train.py puts them in as the vocals of a share of the examples it draws from
the made songs, over their drums, bass and other, which bring the highs of
the rest of the mix (the recordings keep their own vocals).

  /usr/bin/python3 tools/stem-model/make-mir1k-vocals.py GIT_DIR OUT_DIR [--clips N] [--seed K] [--jobs J]

GIT_DIR is a clone (or bare mirror) of that repository. Writes
OUT_DIR/<clip>/vocals.wav (44.1 kHz stereo, 16-bit) and recipe.json.
"""
import argparse, importlib.util, json, multiprocessing, os, random, subprocess

import numpy as np

RATE = 44100
COMMIT = "ba9aa531ccca08437f1efe5dec1871faebf5c840"
FOLDER = "dataset/mir-1k/Wavfile/"
_here = os.path.dirname(os.path.abspath(__file__))
_found = importlib.util.spec_from_file_location("make_wet_vocal_songs", os.path.join(_here, "make-wet-vocal-songs.py"))
wet = importlib.util.module_from_spec(_found)
_found.loader.exec_module(wet)


def decoded_voice(git_dir, path):
    """The right channel (the voice) of one clip at 44.1 kHz, mono float."""
    blob = subprocess.run(["git", "--git-dir", git_dir, "cat-file", "blob", f"{COMMIT}:{path}"],
                          check=True, capture_output=True).stdout
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", "-", "-af", "pan=mono|c0=c1",
                          "-ar", str(RATE), "-f", "f32le", "-"], input=blob, check=True, capture_output=True).stdout
    return np.frombuffer(pcm, dtype="<f4").astype(np.float64)


def replicated_highs(x, rng):
    """x with 8-16 kHz made from its 4-8 kHz band (see above)."""
    n, hop = 2048, 512
    window = np.hanning(n + 1)[:n]
    padded = np.pad(x, (n, n + hop))
    frames = (len(padded) - n) // hop + 1
    spectra = np.fft.rfft(np.stack([padded[i * hop:i * hop + n] * window for i in range(frames)]), axis=1)
    hz = np.fft.rfftfreq(n, 1 / RATE)
    step = int(round(4000 * n / RATE))
    lo = int(np.ceil(8000 * n / RATE))
    hi = int(16000 * n / RATE)
    down_db, tilt_db = rng.uniform(2, 8), rng.uniform(2, 5)
    high = np.zeros_like(spectra)
    for k in range(lo, hi):
        source = k - step if k < lo + step else k - 2 * step
        gain = 10 ** (-(down_db + tilt_db * np.log2(hz[k] / 8000)) / 20)
        high[:, k] = spectra[:, source] * gain
    out = np.zeros(len(padded))
    norm = np.zeros(len(padded))
    parts = np.fft.irfft(high, n, axis=1) * window
    for i in range(frames):
        out[i * hop:i * hop + n] += parts[i]
        norm[i * hop:i * hop + n] += window * window
    high_time = (out / np.maximum(norm, 1e-3))[n:n + len(x)]
    return x + high_time, {"highs_down_db": round(down_db, 1), "highs_tilt_db_per_octave": round(tilt_db, 1)}


def shifted(x, cents):
    """x played a few cents sharp or flat (linear interpolation suffices for cents)."""
    factor = 2 ** (cents / 1200)
    t = np.arange(len(x)) * factor
    return np.interp(t, np.arange(len(x)), x, right=0.0)


def dressed(voice, rng, nrng):
    # These amateur takes are darker than the multitracks' produced vocals
    # (2-4 kHz 18-30 dB under 0.3-2 kHz, where those are 7-19 dB under).
    presence = rng.uniform(1.5, 4.0)
    voice = wet.fft_filter(voice, lambda hz: np.clip(hz / 80.0, 0, 1) ** 2
                           * 10 ** (np.clip(presence * np.log2(np.maximum(hz, 1.0) / 1000), 0, 12) / 20))
    voice, r = replicated_highs(voice, rng)
    r["presence_db_per_octave"] = round(presence, 1)
    r["pan"] = 0.0 if rng.random() < 0.7 else round(rng.choice([-1, 1]) * rng.uniform(0.1, 0.4), 2)
    dry = wet.pan(voice, r["pan"])
    r["double"] = rng.random() < 0.2
    if r["double"]:
        for side in (-1, 1):
            d = wet.delayed(shifted(voice, side * rng.uniform(4, 12)), rng.uniform(0.012, 0.03))
            dry += wet.pan(d * 10 ** (rng.uniform(-10, -5) / 20), side * rng.uniform(0.5, 0.9))
    room = np.zeros_like(dry)
    r["slap_ms"] = round(rng.uniform(80, 180)) if rng.random() < 0.15 else 0
    if r["slap_ms"]:
        echo = wet.fft_filter(dry.sum(axis=0), lambda hz: 1 / np.sqrt(1 + (hz / 3500) ** 2))
        e = wet.delayed(echo, r["slap_ms"] / 1000) * 10 ** (rng.uniform(-18, -10) / 20)
        room += np.stack([e, e]) * 0.7
    if rng.random() < 0.85:
        r["reverb"] = {"rt60": round(rng.uniform(0.4, 2.5), 2), "predelay_ms": round(rng.uniform(0, 50)),
                       "darkening": round(rng.uniform(0, 1), 2), "wet_db": round(rng.uniform(-26, -8), 1)}
        ir = wet.reverb_ir(nrng, r["reverb"]["rt60"], r["reverb"]["predelay_ms"] / 1000, r["reverb"]["darkening"])
        send = dry.sum(axis=0)
        tail = np.stack([wet.convolve(send, ir[0]), wet.convolve(send, ir[1])])
        room += tail * wet.rms(dry) / wet.rms(tail) * 10 ** (r["reverb"]["wet_db"] / 20)
    out = dry + room
    # The level of the loud parts (frames within 30 dB of the loudest).
    power = (out * out).mean(axis=0)
    power = power[:len(power) // 1024 * 1024].reshape(-1, 1024).mean(axis=1)
    loud = power[power > power.max() * 1e-3]
    r["level_dbfs"] = round(rng.uniform(-25, -19), 1)
    out *= 10 ** (r["level_dbfs"] / 20) / np.sqrt(loud.mean() + 1e-20)
    peak = np.abs(out).max()
    if peak > 0.98:
        out *= 0.98 / peak
    return out, r


def write_pcm16(path, x):
    data = (np.clip(x.T, -1, 1) * 32767).round().astype("<i2").tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little") \
        + (1).to_bytes(2, "little") + (2).to_bytes(2, "little") + RATE.to_bytes(4, "little") \
        + (RATE * 4).to_bytes(4, "little") + (4).to_bytes(2, "little") + (16).to_bytes(2, "little") \
        + b"data" + len(data).to_bytes(4, "little")
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(header + data)
    os.replace(tmp, path)


def make_one(job):
    git_dir, path, out, seed = job
    name = os.path.basename(path)[:-4]
    dest = os.path.join(out, name)
    if os.path.exists(os.path.join(dest, "vocals.wav")):
        return name
    os.makedirs(dest, exist_ok=True)
    vocals, recipe = dressed(decoded_voice(git_dir, path), random.Random(seed), np.random.default_rng(seed))
    recipe.update(source=f"github.com/andabi/music-source-separation@{COMMIT}:{path}", seed=seed)
    with open(os.path.join(dest, "recipe.json"), "w") as f:
        json.dump(recipe, f, indent=1)
    write_pcm16(os.path.join(dest, "vocals.wav"), vocals)
    return name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("git_dir")
    ap.add_argument("out")
    ap.add_argument("--clips", type=int, default=0, help="at most this many clips (all by default)")
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    listing = subprocess.run(["git", "--git-dir", args.git_dir, "ls-tree", "--name-only", COMMIT, FOLDER],
                             check=True, capture_output=True, text=True).stdout.split()
    paths = sorted(p for p in listing if p.endswith(".wav"))
    rng = random.Random(args.seed)
    jobs = [(args.git_dir, p, args.out, rng.randrange(1 << 30)) for p in paths]  # a clip's seed never depends on --clips
    if args.clips:
        jobs = rng.sample(jobs, min(args.clips, len(jobs)))
    with multiprocessing.Pool(args.jobs) as pool:
        done = pool.map(make_one, jobs, chunksize=8)
    print(f"{len(done)} clips in {args.out}")


if __name__ == "__main__":
    main()
