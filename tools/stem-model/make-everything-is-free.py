#!/usr/bin/python3
"""Real produced songs with their own stems: the album "Everything is Free".

"Everything is Free" by Software-Entwicklungskit (seven electronic songs with
sung lead and backing vocals, 90 to 140 BPM, 4 to 5.5 minutes each) is
released with every track of every song (148 stems) and dedicated to the
public domain under CC0 1.0. The stems are read from the repository
github.com/ichbinsoftware/everythingisremixed at one fixed commit
(src/<n>.<Song>/<n>.<Song>_Stem_<NAME>.m4a, AAC at 48 kHz, and a
"_mobile" copy of each, some of those at 24 kHz). Nothing of this audio
belongs in our repository.

Each stem goes to vocals, drums, bass or other by its name (STEM_OF below);
stems whose name leaves the instrument open (a "BUILD" or "BREAK" that may
be a riser or a drum fill, "HIGH STABS" and "TEXTURE", which sit mostly
below 150 Hz though not named bass, a pad and bass on one track) are left
out, and so is the master. Where the repository's copy lacks the full stem
(files over a size limit), its mobile copy stands in if it is at 48 kHz;
stems only at 24 kHz are left out (they would teach that such a stem has
nothing above 12 kHz). "Hydrogen" keeps only two stems that way and is left
out whole. A song's mix is the sum of the stems kept, so a song may lack a
stem (most of these songs have no bass track of their own).

Each song is cut into 10-second pieces on a 10-second grid, and the pieces
where at least three of the stems kept sound (each within 30 dB of the
loudest) are kept, up to --pieces of them per song, evenly spread over it:
train.py draws its real clips one at a time, so the number of pieces sets
how much these songs weigh against the 81 MUSDB18 training clips.
--held-out names songs written to a folder of their own (with mix.wav, for
the bench), never to be trained on.

  /usr/bin/python3 tools/stem-model/make-everything-is-free.py GIT_DIR OUT_DIR \
      [--pieces 10] [--held-out Rubidium]

Writes OUT_DIR/train/<Song>-NN/{vocals,drums,bass,other}.wav (44.1 kHz
stereo, 16-bit), OUT_DIR/held-out/<Song>-NN/ (the same and mix.wav) and
OUT_DIR/recipe.json (every stem, where it went or why it was left out, and
the pieces kept).
"""
import argparse, json, os, re, subprocess, tempfile

import numpy as np

COMMIT = "6a6fbe3a634871fba7efe298dee048f394aa0f18"
RATE = 44100
STEMS = ["vocals", "drums", "bass", "other"]
PIECE_SECONDS = 10.0

# First match wins; None leaves the stem out.
STEM_OF = [
    (r"^MASTER$", None),
    (r"PAD \+ BASS", None),
    (r"^(BUILD|EDM BUILD|FILL BUILD|BREAK|CRUSH BREAK|HIGH STABS|TEXTURE)$", None),
    (r"^(VOX|BGVOX)\b", "vocals"),
    (r"^(SY BASS|BASS STAB)$", "bass"),
    (r"KICK|HH|HAT|SNARE|K & SN|CLAP|CRASH|CYMBAL|TOM|BEAT|DRUM|PERC|PRC|TOPS", "drums"),
    (r".", "other"),  # synths, pads, plucks, keys, mallets, piano, scratches, risers and sweeps
]


def stem_of(name):
    for pattern, stem in STEM_OF:
        if re.search(pattern, name):
            return stem
    return None


def git(git_dir, *args):
    return subprocess.run(["git", "--git-dir", git_dir, *args], check=True, capture_output=True).stdout


def present_blobs(git_dir):
    """path -> blob id of every stem file the repository's copy holds."""
    out = {}
    for line in git(git_dir, "ls-tree", "-r", COMMIT, "src").decode().splitlines():
        meta, path = line.split("\t", 1)
        blob = meta.split()[2]
        if path.endswith(".m4a") and subprocess.run(["git", "--git-dir", git_dir, "cat-file", "-e", blob]).returncode == 0:
            out[path] = blob
    return out


def decode(git_dir, blob):
    """A stem at 44.1 kHz stereo float [2, n], and its own sample rate."""
    with tempfile.NamedTemporaryFile(suffix=".m4a") as f:
        f.write(git(git_dir, "cat-file", "blob", blob))
        f.flush()
        rate = int(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of", "csv=p=0",
                                   f.name], check=True, capture_output=True, text=True).stdout.split()[0])
        raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", f.name, "-ac", "2", "-ar", str(RATE),
                              "-f", "f32le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).T, rate


def write_wav16(path, x):
    pcm = (np.clip(x, -1.0, 32767 / 32768) * 32768).round().astype("<i2").T.tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + (36 + len(pcm)).to_bytes(4, "little") + b"WAVEfmt ")
        f.write((16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (2).to_bytes(2, "little"))
        f.write(RATE.to_bytes(4, "little") + (RATE * 4).to_bytes(4, "little") + (4).to_bytes(2, "little"))
        f.write((16).to_bytes(2, "little") + b"data" + len(pcm).to_bytes(4, "little") + pcm)


def song_stems(git_dir, blobs, song):
    """The four stems of a song [4, 2, n] (silent where none was kept), and
    what became of every stem file."""
    prefix = f"src/{song}/{song}_"
    names = sorted({p[len(prefix):-len(".m4a")].removesuffix("_mobile") for p in blobs if p.startswith(prefix)})
    parts, notes = {s: [] for s in STEMS}, []
    for name in names:
        label = name.removeprefix("Stem_").replace("_", " ").upper()
        stem = stem_of(label)
        if stem is None:
            notes.append({"stem": name, "to": None, "why": "instrument not clear from its name, or a mix"})
            continue
        full, mobile = prefix + name + ".m4a", prefix + name + "_mobile.m4a"
        path = full if full in blobs else mobile if mobile in blobs else None
        if path is None:
            notes.append({"stem": name, "to": None, "why": "no copy in the repository"})
            continue
        x, rate = decode(git_dir, blobs[path])
        if rate < 44100:
            notes.append({"stem": name, "to": None, "why": f"only a {rate} Hz copy"})
            continue
        parts[stem].append(x)
        notes.append({"stem": name, "to": stem, "file": os.path.basename(path)})
    n = max((x.shape[1] for xs in parts.values() for x in xs), default=0)
    out = np.zeros((4, 2, n), dtype=np.float32)
    for s, stem in enumerate(STEMS):
        for x in parts[stem]:
            out[s, :, :x.shape[1]] += x
    return out, notes


def pieces(stems, most):
    """Starts of the 10-second pieces where at least three of the song's
    stems sound, up to `most`, evenly spread."""
    length = int(PIECE_SECONDS * RATE)
    kept = [s for s in range(4) if np.any(stems[s])]
    good = []
    for start in range(0, stems.shape[-1] - length + 1, length):
        energy = (stems[:, :, start:start + length] ** 2).mean(axis=(1, 2))
        if np.sum(energy[kept] > 1e-3 * energy.max()) >= min(3, len(kept)) and energy.max() > 1e-7:
            good.append(start)
    if len(good) > most:
        good = [good[int(round(i * (len(good) - 1) / (most - 1)))] for i in range(most)] if most > 1 else good[:1]
    return good


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("git_dir")
    ap.add_argument("out")
    ap.add_argument("--pieces", type=int, default=10, help="most pieces kept of each song")
    ap.add_argument("--held-out", action="append", default=[], help="songs kept apart from training")
    args = ap.parse_args()
    blobs = present_blobs(args.git_dir)
    songs = sorted({p.split("/")[1] for p in blobs})
    recipe = {"source": f"github.com/ichbinsoftware/everythingisremixed@{COMMIT}", "licence": "CC0 1.0",
              "songs": {}}
    for song in songs:
        stems, notes = song_stems(args.git_dir, blobs, song)
        kept = [s for s in STEMS if any(n["to"] == s for n in notes)]
        entry = {"stems": notes, "seconds": round(stems.shape[-1] / RATE, 1), "pieces": []}
        recipe["songs"][song] = entry
        if len(kept) < 3:
            entry["left out"] = f"only {kept} kept"
            print(song, "left out:", entry["left out"], flush=True)
            continue
        title = song.split(".", 1)[1]
        held = title in args.held_out
        starts = pieces(stems, args.pieces)
        # The whole song down alike where its mix would clip in 16 bits.
        scale = min(1.0, 0.99 / max(float(np.abs(stems).max()), float(np.abs(stems.sum(axis=0)).max()), 1e-9))
        entry["scale"] = round(scale, 4)
        for i, start in enumerate(starts):
            part = stems[:, :, start:start + int(PIECE_SECONDS * RATE)] * scale
            folder = os.path.join(args.out, "held-out" if held else "train", f"{title}-{i:02d}")
            os.makedirs(folder, exist_ok=True)
            for s, stem in enumerate(STEMS):
                write_wav16(os.path.join(folder, stem + ".wav"), part[s])
            if held:
                write_wav16(os.path.join(folder, "mix.wav"), part.sum(axis=0))
            entry["pieces"].append({"folder": os.path.relpath(folder, args.out), "start_s": start / RATE})
        print(f"{song}: {len(starts)} pieces ({'held out' if held else 'training'}), stems {kept}", flush=True)
    with open(os.path.join(args.out, "recipe.json"), "w") as f:
        json.dump(recipe, f, indent=1)


if __name__ == "__main__":
    main()
