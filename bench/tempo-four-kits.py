#!/usr/bin/python3
"""Four-on-the-floor with every drum kit here: does the tempo analysis read
each pattern within 2% with its first beat on a kick, whatever the kit?

    bench/tempo-four-kits.py OUT_DIR [tune|held|all] [--dirt|--machines] [--keep] [--only KIT]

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
left out (the hydrogen kits cover those kicks).

With --machines the kits come from two more collections, the sounds of
neither in the other two: one-shots of some seventy drum machines,
github.com/geikha/tidal-drum-machines (machines/<Machine>/<machine>-<part>/;
no licence file either, so likewise copied nowhere but OUT_DIR), and the
drum one-shots of github.com/sonic-pi-net/sonic-pi's etc/samples (public
domain, CC0, per its README: producers' kicks such as bd_tek, bd_haus,
bd_zum, bd_gas, snares, snaps and hats). MACHINE_KITS names each kit's
files; the first kick of a kit and its other kicks favour a producer's
hard kick (techno, industrial, distorted) where the machine has one, and
the machines the other two collections already hold (808, 909, DR-55,
DR-110, DrumTraks) are left out. A file whose bytes or whose decoded audio
(mono, at its own rate, to 1/1024 of its peak) is the same as any file of
Dirt-Samples or the hydrogen kits is dropped from its kit, and no sound
may stand in both halves (MACHINES_TUNE and MACHINES_HELD). On top of the
usual variations each kit has kick-driven: its first kick overdriven into
a producer's hard kick (the gabber and hard techno way, its tail held up
near full level until it dies), on a clap or snare and the closed hat.
Each kit is written to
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

MIRRORS = os.environ.get("BRIMZA_MIRRORS", "/work/.mirror")
DIRT_REPO = os.path.join(MIRRORS, "tidalcycles+Dirt-Samples", "repo")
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

# The two further collections of --machines: a pattern "tdm:..." is a path
# under tidal-drum-machines' machines/, "spi:..." one under Sonic Pi's
# etc/samples/.
SOURCES = {"tdm": (os.path.join(MIRRORS, "geikha+tidal-drum-machines", "repo"), "machines/"),
           "spi": (os.path.join(MIRRORS, "sonic-pi-net+sonic-pi", "repo"), "etc/samples/"),
           "dirt": (DIRT_REPO, "")}
MACHINE_KITS = {
    # The tune half.
    "dr660": dict(kick=["tdm:BossDR660/*-bd/TeknoK.wav", "tdm:BossDR660/*-bd/Hard HouseK.wav", "tdm:BossDR660/*-bd/SmashK.wav",
                        "tdm:BossDR660/*-bd/StrenK.wav"],
                  clap=["tdm:BossDR660/*-cp/808Clap.wav"], snare=["tdm:BossDR660/*-sd/Hard S.wav", "tdm:BossDR660/*-sd/DanceS.wav"],
                  hat=["tdm:BossDR660/*-hh/PopCHH.wav", "tdm:BossDR660/*-hh/RealCH.wav"], open=["tdm:BossDR660/*-oh/PopOHH.wav"]),
    "jd990": dict(kick=["tdm:RolandJD990/*-bd/Indstr-k.wav", "tdm:RolandJD990/*-bd/Tekno-k.wav", "tdm:RolandJD990/*-bd/Smash-k.wav",
                        "tdm:RolandJD990/*-bd/Mach-kck.wav"],
                  clap=["tdm:RolandJD990/*-cp/*"], snare=["tdm:RolandJD990/*-sd/Hard-sd.wav", "tdm:RolandJD990/*-sd/House-sd.wav"],
                  hat=["tdm:RolandJD990/*-hh/Chh_1.wav", "tdm:RolandJD990/*-hh/Lite-ch1.wav"], open=["tdm:RolandJD990/*-oh/Ohh.wav"]),
    "sp12": dict(kick=["tdm:EmuSP12/*-bd/*"], clap=["tdm:EmuSP12/*-cp/*"], snare=["tdm:EmuSP12/*-sd/*"],
                 hat=["tdm:EmuSP12/*-hh/*"], open=["tdm:EmuSP12/*-oh/*"]),
    "sr16": dict(kick=["tdm:AlesisSR16/*-bd/*"], clap=["tdm:AlesisSR16/*-cp/*"], snare=["tdm:AlesisSR16/*-sd/*"],
                 hat=["tdm:AlesisSR16/*-hh/*"], open=["tdm:AlesisSR16/*-oh/Hat Open-01.wav"]),
    "r8": dict(kick=["tdm:RolandR8/*-bd/*"], clap=["tdm:RolandR8/*-cp/*"], snare=["tdm:RolandR8/*-sd/*"],
               hat=["tdm:RolandR8/*-hh/Hat Closed.wav"], open=["tdm:RolandR8/*-oh/*"]),
    "spi-tek": dict(kick=["spi:bd_tek.flac", "spi:bd_zum.flac", "spi:bd_fat.flac", "spi:bd_klub.flac"],
                    clap=["spi:perc_snap.flac"], snare=["spi:elec_snare.flac", "spi:sn_dolf.flac"],
                    hat=["spi:hat_cab.flac", "spi:hat_tap.flac", "spi:hat_zild.flac"], open=["spi:drum_cymbal_open.flac"]),
    # The held half.
    "mc303": dict(kick=["tdm:RolandMC303/*-bd/Distbd1.wav", "tdm:RolandMC303/*-bd/Distbd2.wav", "tdm:RolandMC303/*-bd/Distbd3.wav",
                        "tdm:RolandMC303/*-bd/Cavebd.wav"],
                  clap=["tdm:RolandMC303/*-cp/Hardclap.wav", "tdm:RolandMC303/*-cp/Realclap.wav"],
                  snare=["tdm:RolandMC303/*-sd/Hardsd1.wav", "tdm:RolandMC303/*-sd/Clipsd1.wav"],
                  hat=["tdm:RolandMC303/*-hh/Realch1.wav", "tdm:RolandMC303/*-hh/606ch.wav"], open=["tdm:RolandMC303/*-oh/Realoh1.wav"]),
    "rm50": dict(kick=["tdm:YamahaRM50/*-bd/BD-0%s.wav" % n for n in ("94", "57", "92", "99", "58", "91")], clap=["tdm:YamahaRM50/*-cp/*"],
                 snare=["tdm:YamahaRM50/*-sd/SNAREDRUM_00[1-4].wav"], hat=["tdm:YamahaRM50/*-hh/CYMBAL_00[1-6].wav"],
                 open=["tdm:YamahaRM50/*-oh/CYMBAL_003.wav"]),
    "xr10": dict(kick=["tdm:AkaiXR10/*-bd/*"], clap=["tdm:AkaiXR10/*-cp/*"], snare=["tdm:AkaiXR10/*-sd/*"],
                 hat=["tdm:AkaiXR10/*-hh/*"], open=["tdm:AkaiXR10/*-oh/*"]),
    "ry30": dict(kick=["tdm:YamahaRY30/*-bd/*"], clap=["tdm:YamahaRY30/*-cp/*"], snare=["tdm:YamahaRY30/*-sd/*"],
                 hat=["tdm:YamahaRY30/*-hh/Hat Closed-*"], open=["tdm:YamahaRY30/*-oh/Hat Open-01.wav"]),
    "t3": dict(kick=["tdm:KorgT3/*-bd/*"], clap=["tdm:KorgT3/*-cp/*"], snare=["tdm:KorgT3/*-sd/*"],
               hat=["tdm:KorgT3/*-hh/*"], open=["tdm:KorgT3/*-oh/*"]),
    "spi-haus": dict(kick=["spi:bd_haus.flac", "spi:bd_gas.flac", "spi:drum_heavy_kick.flac", "spi:bd_sone.flac"],
                     clap=["spi:perc_snap2.flac"], snare=["spi:sn_zome.flac", "spi:elec_hi_snare.flac"],
                     hat=["spi:hat_gem.flac", "spi:hat_gnu.flac", "spi:hat_raw.flac"], open=["spi:drum_cymbal_pedal.flac"]),
}
MACHINES_TUNE = ["dr660", "jd990", "sp12", "sr16", "r8", "spi-tek"]
MACHINES_HELD = ["mc303", "rm50", "xr10", "ry30", "t3", "spi-haus"]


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


def listing(repo):
    """(blob id, path) of every file of a git mirror."""
    if not os.path.isdir(repo):
        sys.exit("fetch the collection first (looked in %s)" % repo)
    out = subprocess.run(["git", "--git-dir", repo, "ls-tree", "-r", "HEAD"], check=True, capture_output=True, text=True).stdout
    return [(line.split("\t")[0].split()[2], line.split("\t", 1)[1]) for line in out.split("\n") if "\t" in line]


def mirror_parts(kits, kit, cache, source="dirt"):
    """A kit's parts as parts_of gives them, each file brought from its
    mirror into `cache` once."""
    found = {}
    lists = {}
    for part in ("kick", "clap", "snare", "hat", "open"):
        paths = []
        for pattern in kits[kit].get(part, []):
            where, pattern = pattern.split(":", 1) if ":" in pattern else (source, pattern)
            repo, under = SOURCES[where]
            if where not in lists:
                lists[where] = sorted(n[len(under):] for _, n in listing(repo) if n.startswith(under))
            paths += [(where, n) for n in lists[where] if fnmatch.fnmatchcase(n, pattern) and (where, n) not in paths]
        for where, n in paths:
            local = os.path.join(cache, where, n)
            if not os.path.exists(local):
                repo, under = SOURCES[where]
                os.makedirs(os.path.dirname(local), exist_ok=True)
                with open(local, "wb") as f:
                    f.write(subprocess.run(["git", "--git-dir", repo, "show", "HEAD:" + under + n],
                                           check=True, capture_output=True).stdout)
        found[part] = [os.path.join(cache, where, n) for where, n in paths]
    return found


def dirt_parts(kit, cache):
    return mirror_parts(DIRT_KITS, kit, cache)


def audio_hash(path):
    """The decoded audio's hash: mono at the file's own rate, to 1/1024 of
    its peak, so that the same sound saved at another bit depth or in
    another container is the same."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-ac", "1", "-f", "f32le", "-"],
                         capture_output=True).stdout
    x = np.frombuffer(raw, dtype=np.float32)
    peak = float(np.max(np.abs(x))) if len(x) else 0.0
    q = np.round(x / peak * 1024.0).astype("<i2") if peak > 0 else x.astype("<i2")
    return hashlib.sha1(q.tobytes()).hexdigest()


def byte_hash(path):
    """The file's git blob id: that of a mirror's file with the same bytes."""
    with open(path, "rb") as f:
        data = f.read()
    return hashlib.sha1(b"blob %d\0" % len(data) + data).hexdigest()


def known_sounds(out):
    """The byte and audio hashes of every sound of Dirt-Samples and the
    hydrogen kits (worked out once, kept in OUT_DIR)."""
    saved = os.path.join(out, "known-sounds.tsv")
    if os.path.exists(saved):
        with open(saved) as f:
            return {line.strip() for line in f if line.strip()}
    files, hashes = [], set()
    cache = os.path.join(out, "known-sounds")
    os.makedirs(cache, exist_ok=True)
    for blob, n in listing(DIRT_REPO):
        hashes.add(blob)
        if re.search(r"\.(wav|aif|aiff|flac|ogg|mp3)$", n, re.I):
            # A snapshot may list its largest files without holding them:
            # those are compared by their blob id alone.
            data = subprocess.run(["git", "--git-dir", DIRT_REPO, "cat-file", "blob", blob], capture_output=True)
            if data.returncode == 0:
                with open(os.path.join(cache, blob), "wb") as f:
                    f.write(data.stdout)
                files.append(os.path.join(cache, blob))
    for root, _, names in os.walk(corpus.KITS):
        files += [os.path.join(root, n) for n in names if re.search(r"\.(wav|aif|aiff|flac|ogg)$", n, re.I)]
    with ThreadPoolExecutor(3) as pool:
        hashes |= set(pool.map(byte_hash, files)) | set(pool.map(audio_hash, files))
    for f in os.listdir(cache):
        os.remove(os.path.join(cache, f))
    os.rmdir(cache)
    with open(saved, "w") as f:
        f.write("\n".join(sorted(hashes)) + "\n")
    return hashes


def machine_parts(kit, cache, known, taken):
    """A --machines kit's parts, less any sound of the other collections
    (`known`) or of the other half (`taken`: hash -> kit)."""
    p = mirror_parts(MACHINE_KITS, kit, cache, "tdm")
    for part, paths in p.items():
        kept = []
        for path in paths:
            hashes = {byte_hash(path), audio_hash(path)}
            if hashes & known:
                print("  %s: %s left out, a sound of Dirt-Samples or the hydrogen kits" % (kit, os.path.relpath(path, cache)))
                continue
            if any(h in taken and taken[h] != kit for h in hashes):
                sys.exit("%s: %s is also in kit %s" % (kit, path, [taken[h] for h in hashes if h in taken][0]))
            for h in hashes:
                taken[h] = kit
            kept.append(path)
        p[part] = kept
    return p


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


def driven(kick):
    """A kick overdriven as a producer drives one into a hard kick: its tail
    held up near full level until it dies, its body squared off."""
    x = np.tanh(8.0 * kick)
    return x / np.max(np.abs(x))


def jobs_of(kit, p, synth_kicks=True, driven_kick=False):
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
    if driven_kick:
        variations.append(("kick-driven", dict(base, kick="driven:" + p["kick"][0])))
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
    if which.startswith("driven:"):
        return driven(sounding(styles.one_shot(which[len("driven:"):], rate)))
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
    machines = "--machines" in sys.argv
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
    elif machines:
        halves = {"tune": MACHINES_TUNE, "held": MACHINES_HELD, "all": MACHINES_TUNE + MACHINES_HELD}[half]
        half = "machines-" + half
        known, taken = known_sounds(out), {}
        # Every kit of both halves is hashed, so that a sound in both is
        # caught whichever half is run.
        machine_kit_parts = {kit: machine_parts(kit, os.path.join(out, "machine-samples"), known, taken)
                             for kit in MACHINES_TUNE + MACHINES_HELD}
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
        elif machines:
            jobs = jobs_of(kit, machine_kit_parts[kit], synth_kicks=False, driven_kick=True)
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
