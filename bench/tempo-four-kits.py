#!/usr/bin/python3
"""Four-on-the-floor with every drum kit here: does the tempo analysis read
each pattern within 2% with its first beat on a kick, whatever the kit?

    bench/tempo-four-kits.py OUT_DIR [tune|held|all] [--dirt] [--keep] [--only KIT]

The pattern is the one of the `four` set of bench/tempo-corpus.py (kick on
every beat, clap or snare on 2 and 4, closed hat on the off-beats, 60 s),
made with the kits of Debian's hydrogen-data
(/usr/share/hydrogen/data/drumkits; each kit's drumkit.xml names its
instruments, and the parts are picked by those names). Per kit:

  base        its first kick, clap (else snare) and closed hat at the 14
              tempi of `four` (120..174 BPM), each at 44.1, 48 and 96 kHz;
  voice-N     its other kicks, claps/snares and closed hats, one set each;
  clap-loud   the clap or snare twice as loud as the kick;
  hat-loud    the closed hat louder than the kick;
  kick-808    a long-decay 808-style kick (a falling sine ringing into the
              next beat) in place of the kit's;
  kick-click  a short click kick in place of the kit's;
  open-hat    the kit's open hat on the off-beats in place of the closed one;
  clap-snare  the clap doubled with a snare on 2 and 4;
  quiet       the whole mix at -20 dBFS after 2-4 s of silence;
  no-lead     the first kick at the very first sample, the mix at 0 dBFS;
  float       32-bit float WAV (all the others are 16-bit);
each variation at the 14 tempi, the rate turning over 44.1/48/96 kHz.

The kits are split in two (TUNE and HELD below, each with an 808/electro,
acoustic, breaks and hand-drum kit): the analysis may be tuned on the first
half; the second is judged only at the end.

With --dirt the sweep takes other kits instead: sets of one-shots of drum
machines (808, 909, DR-110, DR-55, DrumTraks and other machines' kicks,
claps, snares and closed hats) and of producers' kicks (club, distorted,
pop and gabber kicks) from the TidalCycles sample collection,
github.com/tidalcycles/Dirt-Samples (fetched as a git mirror into
$BRIMZA_MIRRORS, /work/.mirror by default; the repository carries no
licence file, so nothing of it is copied anywhere but OUT_DIR). DIRT_KITS
below names each kit's files, split likewise into DIRT_TUNE and DIRT_HELD
(no sample in both); the variations are the same, kick-808 and kick-click
left out (the hydrogen kits cover those kicks). Each kit is written to
OUT_DIR/<half>/<kit>/ (the WAV files, NAME.beats and truth.tsv as
brimza_tempo_compare reads them), read with build/tools/analyse/brimza_analyse
(or BRIMZA_ANALYSE_TOOL) three files at a time, scored, and its audio deleted
unless --keep is given (the files are the same on every run). Printed: the
files read right per kit and per variation, the files that are not, and
OUT_DIR/<half>/results.tsv holds every answer.
"""
import fnmatch
import hashlib
import os
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from corpus_scripts import load as _load

_here = os.path.dirname(os.path.abspath(__file__))

corpus = _load("tempo_corpus", "tempo-corpus.py")
styles = _load("tempo_styles", "tempo-styles.py")

TEMPI = [120, 124, 126, 128, 130, 132, 135, 138, 140, 145, 150, 160, 170, 174]
RATES = [44100, 48000, 96000]
SECONDS = 60.0
TUNE = ["TR808EmulationKit", "ElectricEmpireKit", "GMRockKit", "ForzeeStereo", "VariBreaks", "Gimme A Hand 1.0",
        "Audiophob", "Millo_MultiLayered3"]
HELD = ["HardElectro1", "rumpf_kit_z01_h2", "The Black Pearl 1.0", "BJA_Pacific", "ColomboAcousticDrumkit",
        "circAfrique v4", "Millo-Drums_v.1", "Millo_MultiLayered2"]

# Parts by instrument name. Hand-drum kits stand in: a cajon thump or a
# djembe's bass for the kick, a slap for the clap, a shaker or a bell for
# the hat.
KICK = r"kick|bass ?drum|cajon thump|djembe\d bass|dununba\d head hit"
CLAP = r"clap"
SNARE = r"snare(?!.*(roll|rim))"
SLAP = r"slap"
CLOSED = r"clos|\bcl\b|hat low|closed hh|maraca|shaker"
OPEN = r"open|\bop\b"
BELL = r"bell hit|tambourine|cowbell"
MAX_VOICES = 3  # of each part beyond the first: ElectricEmpireKit has twelve kicks

DIRT_REPO = os.path.join(os.environ.get("BRIMZA_MIRRORS", "/work/.mirror"), "tidalcycles+Dirt-Samples", "repo")
# Each part's files (shell patterns, the first the kit's own voice). The
# collection's bd, sn, cp, ho and lt.. folders are a 909's; house and jazz
# hold the same files (house kept).
DIRT_KITS = {
    "tr808": dict(kick=["808bd/BD2550.WAV", "808bd/*"], clap=["808/CP.WAV"], snare=["808sd/SD2550.WAV", "808sd/*"],
                  hat=["808hc/HC25.WAV", "808hc/*"], open=["808oh/OH25.WAV"]),
    "drumtraks": dict(kick=["drumtraks/*Kick*"], clap=["drumtraks/*Claps*"], snare=["drumtraks/*Snare*"],
                      hat=["drumtraks/*Hat Closed*", "drumtraks/*Cabasa*"], open=["drumtraks/*Hat Open*"]),
    "electro1": dict(kick=["electro1/*kick*"], snare=["electro1/*snare*"], hat=["electro1/*closedhh*"],
                     open=["electro1/*openhh*"]),
    "hh3": dict(kick=["hh/*kick*"], snare=["hh/*snare*"], hat=["hh/*closedhh*"], open=["hh/*openhh*"]),
    "gretsch": dict(kick=["gretsch/*_kick.wav"],
                    snare=["gretsch/*_snare.wav", "gretsch/*_snarehard*", "gretsch/*_snareslack*", "gretsch/*_brushsnare.wav"],
                    hat=["gretsch/*_closedhat.wav", "gretsch/*_closedhathard*", "gretsch/*_foothat.wav"],
                    open=["gretsch/*_openhat*"]),
    "house": dict(kick=["house/*_BD*"], snare=["house/*_SN*"], hat=["house/*_HH*"], open=["house/*_OH*"]),
    "ul": dict(kick=["ul/*_ulkick*", "ul/*noisey-kick*"], snare=["ul/*_ulsnare.wav", "ul/*noisey-snare*"],
               hat=["ul/*_ulhh*"]),
    "clubkick": dict(kick=["clubkick/*"], clap=["realclaps/1.wav", "realclaps/*"], hat=["808/CH.WAV", "808hc/HC75.WAV"]),
    "hardkick": dict(kick=["hardkick/*"], clap=["realclaps/3.wav"], snare=["sd/*"],
                     hat=["drumtraks/*Hat Closed*", "808hc/HC00.WAV"]),
    "tr909": dict(kick=["bd/BT0A0A7.wav", "bd/*"], clap=["cp/*"], snare=["sn/ST3T3S7.wav", "sn/*"],
                  hat=["linnhats/1.wav", "linnhats/*"], open=["ho/HHOD4.wav"]),
    "dr110": dict(kick=["dr2/*KIK*"], clap=["dr2/*CLP*"], snare=["dr2/*SNR*"], hat=["dr2/*CHT*"], open=["dr2/*OHT*"]),
    "dr55": dict(kick=["dr55/*kick*"], snare=["dr55/*snare*", "dr55/*rimshot*"], hat=["dr55/*hi hat*"]),
    "hardcore": dict(kick=["hardcore/*kick*"], snare=["hardcore/*snare*"], hat=["hardcore/*closedhh*"],
                     open=["hardcore/*openhh*"]),
    "tech": dict(kick=["tech/*kick*"], snare=["tech/*snare*"], hat=["tech/*closedhh*"], open=["tech/*openhh*"]),
    "hh27": dict(kick=["hh27/*kick*"], snare=["hh27/*snare*"], hat=["hh27/*closedhh*"], open=["hh27/*opendhh*"]),
    "ab2": dict(kick=["ab/*kick*"], snare=["ab/*snare*"], hat=["ab/*closedhh*"], open=["ab/*openhh*"]),
    "sequential": dict(kick=["sequential/*Kick*"], clap=["sequential/*Clap*"], snare=["sequential/*Snare*"],
                       hat=["sequential/*Hat Closed*"], open=["sequential/*Openhat*"]),
    "popkick": dict(kick=["popkick/*"], clap=["cp/HANDCLPA.wav"], snare=["sn/STAT7S3.wav"], hat=["linnhats/5.wav"]),
    "gabba": dict(kick=["gabba/*"], snare=["hardcore/*snare2*"], hat=["tech/*closedhh*"]),
}
DIRT_TUNE = ["tr808", "drumtraks", "electro1", "hh3", "gretsch", "house", "ul", "clubkick", "hardkick"]
DIRT_HELD = ["tr909", "dr110", "dr55", "hardcore", "tech", "hh27", "ab2", "sequential", "popkick", "gabba"]


def parts_of(kit):
    """Each part's candidate samples, in the kit's order."""
    found = {"kick": [], "clap": [], "snare": [], "hat": [], "open": []}
    for name, path in styles.kit_instruments(os.path.join(corpus.KITS, kit)):
        if re.search(KICK, name):
            found["kick"].append(path)
        elif re.search(CLAP, name):
            found["clap"].append(path)
        elif re.search(SNARE, name):
            found["snare"].append(path)
        elif re.search(OPEN, name) and re.search(r"h(at|h)|hi-hat", name):
            found["open"].append(path)
        elif re.search(CLOSED, name):
            found["hat"].append(path)
    instruments = styles.kit_instruments(os.path.join(corpus.KITS, kit))
    if not found["clap"] and not found["snare"]:
        found["clap"] = [p for n, p in instruments if re.search(SLAP, n)]
    if not found["hat"]:
        found["hat"] = [p for n, p in instruments if re.search(BELL, n)]
    return found


def dirt_parts(kit, cache):
    """A Dirt-Samples kit's parts as parts_of gives them, each file brought
    from the mirror into `cache` once."""
    if not os.path.isdir(DIRT_REPO):
        sys.exit("fetch github tidalcycles/Dirt-Samples first (looked in %s)" % DIRT_REPO)
    names = subprocess.run(["git", "--git-dir", DIRT_REPO, "ls-tree", "-r", "--name-only", "HEAD"],
                           check=True, capture_output=True, text=True).stdout.split("\n")
    found = {}
    for part in ("kick", "clap", "snare", "hat", "open"):
        paths = []
        for pattern in DIRT_KITS[kit].get(part, []):
            paths += [n for n in sorted(names) if fnmatch.fnmatchcase(n, pattern) and n not in paths]
        for n in paths:
            local = os.path.join(cache, n)
            if not os.path.exists(local):
                os.makedirs(os.path.dirname(local), exist_ok=True)
                with open(local, "wb") as f:
                    f.write(subprocess.run(["git", "--git-dir", DIRT_REPO, "show", "HEAD:" + n],
                                           check=True, capture_output=True).stdout)
        found[part] = [os.path.join(cache, n) for n in paths]
    return found


def spread(items, count):
    if len(items) <= count:
        return items
    return [items[round(i * (len(items) - 1) / (count - 1))] for i in range(count)]


def synth_kick(rate, kind):
    t = np.arange(int(rate * (1.2 if kind == "808" else 0.08))) / rate
    if kind == "808":
        # A sine falling from 110 to 48 Hz that rings on for a second.
        freq = 48.0 + 62.0 * np.exp(-t / 0.03)
        body = np.sin(2 * np.pi * np.cumsum(freq) / rate) * np.exp(-t / 0.45)
        return body / np.max(np.abs(body))
    # A click: a few ms of noise over a 70 Hz thump gone in 40 ms.
    rng = np.random.default_rng(5)
    click = rng.standard_normal(len(t)) * np.exp(-t / 0.0015)
    thump = np.sin(2 * np.pi * 70.0 * t) * np.exp(-t / 0.012)
    x = 0.6 * click + thump
    return x / np.max(np.abs(x))


def jobs_of(kit, p, synth_kicks=True):
    """(file base, variation, bpm, rate, settings) of every file of a kit
    with the parts `p`."""
    backbeat = (p["clap"] + p["snare"])
    if not p["kick"] or not backbeat or not p["hat"]:
        sys.exit("%s: no kick, clap/snare or closed hat found by name" % kit)
    base = dict(kick=p["kick"][0], back=[backbeat[0]], hat=p["hat"][0], gains=(0.9, 0.6, 0.4), peak=0.8,
                lead=None, fmt="pcm16")
    variations = [("base", base)]
    voices = ([dict(base, kick=k) for k in spread(p["kick"][1:], MAX_VOICES)]
              + [dict(base, back=[b]) for b in spread(backbeat[1:], MAX_VOICES)]
              + [dict(base, hat=h) for h in spread(p["hat"][1:], MAX_VOICES)])
    variations += [("voice-%d" % (i + 1), v) for i, v in enumerate(voices)]
    variations += [("clap-loud", dict(base, gains=(0.45, 0.9, 0.4))),
                   ("hat-loud", dict(base, gains=(0.6, 0.5, 0.9)))]
    if synth_kicks:
        variations += [("kick-808", dict(base, kick="808")), ("kick-click", dict(base, kick="click"))]
    if p["open"]:
        variations.append(("open-hat", dict(base, hat=p["open"][0])))
    if p["clap"] and p["snare"]:
        variations.append(("clap-snare", dict(base, back=[p["clap"][0], p["snare"][0]], gains=(0.9, 0.45, 0.4))))
    variations += [("quiet", dict(base, peak=0.1, lead="long")),
                   ("no-lead", dict(base, peak=1.0, lead=0.0)),
                   ("float", dict(base, fmt="float"))]
    slug = re.sub(r"[^a-z0-9]+", "-", kit.lower()).strip("-")
    jobs = []
    for v, (variation, settings) in enumerate(variations):
        for i, bpm in enumerate(TEMPI):
            rates = RATES if variation == "base" else [RATES[(i + v) % len(RATES)]]
            for rate in rates:
                jobs.append(("%s-%s-%d-%dk" % (slug, variation, bpm, rate // 1000), variation, bpm, rate, settings))
    return jobs


def sample(which, rate):
    if which in ("808", "click"):
        return synth_kick(rate, which)
    return sounding(styles.one_shot(which, rate))


def sounding(shot):
    """A one-shot from its first sound on, as a producer sets a sampler's
    start point: a kit's file may open on silence (Millo-Drums_v.1's kick has
    18 ms of it, below -40 dB), and the true beat is where the hit sounds,
    not where the file starts."""
    loud = np.flatnonzero(np.abs(shot) > 0.01 * np.max(np.abs(shot)))
    return shot[loud[0]:] if len(loud) else shot


def write_float_wav(path, audio, rate):
    data = np.repeat(audio.astype("<f4")[:, None], 2, axis=1).tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, rate, rate * 8, 8, 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def render(folder, job):
    base, variation, bpm, rate, s = job
    kick, hat = sample(s["kick"], rate), sample(s["hat"], rate)
    backs = [sample(b, rate) for b in s["back"]]
    digest = hashlib.sha1(base.encode()).digest()
    if s["lead"] is None:
        lead = 0.05 + digest[0] / 255.0 * 0.9
    elif s["lead"] == "long":
        lead = 2.0 + digest[0] / 255.0 * 2.0
    else:
        lead = s["lead"]
    mix, beats = corpus.four_pattern(kick, backs, hat, s["gains"], bpm, rate, lead, SECONDS)
    mix *= s["peak"] / max(1e-9, np.max(np.abs(mix)))
    wav = os.path.join(folder, base + ".wav")
    if s["fmt"] == "float":
        write_float_wav(wav, mix, rate)
    else:
        corpus.write_wav(wav, mix, rate)
    with open(os.path.join(folder, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    return (base + ".wav", "four " + variation, bpm, "%.5f" % lead, 4, "%.3f" % SECONDS, base + ".beats")


def analyse(tool, wav):
    out = subprocess.run([tool, wav], capture_output=True, text=True, timeout=180).stdout.split("\t")
    try:
        return float(out[1]), float(out[2])
    except (IndexError, ValueError):
        return None, None


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    keep = "--keep" in sys.argv
    dirt = "--dirt" in sys.argv
    only = sys.argv[sys.argv.index("--only") + 1] if "--only" in sys.argv else None
    if only:
        args.remove(only)
    if not args:
        sys.exit(__doc__)
    out = args[0]
    half = args[1] if len(args) > 1 else "tune"
    if dirt:
        halves = {"tune": DIRT_TUNE, "held": DIRT_HELD, "all": DIRT_TUNE + DIRT_HELD}[half]
        half = "dirt-" + half
    else:
        halves = {"tune": TUNE, "held": HELD, "all": TUNE + HELD}[half]
    tool = os.environ.get("BRIMZA_ANALYSE_TOOL", os.path.join(_here, "..", "build", "tools", "analyse", "brimza_analyse"))
    os.makedirs(os.path.join(out, half), exist_ok=True)
    results = []
    for kit in halves:
        if only and kit != only:
            continue
        folder = os.path.join(out, half, re.sub(r"[^A-Za-z0-9]+", "-", kit))
        os.makedirs(folder, exist_ok=True)
        if dirt:
            jobs = jobs_of(kit, dirt_parts(kit, os.path.join(out, "dirt-samples")), synth_kicks=False)
        else:
            jobs = jobs_of(kit, parts_of(kit))
        with ThreadPoolExecutor(3) as pool:
            rows = list(pool.map(lambda j: render(folder, j), jobs))
        corpus.write_truth(folder, rows)
        with ThreadPoolExecutor(3) as pool:
            answers = list(pool.map(lambda r: analyse(tool, os.path.join(folder, r[0])), rows))
        for job, row, (bpm, first) in zip(jobs, rows, answers):
            true, lead = job[2], float(row[3])
            tempo_ok = bpm is not None and abs(bpm / true - 1.0) <= 0.02
            # Every beat is a kick: the first beat must sit on one of them.
            # The analysis gives its first downbeat within the first bar, so
            # after a lead-in longer than a bar it falls in the silence; it is
            # scored, as brimza_tempo_compare scores it, against the true grid
            # carried back.
            offset = None if first is None else (first - lead) % (60.0 / true)
            offset = None if offset is None else min(offset, 60.0 / true - offset)
            beat_ok = offset is not None and offset <= 0.020
            results.append((kit, job[1], row[0], true, bpm, first, lead, tempo_ok, beat_ok))
            if not keep:
                os.remove(os.path.join(folder, row[0]))
        good = sum(1 for r in results if r[0] == kit and r[7] and r[8])
        print("%-26s %4d / %4d" % (kit, good, len(jobs)), flush=True)
    with open(os.path.join(out, half, "results.tsv"), "w") as f:
        f.write("kit\tvariation\tfile\tbpm\tgot\tfirst\tlead\ttempo_ok\tbeat_ok\n")
        for r in results:
            f.write("\t".join(str(x) for x in r) + "\n")
    print("\nper variation:")
    for v in sorted({r[1] for r in results}):
        rs = [r for r in results if r[1] == v]
        print("  %-12s %4d / %4d" % (v, sum(1 for r in rs if r[7] and r[8]), len(rs)))
    good = sum(1 for r in results if r[7] and r[8])
    print("\n%s: %d / %d read within 2%% with the first beat on a kick (tempo wrong %d, first beat off %d)"
          % (half, good, len(results), sum(1 for r in results if not r[7]), sum(1 for r in results if r[7] and not r[8])))
    for r in results:
        if not (r[7] and r[8]):
            print("  %s\ttrue %d @ %.3f\tgot %s @ %s%s" % (r[2], r[3], r[6], r[4], r[5], "" if r[7] else "\tTEMPO"))


if __name__ == "__main__":
    main()
