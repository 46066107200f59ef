#!/usr/bin/python3
"""Rebuilds the tempo corpus used by bench/tempo-benchmark.sh.

    bench/tempo-corpus.py [OUT_DIR]        (default /work/corpora/tempo)

Writes, under OUT_DIR, one folder per set, each with the audio, one
NAME.beats file per track (beat times in seconds, one a line, with the
position in the bar after a tab where known) and truth.tsv in the layout
brimza_tempo_compare reads (name, style, bpm, first_downbeat,
beats_per_bar, seconds, beats file):

  real-tune/    real recordings the analysis may be tuned on
  real-report/  real recordings it is never tuned on (the figures we report)
  real-more/    further real recordings from other sources, never tuned on
                either (only where their mirrors are here)
  real-excerpts/ three more real excerpts (waltz, Hainsworth, Greek), never
                tuned on (only where the mirror is here)
  beatles-tune/ whole 1960s pop songs (the Isophonics Beatles collection,
                another transfer) the analysis may be tuned on
  beatles-report/ the others, never tuned on (both only where the mirrors are here)
  four/         four-on-the-floor drum-machine patterns (kick on every
                beat, clap on 2 and 4, closed hat on the off-beats), 60 s,
                at 120..174 BPM, at 44.1, 48 and 96 kHz, with several kits
  gtzan-more-tune/   further GTZAN excerpts the analysis may be tuned on
  gtzan-more-report/ the others, never tuned on (only where the mirror is here)
  gtzan-third-tune/  whole GTZAN excerpts of a third kind of source (a few
                     repositories that each hold one to four), to tune on
  gtzan-third-report/ the others, never tuned on (only where the mirrors are here)
  loops-tune/   drum and percussion loops the analysis may be tuned on
  loops-report/ the others, never tuned on (only where their mirrors are here)
  styles-tune/  drum-machine styles (bench/tempo-styles.py) it may be tuned on
  styles-report/ the others, never tuned on
  dance-tune/   dance tracks produced as club records are (bench/tempo-dance.py)
                it may be tuned on
  dance-report/ the others, of other kits and seed, never tuned on
  lmms-tune/    electronic songs made by people in LMMS (its demo projects),
                rendered here, that the analysis may be tuned on
  lmms-report/  the others, never tuned on (both only where LMMS is here)

The recordings are other people's music: they stay outside the repository
and are rebuilt from these public git repositories (brought here with the
`fetch` tool as bare git directories under /work/.mirror):

  github mattciff5/genre-to-fmri  genres_original/<genre>/<genre>.<n>.wav:
      60 excerpts of the GTZAN genre collection (30 s, 16 kHz mono; blues,
      classical, country, disco, hip hop, jazz, metal, pop, reggae, rock)
  github superbock/ISMIR2019       gtzan/annotations/beats/gtzan_<genre>_<n>.beats:
      the GTZAN-Rhythm human beat and downbeat annotations (Marchand,
      Fresnel & Peeters), as distributed with Boeck, Davies & Knees,
      "Multi-task learning of tempo and beat", ISMIR 2019

  github zenny126/py (commit 9845aa74f40f)  data/<genre>.<n>.wav: GTZAN
      excerpts 00000-00009 of every genre (22.05 kHz mono), each cut to
      its first 15-20 s (aligned with the whole excerpt here: offset 0);
      with the same GTZAN-Rhythm annotations, cut where the audio ends.
      The 7 that real-tune/real-report already hold are left out; the other
      93 go to gtzan-more-tune and gtzan-more-report.

  Whole GTZAN excerpts (30 s) that single repositories hold, none of them
  in real-*/gtzan-more-*, with the same GTZAN-Rhythm annotations; no
  repository states a licence: the excerpts keep GTZAN's terms (research
  use). Each was checked against its annotation: the onset strength at the
  annotated beats peaks at the same small shift (20-35 ms) as on the
  excerpts of real-tune, and where another source holds the same excerpt
  the two line up at zero lag.
    github baya1235/Scoring-synchronization-between-motion-and-music
        (commit 808b4931be30) audio/disco.00029.wav (22.05 kHz)
    github s2t2/ml-music-2023 (commit 1d07639e6f2b) test/audio/pop.00032.wav
        (22.05 kHz)
    github giovana-morais/skip_that_beat_demo (commit 213a5421753e)
        media/audio/country.00044.wav and reggae.00071.wav: the unaltered
        examples of the demo page of Morais, McFee & Fuentes, "Skip That
        Beat" (resampled to 44.1 kHz there); its blues.00009 and pop.00001
        are whole here but gtzan-more holds them cut, so they are left out,
        as are the whole <genre>.00000 excerpts of palonso/pecmae-samples
        (gtzan/samples/).
  These go to gtzan-third-tune and gtzan-third-report.

  github mariogearth/ChordsDetectionPython  beatles/audio/*.flac: the seven
      songs of the Isophonics Beatles collection whose audio that
      repository holds whole (the others are absent from it), with the
      Beatles beat annotations (Harte; Davies) in superbock/ISMIR2019
      beatles/annotations/beats/

  github mattmcvicar/death2chroma (commit 6387bd313778, the first: later
      ones drop the audio)  mp3s-32k/<album>/<nn>-<title>.mp3: all 180 songs
      of the Isophonics Beatles collection as 32 kbit/s, 16 kHz mono mp3s of
      another transfer (by the speed of their chord changes, up to 1.3%
      slower than the original one on the early albums, and each cut to start
      elsewhere), with chordlabs/ moved onto them. No licence is stated: the
      recordings keep the collection's terms (research use). The 7 songs
      real-more holds from the original transfer are left out, and so is
      Revolution 9 (no beats). The Beatles beat annotations (Harte; Davies)
      of superbock/ISMIR2019 (commit 8a40d5dc1a6d) are moved onto this
      transfer by the line that takes the Isophonics chord changes
      (mariogearth/ChordsDetectionPython, commit b69e813bef92,
      beatles/chords/) onto those of chordlabs/: every song's pairs lie on
      one line t' = a t + b to the millisecond, but a is rounded to 0.05%,
      which leaves up to 50 ms of drift over a song. So the rate and start
      are then set, within 0.2% and 100 ms of that line, where the onsets fit
      the beats best, and the beats moved by as much as the onsets of the
      original transfer sit from them (the median over the 7 songs above:
      the annotators' own placement, not the onsets'). On the 7 songs both
      transfers hold, this puts the start within 28 ms of where aligning the
      two recordings puts it (within 12 ms on 5 of them), against 48 ms for
      the chord line alone: this part's first-beat-within-20-ms figure is a
      rough one, its median signed error and Acc1/Acc2 are not. A song is left out when its beats fit its onsets poorly
      (the peak of the onset strength over shifts of the beats stands less
      than 4 times its median), fit them only at the edge of that window
      (another edit), or drift against them by more than 30 ms from one
      third of the song to the next: 33 songs (many of them hard to tap:
      Strawberry Fields Forever, Tomorrow Never Knows, She's Leaving Home),
      which leaves 140. Within each album, sorted by track, the 1st, 3rd,
      ... (of all but the 7) go to beatles-tune and the others to
      beatles-report, whether or not they are left out: 71 and 69 songs.

  github mir-dataset-loaders/mirdata (commit b95bf3893616)
      tests/resources/mir_datasets/: the only excerpts of its test data that
      are whole and annotated in superbock/ISMIR2019: ballroom
      Media-105901.wav (a waltz, 32 s), hainsworth hains001.flac (56 s) and
      simac simac_01_H_mikri_Rallou.flac (Greek, 20 s), with the Ballroom
      (Krebs, Boeck & Widmer), Hainsworth and SIMAC beat annotations of
      superbock/ISMIR2019 (commit 8a40d5dc1a6d). The recordings keep their
      datasets' terms (research use); mirdata's code is BSD-3-Clause. Each
      annotation was checked against the excerpt's onsets (the onset strength
      at the beats peaks at the same small shift as on the GTZAN excerpts).

  The loops: examples/*.mp3 of seven WaivOps datasets by Patchbanks, each
  under Creative Commons Attribution 4.0 (CC BY 4.0), the tempo in each file
  name, every loop a whole number of 4/4 bars from its first sample (checked
  here; a loop that is not is left out):
    github patchbanks/WaivOps-EDM-HSE   (commit 39b418b3408d) 18 house
    github patchbanks/WaivOps-EDM-TR8   (2ebec9c0478d) 25 808 / electro
    github patchbanks/WaivOps-HH-TRP    (76041b5a044c) 20 trap, 110-165 BPM
    github patchbanks/WaivOps-JAZ-DRM   (108ca63573cb) 18 jazz drums, 135-215
    github patchbanks/WaivOps-POP-ROK   (b3d1efea948a)  9 pop rock drums
    github patchbanks/WaivOps-WRLD-SMB  (45528007f6d0) 11 samba
    github patchbanks/WaivOps-WRLD-LP   (4aa5355da536) 12 world percussion
  Each loop is tiled to at least 30 s after a lead-in of silence, so its
  beats are exact. These are drums only, made by a program from samples:
  a check between the real recordings and our own patterns.

  The LMMS songs: the demo projects Debian's lmms-common (1.2.2+dfsg1-6)
  installs under /usr/share/lmms/projects (demos/ and shorties/), rendered
  here with Debian's lmms (`apt-get install lmms`; without it these two
  sets are left out). Their licences, per Debian's copyright file:
  Artistic-2 (CapDan's reggae, reggaeton and ZeroSumGame, EsoXLB,
  Impulslogik, Momo64, Oglsdl, Settel, Socceroos, TameAnderson, Thomasso,
  Crunk, Greshz, Surrender), BSD-2-clause (Saber), CC BY-SA 3.0 (Alf42red,
  CapDan-TwilightArea), CC BY-SA 4.0 (Jousboxx, Skiessi's in demos/), the
  others (Shovon, StrictProduction, DirtyLove, Skiessi-222) as that file
  gives them. Then the demo projects of the LMMS 1.2.2 release that Debian
  leaves out, from github LMMS/lmms (tag v1.2.2, commit 94363be152f5),
  rendered with the same lmms and its samples (a project whose samples are
  not all here is left out): per the release's LICENSES.TXT, CC BY
  (Farbro-Tectonic, Greippi - Krem Kaakkuja), CC BY-NC (Namitryus-K-Project,
  Popsip-Electric Dancer), CC BY-NC-SA (Thaledric-Armageddon), Yellow
  openmusic (Root84); no licence stated for AngryLlama, Ashore, DnB,
  TobyDox-Psycho, sv-DnB-Startup, sv-Trance-Startup and Skiessi's two
  others. Measured here, never passed on.
  The tempo is the project's own (none of them automates it) and LMMS
  starts the song's first bar at the render's first sample, so the beats
  are exact: the quarter notes from 0 s on, a bar of 4 x numerator /
  denominator of them; the two CapDan songs written at twice the reggae and
  reggaeton tempo they are counted at have every other quarter. Made in a
  program but composed and produced by people: house, trance, drum and
  bass, hardcore, reggaeton, reggae and other electronic music, 87-200 BPM.

Searched and not usable because no repository holds the audio (only the
annotations, or audio features): Ballroom (CPJKU/BallroomAnnotations),
Hainsworth, SMC, HJDB, Beatles and SIMAC (all in superbock/ISMIR2019),
Harmonix Set (urinieto/harmonixset, mel spectrograms only), GiantSteps tempo
(annotations only; the audio comes from a shop's previews), the "Beat This!"
annotation collection (CPJKU/beat_this_annotations). The whole GTZAN
collection is held by Stella667/data (.au), cmhsu81/music-genre-classifier
and nipunramk/Project-Musecage, but each is 1.2-1.3 GB, past what can be
brought here.
Further GTZAN holders found and not usable: biboamy/music-repro (986
excerpts, an 880 MB snapshot, past the limit),
Anirudhmnd125/Music-Genre-Classification-Using-Deep-Neural-Networks- (blues
00000-00011 at its root; no snapshot of it can be had here),
Luciana11lm/music_genre_classifier (Git LFS pointers only) and
adebnathgit/Curated-audio-dataset-sourced-from-GTZAN-Dataset---Music-Genre-Classification
(2 s clips). Searched by exact path (genres/, genres_original/,
Data/genres_original/, dataset/, data/, gtzan/, audio/, samples/, test/,
examples/, root; .wav, .au, .mp3), by the file names that code and pages
refer to, and among the repositories named for GTZAN; no Ballroom audio
(BallroomData/<dance>/...), no Groove MIDI audio and no Harmonix Set audio
was found in any repository here. The GiantSteps tempo previews (EDM, tempo
annotations only) are held whole by
toni1991/Praktikum-Mobile-Sensing-for-Fitness-and-Wellbeing, a 950 MB
snapshot, past the limit; the forks of mjhydri/BeatNet brought here
(tylerdrummey, e7mac, adamreis, createsafe) lack its old Ballroom test
excerpts too.
The three Ballroom excerpts once in mjhydri/BeatNet's test data are gone
from its history. WaivOps-RGTM-PNO (ragtime piano played live at 120 BPM)
is left out: the 120 BPM of its file names is the tempo its MIDI files were
stored at, not the one played: both Queen Mary's tracker and ours find 8
of its 12 examples away from 120 BPM (and 60 and 240), agreeing on 110,
150-152 and 167 BPM where they agree. The other excerpts of
mirdata's test data are a few seconds long, or (GiantSteps, ACM Mirum) have
only a tempo, as do the single GiantSteps and ACM Mirum excerpts in
Quint-e/equivariant-self-supervision-tempo; the AIST Dance Video Database's
music (made for it at known tempi) was not found in any repository here.
A second search, for single recordings in small repositories (by exact
path and by the file names the annotation sets use), found no more:
no Ballroom audio under BallroomData/<dance>/, data1/BallroomData/ or
wav/<dance>/ (the Ballroom coursework repositories hold code only; the
BallroomData/ of marikaitiprim/BeatTracking-MusicInformatics holds nothing
but a .DS_Store), no SMC audio (SMC_MIREX_Audio/ appears only in code), no
file named as the HJDB ones are, no GiantSteps preview but the one of
toni1991 (whose snapshot is past the limit; other code only names local
copies), no Zweieck or Carole King audio (Queen has no beats). The EDM
tracks of Jdubz/blinky_time (blinky-test-player/music/edm/) come with
beats that a consensus of beat trackers made, not people: no truth.
zhaojw1998/Beat-Transformer lists its data, holds none.

The splits are fixed: within each GTZAN genre, sorted by excerpt number,
the 1st, 3rd and 5th go to real-tune and the others to real-report; in
gtzan-more, within each genre sorted by excerpt number, every third (the
1st, 4th, ...) goes to gtzan-more-tune and the others to gtzan-more-report;
in gtzan-third, too few for each genre to have its own, every third of all
of them sorted by genre and number goes to gtzan-third-tune, the others to
gtzan-third-report;
within each loop source, sorted by file name, every third loop (the 1st,
4th, ...) goes to loops-tune and the others to loops-report; an LMMS song
goes to lmms-tune when the first byte of the SHA-1 of its name is a
multiple of 3, else to lmms-report; bench/tempo-styles.py states its own.
The drum kits are Debian's hydrogen-data and hydrogen-drumkits
(/usr/share/hydrogen/data/drumkits); the patterns are made here.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave
import zlib

import numpy as np

MIRRORS = os.environ.get("BRIMZA_MIRRORS", "/work/.mirror")
AUDIO_REPO = os.path.join(MIRRORS, "mattciff5+genre-to-fmri", "repo")
BEATS_REPO = os.path.join(MIRRORS, "superbock+ISMIR2019", "repo")
KITS = "/usr/share/hydrogen/data/drumkits"


def git(repo, *args):
    return subprocess.run(["git", "--git-dir", repo, *args], check=True, capture_output=True).stdout


def write_truth(folder, rows):
    with open(os.path.join(folder, "truth.tsv"), "w") as f:
        f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
        for r in rows:
            f.write("\t".join(str(x) for x in r) + "\n")


BEATLES_REPO = os.path.join(MIRRORS, "mariogearth+ChordsDetectionPython", "repo", ".git")
GTZAN_MORE_REPO = os.path.join(MIRRORS, "zenny126+py", "repo")


def beat_rows(folder, base, beats, wav):
    """Writes NAME.beats and returns the truth row of one annotated recording."""
    with open(os.path.join(folder, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.4f\t%d\n" % (t, b))
    times = np.array([t for t, _ in beats])
    bpm = 60.0 / float(np.median(np.diff(times)))
    downbeats = [t for t, b in beats if b == 1]
    first = downbeats[0] if downbeats else times[0]
    per_bar = max(b for _, b in beats) or 4
    with wave.open(wav) as w:
        seconds = w.getnframes() / w.getframerate()
    return (base + ".wav", "", "%.3f" % bpm, "%.4f" % first, per_bar, "%.3f" % seconds, base + ".beats")


def real_sets(out):
    if not os.path.isdir(AUDIO_REPO) or not os.path.isdir(BEATS_REPO):
        sys.exit("fetch github mattciff5/genre-to-fmri and github superbock/ISMIR2019 first "
                 "(looked in %s)" % MIRRORS)
    names = [n for n in git(AUDIO_REPO, "ls-tree", "-r", "--name-only", "HEAD").decode().split("\n")
             if n.startswith("genres_original/") and n.endswith(".wav")]
    by_genre = {}
    for n in sorted(names):
        by_genre.setdefault(n.split("/")[1], []).append(n)

    rows = {"real-tune": [], "real-report": []}
    for genre, files in sorted(by_genre.items()):
        for i, path in enumerate(files):
            part = "real-tune" if i % 2 == 0 else "real-report"
            rows[part].append(gtzan_row(os.path.join(out, part), genre, path.rsplit(".", 2)[1], AUDIO_REPO, path))
    for part, r in rows.items():
        write_truth(os.path.join(out, part), r)


def gtzan_row(folder, genre, number, repo, path):
    """Brings one GTZAN excerpt from `repo` into `folder` (unless there) and
    returns its truth row, with the annotated beats that fall within it."""
    os.makedirs(folder, exist_ok=True)
    base = "gtzan-%s-%s" % (genre, number)
    wav = os.path.join(folder, base + ".wav")
    if not os.path.exists(wav):
        with open(wav, "wb") as f:
            f.write(git(repo, "show", "HEAD:" + path))
    with wave.open(wav) as w:
        seconds = w.getnframes() / w.getframerate()
    text = git(BEATS_REPO, "show", "HEAD:gtzan/annotations/beats/gtzan_%s_%s.beats" % (genre, number)).decode()
    beats = [(float(f[0]), int(float(f[1])) if len(f) > 1 else 0) for f in (l.split() for l in text.split("\n")) if f]
    row = list(beat_rows(folder, base, [b for b in beats if b[0] < seconds], wav))
    row[1] = genre
    return tuple(row)


def gtzan_more_sets(out):
    """The GTZAN excerpts of a second repository that the first lacks: the
    first 15-20 s of each (checked against the whole excerpt), so the
    annotations are cut where the audio ends."""
    if not os.path.isdir(GTZAN_MORE_REPO):
        print("no %s: gtzan-more-tune/ and gtzan-more-report/ left out" % GTZAN_MORE_REPO)
        return
    have = set()
    for part in ("real-tune", "real-report"):
        with open(os.path.join(out, part, "truth.tsv")) as f:
            have.update(line.split("\t")[0] for line in f)
    by_genre = {}
    for n in git(GTZAN_MORE_REPO, "ls-tree", "-r", "--name-only", "HEAD").decode().split("\n"):
        m = re.fullmatch(r"data/([a-z]+)\.(\d{5})\.wav", n)
        if m and "gtzan-%s-%s.wav" % m.groups() not in have:
            by_genre.setdefault(m.group(1), []).append((m.group(2), n))
    rows = {"gtzan-more-tune": [], "gtzan-more-report": []}
    for genre, files in sorted(by_genre.items()):
        for i, (number, path) in enumerate(sorted(files)):
            part = "gtzan-more-tune" if i % 3 == 0 else "gtzan-more-report"
            rows[part].append(gtzan_row(os.path.join(out, part), genre, number, GTZAN_MORE_REPO, path))
    for part, r in rows.items():
        write_truth(os.path.join(out, part), r)


# Whole GTZAN excerpts held one to four to a repository: (mirror, path).
GTZAN_THIRD = [
    ("baya1235+Scoring-synchronization-between-motion-and-music", "audio/disco.00029.wav"),
    ("s2t2+ml-music-2023", "test/audio/pop.00032.wav"),
    ("giovana-morais+skip_that_beat_demo", "media/audio/blues.00009.wav"),
    ("giovana-morais+skip_that_beat_demo", "media/audio/country.00044.wav"),
    ("giovana-morais+skip_that_beat_demo", "media/audio/pop.00001.wav"),
    ("giovana-morais+skip_that_beat_demo", "media/audio/reggae.00071.wav"),
]


def gtzan_third_sets(out):
    """The whole GTZAN excerpts of the small sources whose mirrors are here,
    less those that real-*/gtzan-more-* already hold (whole or cut)."""
    have = set()
    for part in ("real-tune", "real-report", "gtzan-more-tune", "gtzan-more-report"):
        truth = os.path.join(out, part, "truth.tsv")
        if os.path.exists(truth):
            with open(truth) as f:
                have.update(line.split("\t")[0] for line in f)
    found = []
    for mirror, path in GTZAN_THIRD:
        repo = os.path.join(MIRRORS, mirror, "repo")
        genre, number = os.path.basename(path).split(".")[:2]
        if not os.path.isdir(repo):
            print("no %s: %s left out" % (repo, path))
        elif "gtzan-%s-%s.wav" % (genre, number) not in have:
            found.append((genre, number, repo, path))
    if not found:
        print("none of gtzan-third's mirrors here: gtzan-third-tune/ and gtzan-third-report/ left out")
        return
    rows = {"gtzan-third-tune": [], "gtzan-third-report": []}
    for i, (genre, number, repo, path) in enumerate(sorted(found)):
        part = "gtzan-third-tune" if i % 3 == 0 else "gtzan-third-report"
        rows[part].append(gtzan_row(os.path.join(out, part), genre, number, repo, path))
    for part, r in rows.items():
        os.makedirs(os.path.join(out, part), exist_ok=True)
        write_truth(os.path.join(out, part), r)


def more_sets(out):
    """The recordings of other sources whose mirrors are here; none is an error."""
    if not os.path.isdir(BEATLES_REPO):
        print("no %s: real-more/ left out" % BEATLES_REPO)
        return
    folder = os.path.join(out, "real-more")
    os.makedirs(folder, exist_ok=True)
    rows = []
    listing = git(BEATLES_REPO, "ls-tree", "-r", "-l", "HEAD").decode().split("\n")
    for line in listing:
        fields = line.split(None, 4)
        # Only the songs whose audio the repository holds (a size, not "-").
        if len(fields) < 5 or not fields[4].startswith("beatles/audio/") or not fields[3].isdigit():
            continue
        path = fields[4]
        song = os.path.basename(path)[:-len(".flac")]
        annotation = "beatles/annotations/beats/beatles_%s.beats" % song.replace("__", "_")
        try:
            text = git(BEATS_REPO, "show", "HEAD:" + annotation).decode()
        except subprocess.CalledProcessError:
            continue
        rows.append(annotated_row(folder, "beatles-" + song.lower(), BEATLES_REPO, path, text, "pop"))
    write_truth(folder, rows)


BEATLES_MP3_REPO = os.path.join(MIRRORS, "mattmcvicar+death2chroma", "repo", ".git")
BEATLES_MP3_COMMIT = "6387bd313778038da798900ba8002b89aafeb77c"  # the mp3s are gone from later commits
# Its album folders and the album prefixes of the Isophonics names.
BEATLES_ALBUMS = {
    "Please_Please_Me": "01", "With_The_Beatles": "02", "A_Hard_Day_s_Night": "03", "Beatles_For_Sale": "04",
    "Help_": "05", "Rubber_Soul": "06", "Revolver": "07", "Sgt_Pepper_s_Lonely_Hearts_Club_Band": "08",
    "Magical_Mystery_Tour": "09", "The_White_Album_Disc_1": "10_CD1", "The_White_Album_Disc_2": "10_CD2",
    "Abbey_Road": "11", "Let_It_Be": "12",
}
ONSET_HOP = 0.002


def onset_strength(x, rate):
    """Positive flux of the log magnitudes every 2 ms, less its local mean,
    scaled to a mean of 1: what the annotated beats are checked and set
    against."""
    hop = int(round(ONSET_HOP * rate))
    n = 512 if rate <= 24000 else 1024
    frames = np.lib.stride_tricks.sliding_window_view(np.pad(x, (n // 2, n // 2)), n)[::hop] * np.hanning(n)
    magnitudes = np.log1p(100 * np.abs(np.fft.rfft(frames, axis=1)))
    flux = np.maximum(0, np.diff(magnitudes, axis=0, prepend=magnitudes[:1])).sum(axis=1)
    k = int(0.4 / ONSET_HOP) | 1
    flux = np.maximum(0, flux - np.convolve(flux, np.ones(k) / k, mode="same"))
    flux = np.convolve(flux, np.ones(3) / 3, mode="same")
    return flux / (flux.mean() + 1e-12)


def strength_at(env, times):
    idx = np.round(np.asarray(times) / ONSET_HOP).astype(int)
    idx = idx[(idx >= 0) & (idx < len(env))]
    return float(env[idx].mean()) if len(idx) else 0.0


def onset_peak(env, times):
    """The shift (s) at which the onsets sit best on `times`, and how far the
    peak stands above the median over +-150 ms (1 when the beats fit nothing)."""
    shifts = np.arange(-0.15, 0.15 + 1e-9, ONSET_HOP)
    profile = np.array([strength_at(env, np.asarray(times) + s) for s in shifts])
    k = int(np.argmax(profile))
    return float(shifts[k]), float(profile[k] / max(1e-12, np.median(profile)))


def decoded(repo, rev, path, rate):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", "-", "-ac", "1", "-ar", str(rate), "-f", "f32le", "-"],
                         input=git(repo, "show", "%s:%s" % (rev, path)), check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def beat_list(text):
    return [(float(f[0]), int(float(f[1])) if len(f) > 1 else 0) for f in (l.split() for l in text.split("\n")) if f]


def chord_map(mp3_lab, iso_lab):
    """The line t' = a t + b that takes the Isophonics chord changes onto the
    same changes in the mp3s' own chord files (which were moved onto those
    mp3s: another transfer, up to 1.3% slower and starting elsewhere)."""
    import difflib
    mine = [(float(r[0]), r[2]) for r in (l.split() for l in mp3_lab.split("\n")) if len(r) >= 3]
    theirs = [(float(r[0]), r[1]) for r in (l.split() for l in iso_lab.split("\n")) if len(r) >= 2]
    match = difflib.SequenceMatcher(None, [m[1] for m in mine], [t[1] for t in theirs], autojunk=False)
    pairs = [(theirs[m.b + k][0], mine[m.a + k][0]) for m in match.get_matching_blocks() for k in range(m.size)]
    pairs = [p for p in pairs if p[0] > 0]
    if len(pairs) < 8:
        return None
    a, b = np.polyfit([p[0] for p in pairs], [p[1] for p in pairs], 1)
    return float(a), float(b)


def beatles_sets(out):
    """The Isophonics Beatles songs of the 32 kbit/s mp3s that real-more lacks,
    with their annotated beats moved onto that transfer (see the docstring)."""
    if not os.path.isdir(BEATLES_MP3_REPO) or not os.path.isdir(BEATLES_REPO):
        print("no %s or %s: beatles-tune/ and beatles-report/ left out" % (BEATLES_MP3_REPO, BEATLES_REPO))
        return
    iso_chords = [n for n in git(BEATLES_REPO, "ls-tree", "-r", "--name-only", "HEAD", "beatles/chords").decode()
                  .split("\n") if n.endswith(".chords")]
    annotations = [n for n in git(BEATS_REPO, "ls-tree", "-r", "--name-only", "HEAD", "beatles/annotations/beats")
                   .decode().split("\n") if n.endswith(".beats")]
    listing = git(BEATLES_REPO, "ls-tree", "-r", "-l", "HEAD", "beatles/audio").decode().split("\n")
    whole = [f.split(None, 4)[4] for f in listing if len(f.split(None, 4)) == 5 and f.split(None, 4)[3].isdigit()]

    def isophonics(album, track, names, prefix, sep):
        """The one name of `names` for this album's track (`sep` before the
        track number: "__" in the chord files' names, "_" in the beats')."""
        start = prefix + BEATLES_ALBUMS[album] + "_"
        found = [n for n in names if os.path.basename(n).startswith(start) and
                 re.search(r"%s%s_\D" % (sep, track), os.path.basename(n)[len(start) - 1:])]
        return found[0] if len(found) == 1 else None

    def key(path):
        return re.sub(r"[^a-z0-9]", "", os.path.basename(path).rsplit(".", 1)[0].lower())

    # Where the onsets sit against the annotators' beats on the original
    # transfer (the songs real-more holds): each song's beats are set that
    # far from the onsets of the mp3, so that they fall where these
    # annotators put them rather than on the onsets themselves.
    shifts = []
    for path in whole:
        album, track = os.path.basename(path).split("__")
        beats = "beatles/annotations/beats/beatles_%s_%s.beats" % (album, track[:-len(".flac")])
        if beats in annotations:
            env = onset_strength(decoded(BEATLES_REPO, "HEAD", path, 16000), 16000)
            times = [t for t, _ in beat_list(git(BEATS_REPO, "show", "HEAD:" + beats).decode())]
            shifts.append(onset_peak(env, times)[0])
    if not shifts:
        print("no Beatles song of the original transfer here: beatles-tune/ and beatles-report/ left out")
        return
    reference = float(np.median(shifts))
    have = {key(p) for p in whole}

    mp3s = sorted(n for n in git(BEATLES_MP3_REPO, "ls-tree", "-r", "--name-only", BEATLES_MP3_COMMIT, "mp3s-32k")
                  .decode().split("\n") if n.endswith(".mp3"))
    rows = {"beatles-tune": [], "beatles-report": []}
    album_index = {}
    for path in mp3s:
        album, name = path.split("/")[1:]
        track = name[:2]
        chords = isophonics(album, track, iso_chords, "", "__")
        beats_name = isophonics(album, track, annotations, "beatles_", "_")
        if chords is None or beats_name is None:
            print("%s: no Isophonics annotation found, left out" % path)
            continue
        if key(chords) in have:
            continue  # real-more holds it, from the original transfer
        # Alternate tracks of each album, so that both halves span every album.
        i = album_index[album] = album_index.get(album, -1) + 1
        part = "beatles-tune" if i % 2 == 0 else "beatles-report"
        line = chord_map(git(BEATLES_MP3_REPO, "show", "%s:chordlabs/%s/%s.lab" % (BEATLES_MP3_COMMIT, album,
                                                                                    name[:-4])).decode(),
                         git(BEATLES_REPO, "show", "HEAD:" + chords).decode())
        annotated = beat_list(git(BEATS_REPO, "show", "HEAD:" + beats_name).decode())
        if line is None or len(annotated) < 16:
            print("%s: too few chord changes or beats to place it, left out" % path)
            continue
        x = decoded(BEATLES_MP3_REPO, BEATLES_MP3_COMMIT, path, 16000)
        env = onset_strength(x, 16000)
        raw = np.array([t for t, _ in annotated])
        # The chord files' line is good to some 50 ms (its rate is rounded to
        # 0.05%): the rate and start are set where the onsets fit the beats
        # best, near it; a song whose beats still fit its onsets poorly, or fit
        # them only far from the chord files' line (another take or edit), or
        # drift against them from one third of the song to the next, is left out.
        a0, b0 = line
        offsets = np.arange(b0 - 0.1, b0 + 0.1 + 1e-12, ONSET_HOP)
        best = (-1.0, a0, b0)
        for a in np.arange(a0 - 0.002, a0 + 0.002 + 1e-12, 0.0001):
            idx = np.round((raw[None, :] * a + offsets[:, None]) / ONSET_HOP).astype(int)
            inside = (idx >= 0) & (idx < len(env))
            fit = (np.where(inside, env[np.clip(idx, 0, len(env) - 1)], 0).sum(axis=1)
                   / np.maximum(1, inside.sum(axis=1)))
            k = int(np.argmax(fit))
            if fit[k] > best[0]:
                best = (float(fit[k]), a, float(offsets[k]))
        _, a, b = best
        shift, contrast = onset_peak(env, raw * a + b)
        thirds = [onset_peak(env, t)[0] for t in np.array_split(raw * a + b, 3)]
        b += shift - reference
        why = None
        if contrast < 4.0:
            why = "its beats fit its onsets poorly (peak %.1f over the median)" % contrast
        elif abs(b - b0) > 0.08 or abs(a - a0) > 0.0019:
            why = "its onsets fit the beats only away from the chord files' line (%.4f s/s, %+.0f ms)" % (
                a - a0, (b - b0) * 1000)
        elif max(thirds) - min(thirds) > 0.03:
            why = "its beats drift against its onsets (%s ms in its thirds)" % ", ".join(
                "%+.0f" % (t * 1000) for t in thirds)
        if why:
            print("%s: %s, left out" % (path, why))
            continue
        folder = os.path.join(out, part)
        os.makedirs(folder, exist_ok=True)
        base = "beatles-" + re.sub(r"[^a-z0-9]+", "-", (BEATLES_ALBUMS[album] + "-" + name[:-4]).lower()).strip("-")
        wav = os.path.join(folder, base + ".wav")
        if not os.path.exists(wav):
            write_mono_wav(wav, x, 16000)
        seconds = len(x) / 16000.0
        moved = [(t * a + b, k) for t, k in annotated if 0 <= t * a + b < seconds]
        row = list(beat_rows(folder, base, moved, wav))
        row[1] = "pop"
        rows[part].append(tuple(row))
    for part, r in rows.items():
        if r:
            write_truth(os.path.join(out, part), r)


def write_mono_wav(path, audio, rate):
    pcm = np.clip(audio * 32767.0, -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def annotated_row(folder, base, repo, path, annotation, style):
    """Decodes one recording of `repo` into `folder` (unless there) and returns
    its truth row, with the beats of `annotation` (the text of a .beats file)."""
    wav = os.path.join(folder, base + ".wav")
    if not os.path.exists(wav):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", "-", wav], input=git(repo, "show", "HEAD:" + path),
                       check=True)
    beats = [(float(f[0]), int(float(f[1])) if len(f) > 1 else 0)
             for f in (l.split() for l in annotation.split("\n")) if f]
    row = list(beat_rows(folder, base, beats, wav))
    row[1] = style
    return tuple(row)


MIRDATA_REPO = os.path.join(MIRRORS, "mir-dataset-loaders+mirdata", "repo")
# The excerpts of mirdata's test data that are whole recordings, with their
# style and their beat annotations in superbock/ISMIR2019.
MIRDATA_EXCERPTS = [
    ("ballroom/B_1.0/audio/Waltz/Media-105901.wav", "waltz",
     "ballroom/annotations/beats/ballroom_Media-105901.beats"),
    ("hainsworth/H_1.0/audio/hains001.flac", "hainsworth",
     "hainsworth/annotations/beats/hainsworth_001.beats"),
    ("simac/S_1.0/audio/simac_01_H_mikri_Rallou.flac", "greek",
     "simac/annotations/beats/simac_greek_01_H_mikri_Rallou.beats"),
]


def excerpt_set(out):
    """Three further real excerpts, too few to split: measured, never tuned on."""
    if not os.path.isdir(MIRDATA_REPO):
        print("no %s: real-excerpts/ left out" % MIRDATA_REPO)
        return
    folder = os.path.join(out, "real-excerpts")
    os.makedirs(folder, exist_ok=True)
    rows = []
    for path, style, annotation in MIRDATA_EXCERPTS:
        base = "excerpt-" + os.path.basename(path).rsplit(".", 1)[0].lower().replace("_", "-")
        rows.append(annotated_row(folder, base, MIRDATA_REPO, "tests/resources/mir_datasets/" + path,
                                  git(BEATS_REPO, "show", "HEAD:" + annotation).decode(), style))
    write_truth(folder, rows)


LMMS_PROJECTS = "/usr/share/lmms/projects"
LMMS_SAMPLES = "/usr/share/lmms/samples"
LMMS_REPO = os.path.join(MIRRORS, "LMMS+lmms", "repo")
LMMS_RELEASE = "v1.2.2"  # the release Debian's lmms is, so that it reads them


def lmms_project(path):
    """The XML of an LMMS project (.mmpz: a 4-byte length, then zlib)."""
    data = open(path, "rb").read()
    return (zlib.decompress(data[4:]) if path.endswith(".mmpz") else data).decode("utf-8", "replace")


# Songs written at twice the tempo they are counted at: the kick falls on
# every other quarter note and the one-drop or dembow figure spans two of the
# project's bars, so the beat a listener (or a dancer) counts is half the
# project's tempo, as reggae and reggaeton are counted at about 90 BPM.
LMMS_DOUBLE_TIME = {"CapDan-ReggaeTry", "CapDan-ReggaetonTry"}
LMMS_STYLES = {"CapDan-ReggaeTry": "reggae", "CapDan-ReggaetonTry": "reggaeton",
               "Shovon-ProgressiveHousePluckDemo": "progressive house"}


def lmms_projects(scratch):
    """(name, path) of every demo song: Debian's, then those of the LMMS 1.2.2
    release that Debian leaves out (where the mirror is here), written to
    `scratch`."""
    found = {}
    for folder in ("demos", "shorties"):
        for root, _, files in os.walk(os.path.join(LMMS_PROJECTS, folder)):
            found.update((f, os.path.join(root, f)) for f in files if f.endswith((".mmp", ".mmpz")))
    if os.path.isdir(LMMS_REPO):
        listing = git(LMMS_REPO, "ls-tree", "-r", "--name-only", LMMS_RELEASE, "data/projects/demos",
                      "data/projects/shorties").decode().split("\n")
        for path in listing:
            name = os.path.basename(path)
            if name.endswith((".mmp", ".mmpz")) and name not in found:
                found[name] = os.path.join(scratch, name)
                with open(found[name], "wb") as f:
                    f.write(git(LMMS_REPO, "show", "%s:%s" % (LMMS_RELEASE, path)))
    return sorted(found.items())


def lmms_sets(out):
    """Renders LMMS's demo songs. The project's tempo counts quarter notes
    whatever the time signature, and its first bar starts at the render's
    first sample."""
    if not os.path.isdir(LMMS_PROJECTS) or not shutil.which("lmms"):
        print("no lmms or %s: lmms-tune/ and lmms-report/ left out" % LMMS_PROJECTS)
        return
    rows = {"lmms-tune": [], "lmms-report": []}
    scratch = tempfile.mkdtemp()  # the release's projects, and LMMS's settings
    try:
        for name, path in lmms_projects(scratch):
            song = name.rsplit(".", 1)[0]
            xml = lmms_project(path)
            attr = dict(re.findall(r'(\w+)="([^"]*)"', re.search(r"<head\b[^>]*>", xml).group(0)))
            if "bpm" not in attr or re.search(r"<bpm\b", xml):
                print("%s: no fixed tempo, left out" % name)
                continue
            missing = [f for f in re.findall(r'src="([^"]+\.(?:ogg|wav|flac|ds))"', xml)
                       if not os.path.exists(os.path.join(LMMS_SAMPLES, f))]
            if missing:
                print("%s: samples not here (%s), left out" % (name, ", ".join(missing)))
                continue
            bpm = float(attr["bpm"])
            per_bar = 4 * int(attr.get("timesig_numerator", 4)) / int(attr.get("timesig_denominator", 4))
            if song in LMMS_DOUBLE_TIME:
                bpm /= 2  # the beat a listener counts: every other quarter; a bar is two of the project's
            base = "lmms-" + re.sub(r"[^a-z0-9]+", "-", song.lower()).strip("-")
            part = "lmms-tune" if hashlib.sha1(base.encode()).digest()[0] % 3 == 0 else "lmms-report"
            target = os.path.join(out, part)
            os.makedirs(target, exist_ok=True)
            wav = os.path.join(target, base + ".wav")
            if not os.path.exists(wav):
                render(path, wav, scratch)
            with wave.open(wav) as w:
                seconds = w.getnframes() / w.getframerate()
            with open(os.path.join(target, base + ".beats"), "w") as f:
                k = 0
                while k * 60.0 / bpm < seconds:
                    f.write("%.5f\t%d\n" % (k * 60.0 / bpm, k % per_bar + 1 if per_bar == int(per_bar) else 0))
                    k += 1
            rows[part].append((base + ".wav", LMMS_STYLES.get(song, "lmms"), "%g" % bpm, "0.00000", int(per_bar),
                               "%.3f" % seconds, base + ".beats"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for part, r in rows.items():
        write_truth(os.path.join(out, part), r)


def render(project, wav, home):
    """Renders one LMMS project to 44.1 kHz WAV. LMMS 1.2 may crash on its way
    out after writing the file, so the file is what is checked."""
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
    root = ["--allowroot"] if os.geteuid() == 0 else []
    partial = wav + ".part.wav"
    subprocess.run(["lmms", *root, "render", project, "-f", "wav", "-s", "44100", "-o", partial],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(partial) as w:
        if w.getnframes() < w.getframerate():
            sys.exit("%s: LMMS rendered no song" % project)
    os.replace(partial, wav)


# Drum and percussion loops with their tempo in the file name, from the
# examples/ folders of the WaivOps datasets (CC BY 4.0): style and repository.
LOOP_SOURCES = [
    ("house", "patchbanks+WaivOps-EDM-HSE"),
    ("808 electro", "patchbanks+WaivOps-EDM-TR8"),
    ("trap", "patchbanks+WaivOps-HH-TRP"),
    ("jazz drums", "patchbanks+WaivOps-JAZ-DRM"),
    ("pop rock drums", "patchbanks+WaivOps-POP-ROK"),
    ("samba", "patchbanks+WaivOps-WRLD-SMB"),
    ("world percussion", "patchbanks+WaivOps-WRLD-LP"),
]
# The MP3s start with the encoder's delay (576 + 529 samples at 44.1 kHz),
# which the decoder leaves in: the loop's first downbeat sits there.
MP3_DELAY = 1105


def loop_sets(out, seconds=30.0):
    """Tiles each loop (a whole number of 4/4 bars from its first sample) to
    at least `seconds` after a lead-in of silence, so that the beats are exact."""
    rows = {"loops-tune": [], "loops-report": []}
    found = False
    for style, name in LOOP_SOURCES:
        repo = os.path.join(MIRRORS, name, "repo")
        if not os.path.isdir(repo):
            print("no %s: its loops left out" % repo)
            continue
        found = True
        files = sorted(n for n in git(repo, "ls-tree", "-r", "--name-only", "HEAD").decode().split("\n")
                       if n.startswith("examples/") and n.endswith(".mp3"))
        for i, path in enumerate(files):
            stem = os.path.basename(path)[:-len(".mp3")]
            bpm = float(stem.split("bpm")[0])
            raw = subprocess.run(["ffmpeg", "-v", "error", "-i", "-", "-ac", "1", "-ar", "44100", "-f", "f32le", "-"],
                                 input=git(repo, "show", "HEAD:" + path), check=True, capture_output=True).stdout
            x = np.frombuffer(raw, dtype=np.float32).astype(np.float64)[MP3_DELAY:]
            bar = 4 * 60.0 / bpm
            bars = int(round(len(x) / 44100.0 / bar))
            if bars < 1 or abs(len(x) / 44100.0 - bars * bar) > 0.1 * bar:
                print("%s: %.2f s is no whole number of bars at %g BPM, left out" % (path, len(x) / 44100.0, bpm))
                continue
            loop = x[:int(round(bars * bar * 44100))]
            digest = hashlib.sha1(stem.encode()).digest()
            lead = 0.1 + (digest[0] / 255.0) * 0.7
            repeats = int(np.ceil(seconds / (bars * bar)))
            audio = np.concatenate([np.zeros(int(round(lead * 44100)))] + [loop] * repeats)
            audio *= 0.89 / max(1e-9, np.max(np.abs(audio)))
            part = "loops-tune" if i % 3 == 0 else "loops-report"
            folder = os.path.join(out, part)
            os.makedirs(folder, exist_ok=True)
            base = "loop-" + stem.replace("_", "-")
            write_wav(os.path.join(folder, base + ".wav"), audio, 44100)
            with open(os.path.join(folder, base + ".beats"), "w") as f:
                for k in range(repeats * bars * 4):
                    f.write("%.5f\t%d\n" % (lead + k * bar / 4, k % 4 + 1))
            rows[part].append((base + ".wav", style, "%g" % bpm, "%.5f" % lead, 4,
                               "%.3f" % (len(audio) / 44100.0), base + ".beats"))
    if found:
        for part, r in rows.items():
            write_truth(os.path.join(out, part), r)


def one_shot(path, rate, pitch=1.0):
    """A kit sample decoded to mono float at `rate` (re-pitched by resampling)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-ar", str(int(round(rate / pitch))),
                          "-f", "f32le", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.float32).copy()


def kit(name, rate):
    k808 = os.path.join(KITS, "TR808EmulationKit")
    rock = os.path.join(KITS, "GMRockKit")
    if name == "808":
        return (one_shot(k808 + "/808_Kick_Long.flac", rate), one_shot(k808 + "/808_Clap.flac", rate),
                one_shot(k808 + "/808_Hat_Closed.flac", rate))
    if name == "808-short":
        return (one_shot(k808 + "/808_Kick_Short.flac", rate), one_shot(k808 + "/808_Snare_1.flac", rate),
                one_shot(k808 + "/808_Hat_Closed.flac", rate, 1.1))
    if name == "rock":
        return (one_shot(rock + "/Kick-Hard.wav", rate), one_shot(rock + "/HandClap.wav", rate),
                one_shot(rock + "/HatClosed-Med.wav", rate))
    if name == "hybrid":
        return (one_shot(k808 + "/808_Kick_Long.flac", rate, 0.9), one_shot(rock + "/HandClap.wav", rate),
                one_shot(rock + "/HatClosed-Hard.wav", rate))
    raise ValueError(name)


def write_wav(path, audio, rate):
    pcm = np.clip(audio * 32767.0, -32768, 32767).astype("<i2")
    stereo = np.repeat(pcm[:, None], 2, axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(stereo.tobytes())


def four_pattern(kick, backbeat, hat, gains, bpm, rate, lead, seconds):
    """A kick on every beat from `lead` on, each sound of `backbeat` on two
    and four, a hat on every off-beat (at `gains`), cut at `seconds`: the
    mix and the (time, beat in the bar) of every beat."""
    n = int(seconds * rate)
    mix = np.zeros(n, dtype=np.float64)

    def add(sound, at, gain):
        s = int(round(at * rate))
        if s < n:
            mix[s:s + len(sound)] += gain * sound[:n - s]

    beat = 60.0 / bpm
    beats = []
    k = 0
    while lead + k * beat < seconds:
        t = lead + k * beat
        beats.append((t, k % 4 + 1))
        add(kick, t, gains[0])
        if k % 2 == 1:
            for sound in backbeat:
                add(sound, t, gains[1])
        add(hat, t + beat / 2, gains[2])
        k += 1
    return mix, beats


def four_on_the_floor(out):
    folder = os.path.join(out, "four")
    os.makedirs(folder, exist_ok=True)
    rows = []
    tempos = [120, 124, 126, 128, 130, 132, 135, 138, 140, 145, 150, 160, 170, 174]
    kits = ["808", "808-short", "rock", "hybrid"]
    seconds = 60.0
    for r, rate in enumerate((44100, 48000, 96000)):
        samples = {k: kit(k, rate) for k in kits}
        for i, bpm in enumerate(tempos):
            # Every kit at every rate, spread over the tempos.
            name = kits[(i + r) % len(kits)]
            kick, clap, hat = samples[name]
            # A lead-in of silence that differs per file, the same on every run.
            digest = hashlib.sha1(("%d-%d-%s" % (bpm, rate, name)).encode()).digest()
            lead = 0.05 + (digest[0] / 255.0) * 0.9
            mix, beats = four_pattern(kick, [clap], hat, (0.9, 0.6, 0.4), bpm, rate, lead, seconds)
            mix *= 0.8 / max(1e-9, np.max(np.abs(mix)))
            base = "four-%d-%s-%dk" % (bpm, name, rate // 1000)
            write_wav(os.path.join(folder, base + ".wav"), mix, rate)
            with open(os.path.join(folder, base + ".beats"), "w") as f:
                for t, b in beats:
                    f.write("%.5f\t%d\n" % (t, b))
            rows.append((base + ".wav", "four-on-the-floor " + name, bpm, "%.5f" % lead, 4, "%.3f" % seconds,
                         base + ".beats"))
    write_truth(folder, rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/work/corpora/tempo"
    os.makedirs(out, exist_ok=True)
    real_sets(out)
    gtzan_more_sets(out)
    gtzan_third_sets(out)
    more_sets(out)
    beatles_sets(out)
    excerpt_set(out)
    four_on_the_floor(out)
    loop_sets(out)
    lmms_sets(out)
    # The drum-machine styles and the produced dance tracks have generators
    # of their own.
    for script in ("tempo-styles.py", "tempo-dance.py"):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), script), out],
                       check=True)
    print("corpus in", out)


if __name__ == "__main__":
    main()
