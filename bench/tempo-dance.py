#!/usr/bin/python3
"""Renders dance tracks produced the way club records are, with known beats,
as a second check of the beat grid beside bench/tempo-styles.py: where that
script's songs are drum patterns over a plain bass, these have the
productions that draw a grid off the kick in real dance music.

    bench/tempo-dance.py [OUT_DIR]          (default /work/corpora/tempo)
    bench/tempo-dance.py OUT_DIR --styles reggaeton,synthwave --part NAME SEED tune|report
    bench/tempo-dance.py OUT_DIR --whole NAME SEED COUNT

Writes OUT_DIR/dance-tune/ and OUT_DIR/dance-report/ (the WAV files, one
NAME.beats per song: beat time, a tab, position in the bar; truth.tsv in the
layout brimza_tempo_compare reads). The two parts share nothing but the
styles: each has its own seed and its own half of the drum kits (the kits in
name order, alternately), so that a rule chosen on dance-tune meets other
kicks, hats and details on dance-report. Tune only on dance-tune.

--styles renders only the styles named; --part (repeatable) renders into
OUT_DIR/NAME at SEED with the tuning or the reporting half of the kits, in
place of the two parts above: a fresh seed for a held check. A song depends
only on its style, its number, the seed and the kits, so a style rendered
alone at a part's own seed and kits is the same to the byte as in the whole
part.

Styles (BPM): deep house 118-124 and tech house 124-128 (an off-beat bass
louder than the kick: a plucked saw, a sub sine with a click or a reese),
afro house 120-124 (percussion, shaker, off-beat bass), amapiano 110-115 (a
log-drum bass louder than its soft kick), trance 136-140 and psytrance
140-146 (a bass rolling on the three sixteenths after each kick), hard
techno 140-150 (a rumble after each kick), UK garage / two-step 128-134
(swung), breakbeat 125-135 and jungle 160-175 (breaks, a reese or sub bass),
hardstyle 150-155 (a distorted kick and a reverse bass swelling into it),
gabber 180-200, drill 140-150 (half-time drums, 808 bass), moombahton
106-112 (dembow) and electro 125-135 (808 pattern); and, added later (after
the others in the order that deals kits and rates, so the earlier songs
stay as they were), drum and bass 170-178 (two-step: the kick on one and
the and of two or three, the snare on two and four; a reese or neuro bass,
liquid pads, an intro at half time), dubstep 138-142 (the snare on three,
a wobble bass; annotated at the tempo a DJ counts, not the half-time
feel), peak-time and minimal techno 125-135 (a rumble after each kick,
percussion loops across the bar, off-beat hats, little harmony), UK and
happy hardcore 165-175 (four to the floor, an off-beat bass, piano stabs,
a hoover) and future bass / trap at 140-150 (half-time drums, pumped
supersaw chords, an 808); and, added after those (THIRD_STYLES, last in
ORDER), the styles DJs play most that the rest lack, each annotated at the
tempo a DJ counts: reggaeton 88-100 (dembow: a kick on every beat, the
snare on the last sixteenth of one and three and the and of two and four),
dancehall 95-105 (kicks three, three and two sixteenths apart, a backbeat),
afrobeats / afro swing 100-115 (syncopated kicks over two bars, a swung
shaker, a pitched wooden drum), baile funk 125-135 (the tamborzao: kick and
drums three, three, four, three and three sixteenths apart), jersey club
135-145 (its five-kick bar: one, two, three, the last sixteenth of three,
the and of four), nu-disco 115-125 (open hats on the off-beats, a bass
leaping an octave on them, strings), big room 126-130 (a long distorted
kick, a build whose snare roll quickens to sixteenths, supersaw stabs on the
drop), melodic techno 120-126 (a soft kick, a pluck arpeggio on every
sixteenth, long pads), synthwave 85-118 (a gated snare on two and four, a
bass on the eighths or the sixteenths leaping an octave, an arpeggio) and
lo-fi hip hop 70-90 (swung, soft kit drums, an electric piano's ninth
chords, the whole darkened, record crackle).

Productions: the kick is a kit's or a synthesised one (a sine falling in
pitch, or that distorted); pads and basses pumped by a sidechain on the
kick; reverb; an intro of hats, pads or bass without kick (16 or 32 beats)
from silence, a breakdown without kick mid-song with a riser into the drop;
swing and humanised timing; the mix limited as masters are. Songs start from
silence (on a beat), or are cut from within the track (sound already
playing), or fade in. 44.1 and 48 kHz.

--whole renders COUNT whole tracks as a DJ's library holds them into
OUT_DIR/NAME, at SEED, cycling through WHOLE_STYLES (or --styles): 240-490
s, an intro (a kick alone for 16-64 bars, hats and a bass or a kick and
hats for 16-32, or a beatless pad over a swelling noise for 30-90 s, then
perhaps 16 bars of kick and hats), main sections of 32-64 bars, breakdowns
of 16-32 bars without kick (a pad, perhaps hats or the bass, a riser over
the last bars), an outro of kick and hats whose last bars may be the kick
alone; half as many bars a section below 110 BPM; any kit of both halves;
mono, to halve the disk they take. The beats are exact, so any drift of a
grid over the track is the analysis's. (The two seeds measured: 4101 to
tune on, 4202 held, 30 tracks each.)

The drums are the kits of Debian's hydrogen-data and hydrogen-drumkits
(/usr/share/hydrogen/data/drumkits); everything else is synthesised here.
"""
import argparse
import hashlib
import importlib.util
import multiprocessing
import os
import re
import sys

import numpy as np

_here = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("tempo_styles", os.path.join(_here, "tempo-styles.py"))
styles = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(styles)
# Percussion and shakers for the afro styles, where a kit has them.
styles.PARTS = dict(styles.PARTS, perc=r"conga|bongo|tom|perc|cowbell|djemb", shaker=r"shak|maraca|cabasa|tamb")

RATES = (44100, 48000)
SONGS_PER_STYLE = 6
SEEDS = {"dance-tune": 301, "dance-report": 302}

# Sixteen steps a bar, or 32 for two bars: "x" loud, "o" soft. `bass` is
# where the bass notes start, `kinds` the bass timbres a song picks from,
# `bass_gain` the bass's peak against the kick's.
STYLES = {
    "deep-house": dict(tempo=(118, 124), swing=(0.5, 0.58), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                       parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                              "hat": "o.o.o.o.o.o.o.o.", "shaker": "oooooooooooooooo"},
                       bass="..x...x...x...x.", kinds=("pluck", "subclick", "reese"), bass_gain=(1.2, 2.2)),
    "tech-house": dict(tempo=(124, 128), swing=(0.5, 0.6), jitter=0.002, chords="pad", kicks=("kit", "synth"),
                       parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                              "hat": "xoxoxoxoxoxoxoxo", "rim": "...o..o....o.o.."},
                       bass="..x..xx...x..x.x", kinds=("pluck", "subclick", "reese"), bass_gain=(1.0, 2.0)),
    "afro-house": dict(tempo=(120, 124), swing=(0.5, 0.56), jitter=0.004, chords="pad", kicks=("kit", "synth"),
                       parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "hat": "..x...x...x...x.",
                              "perc": "..x.o..x..o.x.o.", "shaker": "oxooxoooxooxoxoo", "rim": "x..x..x...x..x.."},
                       bass="..x...x..x..x.x.", kinds=("pluck", "sub"), bass_gain=(0.8, 1.5)),
    "amapiano": dict(tempo=(110, 115), swing=(0.52, 0.6), jitter=0.004, chords="pad", kicks=("kit", "synth"),
                     parts={"kick": "x...x...x...x...", "rim": "...x..x...x..x..", "shaker": "xoxoxoxoxoxoxoxo",
                            "clap": "....x.......x..."},
                     bass="..x..x....x.x...x..x..x..x.x..x.", kinds=("logdrum",), bass_gain=(1.5, 2.5), kick_gain=0.6),
    "trance": dict(tempo=(136, 140), swing=(0.5, 0.5), jitter=0.001, chords="pad", kicks=("synth", "kit"),
                   parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                          "hat": "oooooooooooooooo"},
                   bass=".xxx.xxx.xxx.xxx", kinds=("pluck", "saw"), bass_gain=(0.9, 1.6)),
    "psytrance": dict(tempo=(140, 146), swing=(0.5, 0.5), jitter=0.0005, chords=None, kicks=("synth",),
                      parts={"kick": "x...x...x...x...", "open": "..x...x...x...x.", "hat": "oxooxoooxoooxooo"},
                      bass=".xxx.xxx.xxx.xxx", kinds=("pluck", "saw"), bass_gain=(1.0, 1.8)),
    "hard-techno": dict(tempo=(140, 150), swing=(0.5, 0.5), jitter=0.001, chords=None, kicks=("hard", "synth"),
                        parts={"kick": "x...x...x...x...", "open": "..x...x...x...x.", "hat": "xxxxxxxxxxxxxxxx",
                               "clap": "....x.......x..."},
                        bass=".xxx.xxx.xxx.xxx", kinds=("rumble",), bass_gain=(0.7, 1.3)),
    "uk-garage": dict(tempo=(128, 134), swing=(0.58, 0.66), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                      parts={"kick": "x.........x.....x......x..x.....", "snare": "....x.......x...",
                             "hat": "oxoxoxoxoxoxoxox", "rim": ".......o......o."},
                      bass="x..x......x..x..", kinds=("reese", "subclick", "sub"), bass_gain=(0.9, 1.6)),
    "breakbeat": dict(tempo=(125, 135), swing=(0.5, 0.55), jitter=0.004, chords="stab", kicks=("kit",),
                      parts={"kick": "x.........x.....x.x.......x.....", "snare": "....x.......x.......x..o....x...",
                             "hat": "x.x.x.x.x.x.x.x.", "open": "..............x."},
                      bass="x.........x.....", kinds=("reese", "saw"), bass_gain=(0.7, 1.3)),
    "jungle": dict(tempo=(160, 175), swing=(0.5, 0.54), jitter=0.003, chords="pad", kicks=("kit",),
                   parts={"kick": "x.x.......xx....x.x.......x.....", "snare": "....x..o.x..x..o....x..o.x..x...",
                          "hat": "x.x.x.x.x.x.x.x.", "rim": ".o.....o.....o.."},
                   bass="x...............x.......x.......", kinds=("reese", "sub"), bass_gain=(0.8, 1.5)),
    "hardstyle": dict(tempo=(150, 155), swing=(0.5, 0.5), jitter=0.0005, chords="pad", kicks=("hard",),
                      parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x."},
                      bass="..x...x...x...x.", kinds=("reverse",), bass_gain=(0.6, 1.2)),
    "gabber": dict(tempo=(180, 200), swing=(0.5, 0.5), jitter=0.0005, chords="stab", kicks=("hard",),
                   parts={"kick": "x...x...x...x...", "open": "..x...x...x...x.", "clap": "....x.......x..."},
                   bass="", kinds=("saw",), bass_gain=(0.0, 0.0)),
    "drill": dict(tempo=(140, 150), swing=(0.5, 0.5), jitter=0.003, chords="pad", kicks=("kit", "synth"),
                  parts={"kick": "x.........x.......x..x..........", "snare": "........x...............x.......",
                         "hat": "x..x..x.x..x..x.x..x..x.xxx.x.x.", "rim": "...........x..........x........."},
                  bass="x.........x.......x..x..........", kinds=("808",), bass_gain=(1.0, 1.8)),
    "moombahton": dict(tempo=(106, 112), swing=(0.5, 0.5), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                       parts={"kick": "x...x...x...x...", "snare": "...x..x....x..x.", "hat": "x.x.x.x.x.x.x.x.",
                              "perc": "..x.......x....."},
                       bass="x..x..x.x..x..x.", kinds=("saw", "808"), bass_gain=(0.8, 1.4)),
    "electro": dict(tempo=(125, 135), swing=(0.5, 0.54), jitter=0.002, chords="stab", kicks=("kit", "synth"),
                    parts={"kick": "x......x..x.....x......x..x..x..", "snare": "....x.......x...",
                           "hat": "xxxxxxxxxxxxxxxx", "open": "..............x."},
                    bass="x......x..x.....", kinds=("808", "saw"), bass_gain=(0.7, 1.3)),
}

# Styles added after the first set. They come after it in the order that
# deals kits and rates (ORDER), so that every earlier song is rendered as
# before. `halftime` is what the drums play in an intro at half the tempo,
# `stabs` the steps of the chord stabs, `chord_kind` their timbre.
LATER_STYLES = {
    "drum-and-bass": dict(tempo=(170, 178), swing=(0.5, 0.53), jitter=0.002, chords="pad", kicks=("kit", "synth"),
                          parts={"kick": "x.........x.....x.....x...x.....",
                                 "snare": "....x.......x.......x..o....x..o",
                                 "hat": "x.x.x.x.x.x.x.x.", "shaker": "oooooooooooooooo", "open": "..............x."},
                          halftime={"kick": "x.........x.....", "snare": "........x.......",
                                    "hat": "x.x.x.x.x.x.x.x."},
                          bass="x.........x.....x.....x.........", kinds=("reese", "neuro"), bass_gain=(1.0, 2.0)),
    "dubstep": dict(tempo=(138, 142), swing=(0.5, 0.5), jitter=0.002, chords="pad", kicks=("kit", "synth"),
                    parts={"kick": "x.........x.....x.............x.", "snare": "........x.......",
                           "hat": "x.x.x.x.x.x.x.x.", "rim": "..........o....o"},
                    bass="x.......x.......x.....x.....x...", kinds=("wobble",), bass_gain=(1.2, 2.2)),
    "techno": dict(tempo=(125, 135), swing=(0.5, 0.52), jitter=0.001, chords=None, kicks=("synth", "kit", "hard"),
                   parts={"kick": "x...x...x...x...", "open": "..x...x...x...x.", "hat": "oooooooooooooooo",
                          "perc": "x..o..", "rim": "..o..o..o..o..o.o...",  # loops across the bar
                          "clap": "............x..."},
                   bass=".xx..xx..xx..xx.", kinds=("rumble",), bass_gain=(0.8, 1.6)),
    "uk-hardcore": dict(tempo=(165, 175), swing=(0.5, 0.5), jitter=0.001, chords="stab", kicks=("hard", "synth"),
                        parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                               "hat": "xoxoxoxoxoxoxoxo"},
                        stabs=(0, 3, 6, 8, 11, 14), chord_kind="piano",
                        bass="..x...x...x...x.", kinds=("hoover", "saw"), bass_gain=(0.8, 1.5)),
    "future-bass": dict(tempo=(140, 150), swing=(0.5, 0.56), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                        parts={"kick": "x.........x.........x.....x.....", "clap": "........x.......",
                               "hat": "x.x.x.x.xxx.x.x.x.x.x.x.x.xxxx.x", "open": "......x........."},
                        stabs=(0, 3, 6, 10, 12), chord_kind="supersaw",
                        bass="x.........x.........x.....x.....", kinds=("808",), bass_gain=(1.0, 1.8)),
}
ORDER = sorted(STYLES) + sorted(LATER_STYLES)
STYLES.update(LATER_STYLES)

# A third group, after both in ORDER: the styles DJs play most that the two
# groups above lack. `kick_kind` a synthesised kick's character ("soft", a
# rounded kick without click; "big", a long distorted boom), `gated` a snare
# through reverb cut short, `log` a pitched wooden drum, `bass_patterns` the
# patterns a song picks its bass from, `octave` a bass that leaps an octave on
# every other note, `pad_kind` the sustained chords' timbre, `voicing` the
# chords' notes above the root, `arp` a pluck on every sixteenth through the
# chord, `roll` a snare roll quickening over the last bars before the drop,
# `lofi` drums darkened and record crackle over the mix.
THIRD_STYLES = {
    "reggaeton": dict(tempo=(88, 100), swing=(0.5, 0.52), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                      parts={"kick": "x...x...x...x...", "snare": "...x..x....x..x.", "hat": "x.x.x.x.x.x.x.x.",
                             "rim": "......o.......o.", "shaker": "o.oo.oo.o.oo.oo."},
                      stabs=(0, 3, 6, 10, 12), bass="x..x..x.x..x..x.", kinds=("808", "sub"), bass_gain=(0.9, 1.6)),
    "dancehall": dict(tempo=(95, 105), swing=(0.5, 0.54), jitter=0.003, chords="stab", kicks=("kit", "synth"),
                      parts={"kick": "x..x..x.x..x..x.", "snare": "....x.......x...", "hat": "x.xxx.xxx.xxx.xx",
                             "rim": "..o...o...o...o.", "perc": "......x........x"},
                      stabs=(2, 6, 10, 14), bass="x..x..x.x..x..x.", kinds=("808", "sub"), bass_gain=(0.9, 1.6)),
    "afrobeats": dict(tempo=(100, 115), swing=(0.52, 0.62), jitter=0.005, chords="pad", kicks=("kit", "synth"),
                      parts={"kick": "x.....x...x.....x.....x.x.x.....", "clap": "....x.......x...",
                             "shaker": "oxoooxoooxoooxoo", "log": "x..o..x...x.o.o.", "rim": "...x..x....x..x.",
                             "perc": "..o......o....o."},
                      bass="x.....x...x..x..", kinds=("808", "sub", "logdrum"), bass_gain=(0.8, 1.5)),
    "baile-funk": dict(tempo=(125, 135), swing=(0.5, 0.53), jitter=0.003, chords=None, kicks=("kit", "synth"),
                       parts={"kick": "x..x..x...x..x..", "perc": "x..x..x...x..x..", "clap": "....o.......o...",
                              "hat": "x.x.x.x.x.x.x.x.", "log": "..o..o..o..o..o."},
                       bass="x..x..x...x..x..", kinds=("808",), bass_gain=(1.0, 1.8)),
    "jersey-club": dict(tempo=(135, 145), swing=(0.5, 0.52), jitter=0.002, chords="stab", kicks=("kit", "synth"),
                        parts={"kick": "x...x...x..x..x.", "clap": "....x.......x...", "hat": "x.x.x.x.x.x.x.x.",
                               "open": "..............x."},
                        stabs=(0, 3, 8, 11, 14), bass="x...x...x..x..x.", kinds=("808",), bass_gain=(0.8, 1.4)),
    "nu-disco": dict(tempo=(115, 125), swing=(0.5, 0.56), jitter=0.004, chords="pad", pad_kind="strings",
                     kicks=("kit", "synth"),
                     parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                            "hat": "oxoooxoooxoooxoo", "shaker": "oooooooooooooooo"},
                     bass="x.x.x.x.x.x.x.x.", octave=True, kinds=("pluck", "saw"), bass_gain=(0.8, 1.5)),
    "big-room": dict(tempo=(126, 130), swing=(0.5, 0.5), jitter=0.0005, chords="stab", kicks=("synth",), kick_kind="big",
                     parts={"kick": "x...x...x...x...", "clap": "....x.......x...", "open": "..x...x...x...x.",
                            },
                     stabs=(0, 3, 6, 10, 12), chord_kind="supersaw", roll=True,
                     bass="..x...x...x...x.", kinds=("sub", "saw"), bass_gain=(0.6, 1.2)),
    "melodic-techno": dict(tempo=(120, 126), swing=(0.5, 0.52), jitter=0.001, chords="pad", kicks=("synth", "kit"),
                           kick_kind="soft",
                           parts={"kick": "x...x...x...x...", "hat": "..x...x...x...x.", "shaker": "oooooooooooooooo",
                                  "rim": "......o.......o.o.", "clap": "............o..."},
                           arp=True, bass=".xxx.xxx.xxx.xxx", bass_patterns=(".xxx.xxx.xxx.xxx", "..x...x...x...x."),
                           kinds=("pluck", "sub"), bass_gain=(0.6, 1.2)),
    "synthwave": dict(tempo=(85, 118), swing=(0.5, 0.5), jitter=0.002, chords="pad", kicks=("kit", "synth"),
                      gated=True,
                      parts={"kick": "x.......x.......", "snare": "....x.......x...", "hat": "x.x.x.x.x.x.x.x."},
                      arp=True, bass="x.x.x.x.x.x.x.x.", bass_patterns=("x.x.x.x.x.x.x.x.", "xxxxxxxxxxxxxxxx"),
                      octave=True, kinds=("saw", "pluck"), bass_gain=(0.6, 1.2)),
    "lofi-hip-hop": dict(tempo=(70, 90), swing=(0.58, 0.66), jitter=0.008, chords="pad", pad_kind="epiano",
                         voicing=(0, 3, 7, 10, 14), kicks=("kit",), lofi=True,
                         parts={"kick": "x.......x.x.....x......x..x.....", "snare": "....x.......x...",
                                "hat": "x.xox.xox.xox.xo", "rim": "...........o...."},
                         bass="x.......x.x.....x......x..x.....", kinds=("sub",), bass_gain=(0.6, 1.1)),
}
ORDER += sorted(THIRD_STYLES)
STYLES.update(THIRD_STYLES)

PROGRESSIONS = [[0, 8, 3, 10], [0, 5, 8, 7], [0, 10, 8, 10], [0, 3, 5, 3], [0, 0, 8, 8]]


def shaped_kick(rate, kind, rng):
    """The third group's synthesised kicks: "soft", a rounded sine falling
    little, with no click (melodic techno); "big", a long boom falling from
    high, driven hard (big room)."""
    seconds = 0.5 if kind == "soft" else 0.65
    t = np.arange(int(seconds * rate)) / rate
    low = float(rng.uniform(45.0, 56.0))
    if kind == "soft":
        freq = low + float(rng.uniform(50.0, 90.0)) * np.exp(-t / float(rng.uniform(0.03, 0.05)))
        x = np.sin(2 * np.pi * np.cumsum(freq) / rate) * np.exp(-t / 0.22) * np.minimum(1.0, t / 0.003)
    else:
        freq = low + float(rng.uniform(150.0, 260.0)) * np.exp(-t / float(rng.uniform(0.03, 0.06)))
        x = np.sin(2 * np.pi * np.cumsum(freq) / rate) * np.exp(-t / 0.3)
        x += rng.normal(0.0, 1.0, len(t)) * np.exp(-t / 0.003) * 0.4
        x = np.tanh(float(rng.uniform(2.0, 4.0)) * x) * np.minimum(1.0, (seconds - t) / 0.05)
    return x / np.max(np.abs(x))


def gated_snare(snare, rate, rng):
    """A snare through a bright reverb whose tail a gate cuts after a fifth
    of a second or so (the eighties' gated snare)."""
    hold = float(rng.uniform(0.16, 0.3))
    n = int((hold + 0.012) * rate)
    t = np.arange(n) / rate
    x = np.zeros(n)
    x[:min(n, len(snare))] += snare[:n]
    tail = np.convolve(rng.normal(0.0, 1.0, n), np.ones(3) / 3, mode="same") * np.exp(-t / 0.4)
    tail *= np.minimum(1.0, t / 0.004) * float(rng.uniform(0.4, 0.8))
    x += tail
    x *= np.clip((hold + 0.012 - t) / 0.012, 0.0, 1.0)
    return x / np.max(np.abs(x))


def log_drum(rate, rng):
    """A pitched wooden drum: a knock dropping onto its note, short."""
    t = np.arange(int(0.25 * rate)) / rate
    f = float(rng.uniform(180.0, 420.0)) * (1.0 + 0.3 * np.exp(-t / 0.01))
    x = np.sin(2 * np.pi * np.cumsum(f) / rate) * np.exp(-t / 0.06)
    x += 0.4 * np.sin(2 * np.pi * np.cumsum(f * 2.4) / rate) * np.exp(-t / 0.015)
    x *= np.minimum(1.0, t / 0.0005)
    return x / np.max(np.abs(x))


def darker(x, rate, cutoff):
    """A gentle low pass (first order) over a whole track."""
    size = 1 << int(np.ceil(np.log2(len(x))))
    f = np.fft.rfftfreq(size, 1.0 / rate)
    return np.fft.irfft(np.fft.rfft(x, size) / np.sqrt(1.0 + (f / cutoff) ** 2), size)[:len(x)]


def synth_kick(rate, kind, rng):
    """A kick made as dance producers make one: a sine falling from about
    150 Hz to its fundamental with a click; "hard" drives it into
    distortion with a long tail (hardstyle, gabber)."""
    seconds = 0.45 if kind == "synth" else 0.6
    t = np.arange(int(seconds * rate)) / rate
    low = float(rng.uniform(45.0, 58.0))
    freq = low + float(rng.uniform(90.0, 160.0)) * np.exp(-t / float(rng.uniform(0.02, 0.045)))
    phase = 2 * np.pi * np.cumsum(freq) / rate
    x = np.sin(phase) * np.exp(-t / (0.18 if kind == "synth" else 0.35))
    click = rng.normal(0.0, 1.0, len(t)) * np.exp(-t / 0.002) * 0.3
    x = x + click
    if kind == "hard":
        x = np.tanh(float(rng.uniform(4.0, 9.0)) * x)
        x *= np.minimum(1.0, (seconds - t) / 0.05)
    return x / np.max(np.abs(x))


def saw(freq, t, top=16, rolloff=1.0):
    top = max(1, min(top, int(0.45 * 44100 / max(freq, 1.0))))
    return sum(np.sin(2 * np.pi * freq * k * t) / k ** rolloff for k in range(1, top + 1))


def filtered_saw(freq, t, cutoff, top=24):
    """A saw through a low pass whose cutoff (Hz, one value a sample) moves:
    each harmonic weighed by a second-order roll-off above it."""
    top = max(1, min(top, int(0.45 * 44100 / max(freq, 1.0))))
    return sum(np.sin(2 * np.pi * freq * k * t) / k / np.sqrt(1.0 + (freq * k / cutoff) ** 4) for k in range(1, top + 1))


def bass_note(kind, freq, seconds, rate, rng, beat=0.5):
    n = max(1, int(seconds * rate))
    t = np.arange(n) / rate
    release = np.minimum(1.0, np.maximum(0.0, (seconds - t) / 0.01))
    if kind == "pluck":  # a saw through a closing low pass: the top decays first
        x = sum(np.sin(2 * np.pi * freq * k * t) / k * np.exp(-t * (6.0 + 2.5 * k)) for k in range(1, 24))
        x *= np.minimum(1.0, t / 0.001)
    elif kind == "saw":
        x = saw(freq, t, 12) * np.minimum(1.0, t / 0.002) * np.exp(-t * 5.0)
    elif kind == "subclick":  # a sub sine whose start clicks across the spectrum
        x = np.sin(2 * np.pi * freq * t) * np.minimum(1.0, t / 0.002) * np.exp(-t * 2.0)
        x += rng.normal(0.0, 1.0, n) * np.exp(-t / 0.0015) * 0.6
    elif kind == "sub":
        x = np.sin(2 * np.pi * freq * t) * np.minimum(1.0, t / 0.004)
    elif kind == "reese":  # two detuned saws, the low pass open halfway
        x = 0.5 * (saw(freq * 0.996, t, 10, 1.5) + saw(freq * 1.004, t, 10, 1.5)) * np.minimum(1.0, t / 0.008)
    elif kind == "rumble":  # a reverberant low thud after each kick
        noise = np.cumsum(rng.normal(0.0, 1.0, n))
        noise -= np.linspace(noise[0], noise[-1], n)
        noise /= max(1e-9, np.max(np.abs(noise)))
        x = (np.sin(2 * np.pi * freq * t) + 0.6 * noise) * np.minimum(1.0, t / 0.003) * np.exp(-t * 9.0)
    elif kind == "logdrum":  # a pitched drum falling onto its note, with a knock
        f = freq * (1.0 + 0.6 * np.exp(-t / 0.02))
        x = np.sin(2 * np.pi * np.cumsum(f) / rate) * np.exp(-t * 5.0)
        x += 0.5 * np.sin(2 * np.pi * freq * 2.76 * t) * np.exp(-t * 30.0)
        x *= np.minimum(1.0, t / 0.0008)
    elif kind == "reverse":  # swells over the off-beat, cut at the next kick
        x = np.tanh(3.0 * saw(freq, t, 10)) * (t / max(t[-1], 1e-9)) ** 2
        release = np.minimum(1.0, np.maximum(0.0, (seconds - t) / 0.003))
    elif kind == "808":  # a long sub falling a little in pitch, driven
        f = freq * (1.0 + 0.15 * np.exp(-t / 0.05))
        x = np.tanh(1.8 * np.sin(2 * np.pi * np.cumsum(f) / rate)) * np.exp(-t * 1.2) * np.minimum(1.0, t / 0.002)
    elif kind == "wobble":  # a saw whose low pass an LFO opens and closes in time (dubstep)
        period = beat * float(rng.choice([0.5, 1.0 / 3.0, 0.25, 1.0]))
        lfo = 0.5 - 0.5 * np.cos(2 * np.pi * t / period)
        x = filtered_saw(freq, t, 80.0 * 25.0 ** lfo) + 0.6 * np.sin(2 * np.pi * freq * t)
        x *= np.minimum(1.0, t / 0.004)
    elif kind == "neuro":  # detuned saws, the filter snarling on every sixteenth of a beat (neurofunk)
        period = beat * float(rng.choice([0.25, 0.5]))
        lfo = np.abs(np.sin(np.pi * t / period + float(rng.uniform(0, np.pi)))) ** 2
        cutoff = 120.0 * 15.0 ** lfo
        x = 0.5 * (filtered_saw(freq * 0.995, t, cutoff) + filtered_saw(freq * 1.005, t, cutoff))
        x = np.tanh(2.5 * x) * np.minimum(1.0, t / 0.006)
    elif kind == "hoover":  # detuned saws bending up onto the note (rave hoover)
        f = freq * 2.0 * 2 ** (-float(rng.uniform(3.0, 7.0)) / 12.0 * np.exp(-t / 0.05))
        x = sum(sum(np.sin(k * 2 * np.pi * np.cumsum(f * d) / rate) / k for k in range(1, 9)) for d in (0.99, 1.0, 1.012))
        x = x / 3.0 * np.minimum(1.0, t / 0.005)
    else:
        raise ValueError(kind)
    return x * release


def chord_note(freq, seconds, rate, kind):
    t = np.arange(max(1, int(seconds * rate))) / rate
    release = np.minimum(1.0, np.maximum(0.0, (seconds - t) / 0.02))
    if kind == "piano":  # struck strings, the upper partials dying first, a hammer's thud
        x = sum(np.sin(2 * np.pi * freq * k * np.sqrt(1 + 0.0004 * k * k) * t) / k * np.exp(-t * (1.5 + 1.2 * k))
                for k in range(1, 10))
        return (x + 0.3 * np.sin(2 * np.pi * 2 * freq * t) * np.exp(-t * 60.0)) * np.minimum(1.0, t / 0.002) * release
    if kind == "strings":  # bowed: detuned saws with vibrato, a slow swell
        vibrato = 1.0 + 0.004 * np.sin(2 * np.pi * 5.5 * t)
        x = sum(sum(np.sin(k * 2 * np.pi * np.cumsum(freq * d * vibrato) / rate) / k for k in range(1, 9))
                for d in (0.996, 1.0, 1.004)) / 3.0
        return x * np.minimum(1.0, t / 0.15) * np.minimum(1.0, np.maximum(0.0, (seconds - t) / 0.3))
    if kind == "epiano":  # an electric piano's tine: a bell over a soft fundamental, dying away
        x = np.sin(2 * np.pi * freq * t) + 0.25 * np.sin(2 * np.pi * 2 * freq * t) * np.exp(-t * 3.0)
        x += 0.15 * np.sin(2 * np.pi * 7.1 * freq * t) * np.exp(-t * 12.0)
        return x * np.exp(-t * 1.2) * np.minimum(1.0, t / 0.003) * release
    if kind == "supersaw":  # seven detuned saws held, a soft attack
        x = sum(saw(freq * d, t, 8) for d in (0.985, 0.99, 0.995, 1.0, 1.005, 1.01, 1.015)) / 4.0
        return x * np.minimum(1.0, t / 0.01) * release
    x = 0.5 * sum(np.sin(2 * np.pi * freq * d * k * t) / k for k in range(1, 6) for d in (0.995, 1.005))
    attack, release = (0.3, 0.3) if kind == "pad" else (0.003, 0.06)
    env = np.minimum(1.0, t / attack) * np.minimum(1.0, np.maximum(0.0, (seconds - t) / release))
    if kind == "stab":
        env *= np.exp(-t * 9.0)
    return x * env


def add(mix, sound, at, gain):
    s = int(round(at))
    if s >= len(mix) or s + len(sound) <= 0:
        return
    lo = max(0, -s)
    n = min(len(sound), len(mix) - s)
    mix[s + lo:s + n] += gain * sound[lo:n]


def reverb(x, rate, decay, rng):
    n = int(decay * 4 * rate)
    t = np.arange(n) / rate
    ir = rng.normal(0.0, 1.0, n) * np.exp(-t / decay)
    ir = np.convolve(ir, np.ones(4) / 4, mode="same")  # a little darker
    ir /= np.sqrt(np.sum(ir ** 2))
    size = 1 << int(np.ceil(np.log2(len(x) + n)))
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(ir, size), size)[:len(x)]


def song_sounds(groove, bpm, rate, kit, rng):
    """The song's one-shots (the kit's, a synthesised kick, a gated snare, a
    log drum as the style asks), its bass sound and its swing."""
    parts = {p: styles.one_shot(path, rate) for p, path in kit.items()}
    kick_kind = groove["kicks"][int(rng.integers(0, len(groove["kicks"])))]
    if kick_kind == "synth" and "kick_kind" in groove:
        parts["kick"] = shaped_kick(rate, groove["kick_kind"], rng)
    elif kick_kind != "kit":
        parts["kick"] = synth_kick(rate, kick_kind, rng)
    if groove.get("gated"):
        parts["snare"] = gated_snare(parts["snare"], rate, rng)
    if "log" in groove["parts"]:
        parts["log"] = log_drum(rate, rng)
    # A kick's tail ends before the next kick, as producers cut it: two
    # tails ringing at once would beat against each other.
    beat_samples = int(0.95 * 60.0 / bpm * rate)
    if len(parts["kick"]) > beat_samples:
        parts["kick"] = parts["kick"][:beat_samples] * np.minimum(1.0, (beat_samples - np.arange(beat_samples)) / (0.01 * rate))
    bass_kind = groove["kinds"][int(rng.integers(0, len(groove["kinds"])))]
    swing = float(rng.uniform(*groove["swing"]))
    return parts, kick_kind, bass_kind, swing


def peak(x):
    return max(1e-9, np.max(np.abs(x)))


def sidechain(kick_times, n, rate, depth, release):
    """The gain a sidechain compressor keyed by the kick gives the other
    parts: down by `depth` at each kick, back up over `release` seconds."""
    pump = np.ones(n)
    if depth > 0:
        length = int(4 * release * rate)
        shape = 1.0 - depth * np.exp(-np.arange(length) / (release * rate))
        for k in kick_times:
            s = int(k * rate)
            if 0 <= s < n:
                e = min(n, s + length)
                pump[s:e] = np.minimum(pump[s:e], shape[:e - s])
    return pump


def mastered(kick, drums, bass, pad, fx, arp, kick_times, groove, rate, rng, seconds):
    """The parts mixed as a producer would: the kick pumping the bass and
    pads, reverb, a lo-fi record's dust where the style asks, a soft limiter.
    Returns the mix and the bass's gain."""
    n = len(kick)
    # The kick pumps the bass and pads (sidechain compression).
    depth = float(rng.uniform(0.3, 0.85)) if rng.random() < 0.8 else 0.0
    pump = sidechain(kick_times, n, rate, depth, float(rng.uniform(0.08, 0.2)) if depth > 0 else 0.0)

    kick /= peak(kick)
    bass_gain = float(rng.uniform(*groove["bass_gain"]))
    mix = kick * 0.9 + drums * 0.9 / max(1.0, peak(drums))
    mix += bass / peak(bass) * 0.9 * bass_gain * pump
    mix += pad / peak(pad) * float(rng.uniform(0.15, 0.4)) * pump
    mix += fx / peak(fx) * 0.3
    if arp is not None:
        mix += arp / peak(arp) * float(rng.uniform(0.15, 0.35)) * pump
    if rng.random() < 0.8:
        wet = reverb(drums + 0.5 * pad, rate, float(rng.uniform(0.2, 0.9)), rng)
        mix += wet / peak(wet) * float(rng.uniform(0.1, 0.3))
    if groove.get("lofi"):  # dull drums, dust and scratches on the record
        mix = darker(mix, rate, float(rng.uniform(2500.0, 5000.0)))
        # A quiet hiss, and clicks some 20-30 dB under the music's peaks.
        hiss = np.diff(rng.normal(0.0, 1.0, n + 1)) * 0.003
        for at in rng.integers(0, n, int(seconds * float(rng.uniform(4.0, 15.0)))):
            add(hiss, rng.normal(0.0, 1.0, 40) * np.exp(-np.arange(40) / 8.0), at, float(rng.uniform(0.01, 0.05)))
        mix += hiss * peak(mix) * float(rng.uniform(0.5, 1.0))
    # Mastered loud: a soft limiter flattens the peaks the kick made.
    drive = float(rng.uniform(1.0, 4.0))
    mix = np.tanh(drive * mix / peak(mix)) / np.tanh(drive)
    return mix, bass_gain


def song_tracks(groove, rate, rng, seconds):
    """The song's key, chord progression and bass line, and its empty tracks:
    kick, drums, bass, pads, effects and (where the style has one) an arp."""
    key = 33 + int(rng.integers(0, 12))
    progression = PROGRESSIONS[int(rng.integers(0, len(PROGRESSIONS)))]
    n = int(seconds * rate)
    arp = np.zeros(n) if groove.get("arp") else None
    bass_line = groove["bass"]
    if "bass_patterns" in groove:
        bass_line = groove["bass_patterns"][int(rng.integers(0, len(groove["bass_patterns"])))]
    return key, progression, bass_line, (np.zeros(n), np.zeros(n), np.zeros(n), np.zeros(n), np.zeros(n), arp)


def placer(groove, rate, rng, lead, step, bar_seconds, swing):
    """Where sixteenth `s` of bar `bar` sounds, in samples: swung, and played
    a little early or late unless `jitter` is off."""
    def when(bar, s, jitter=True):
        t = lead + bar * bar_seconds + s * step
        if s % 2 == 1:
            t += (2.0 * swing - 1.0) * step
        if jitter:
            t += float(rng.normal(0.0, groove["jitter"]))
        return t * rate
    return when


def render(style, groove, bpm, rate, kit, rng, seconds):
    parts, kick_kind, bass_kind, swing = song_sounds(groove, bpm, rate, kit, rng)
    step = 60.0 / bpm / 4.0
    bar_seconds = 16 * step

    # Where the song starts: from silence on its first beat (perhaps with an
    # intro without kick), cut from within the track, or faded in.
    start = ("silence", "cut", "fade")[int(rng.choice(3, p=[0.5, 0.3, 0.2]))]
    intro_bars = int(rng.choice([0, 4, 8])) if start != "cut" else 0
    intro = ("hats", "pad", "hats+pad", "bass+hats")[int(rng.integers(0, 4))]
    lead = float(rng.uniform(0.02, 0.6)) if start != "cut" else -float(rng.uniform(2.0, 20.0))
    total_bars = int((seconds - lead) / bar_seconds) + 1
    main_bars = int(rng.integers(8, 13))
    break_from = intro_bars + main_bars if rng.random() < 0.75 or groove.get("roll") else total_bars + 1
    break_bars = int(rng.choice([4, 8]))
    bass_in_break = rng.random() < 0.3

    key, progression, bass_line, (kick, drums, bass, pad, fx, arp) = song_tracks(groove, rate, rng, seconds)
    when = placer(groove, rate, rng, lead, step, bar_seconds, swing)

    beats = []
    kick_times = []
    for bar in range(total_bars):
        for b in range(4):
            t = lead + bar * bar_seconds + b * 4 * step
            if 0.0 <= t < seconds - 0.05:
                beats.append((t, b + 1))
        in_intro = bar < intro_bars
        in_break = break_from <= bar < break_from + break_bars
        halftime = in_intro and "halftime" in groove
        for part, pattern in (groove["halftime"] if halftime else groove["parts"]).items():
            if part == "kick" and (in_intro or in_break) and not halftime:
                continue
            if in_intro and "hats" not in intro and not halftime:
                continue
            if in_intro and part not in ("hat", "open", "shaker") and not halftime:
                continue
            if in_break and part not in ("hat", "shaker") and rng.random() < 0.9:
                continue
            for s in range(16):
                c = pattern[(bar * 16 + s) % len(pattern)]
                if c == ".":
                    continue
                gain = (1.0 if c == "x" else 0.5) * float(rng.uniform(0.8, 1.0))
                gain *= {"kick": groove.get("kick_gain", 1.0), "snare": 0.6, "clap": 0.55, "hat": 0.25, "open": 0.3,
                         "rim": 0.3, "perc": 0.4, "shaker": 0.2, "log": 0.45}[part]
                at = when(bar, s)
                if part == "kick":
                    add(kick, parts["kick"], at, gain)
                    kick_times.append(at / rate)
                else:
                    add(drums, parts[part], at, gain)
        # A snare roll quickening from quarters to sixteenths over the last
        # four bars of the build, louder as it goes (big room).
        if groove.get("roll") and in_break and bar >= break_from + break_bars - 4:
            j = bar - (break_from + break_bars - 4)
            for s in range(0, 16, (4, 2, 1, 1)[j]):
                add(drums, parts["snare"], when(bar, s), 0.6 * (0.3 + 0.7 * (j * 16 + s) / 64.0))
        root = key + progression[(bar // 2) % len(progression)]
        freq = 440.0 * 2 ** ((root - 69) / 12.0)
        if groove["bass"] and (not in_intro or intro == "bass+hats") and (not in_break or bass_in_break):
            pattern = bass_line
            for s in range(16):
                if pattern[(bar * 16 + s) % len(pattern)] != "x":
                    continue
                length = 1
                while s + length < 16 and pattern[(bar * 16 + s + length) % len(pattern)] != "x" and length < 8:
                    length += 1
                note_seconds = length * step * (1.0 if bass_kind == "reverse" else 0.9)
                leap = 2.0 if groove.get("octave") and s % 4 == 2 else 1.0
                add(bass, bass_note(bass_kind, freq * leap, note_seconds, rate, rng, 4 * step),
                    when(bar, s, bass_kind != "reverse"), 1.0)
        chord = [freq * 4 * 2 ** (i / 12.0) for i in groove.get("voicing", (0, 3, 7, 10))]
        if arp is not None:  # a pluck on every sixteenth, up the chord and down
            order = list(range(len(chord))) + list(range(len(chord) - 2, 0, -1))
            for s in range(16):
                f = chord[order[(bar * 16 + s) % len(order)]]
                add(arp, bass_note("pluck", f, 0.9 * step, rate, rng), when(bar, s), 1.0)
        if groove["chords"] == "pad" or (in_intro and "pad" in intro) or in_break:
            for f in chord:
                add(pad, chord_note(f, bar_seconds, rate, groove.get("pad_kind", "pad")), when(bar, 0, False), 1.0)
        elif groove["chords"] == "stab" and not in_intro:
            for s in groove.get("stabs") or ((2, 6, 10, 14) if style not in ("moombahton",) else (0, 3, 6, 10, 12)):
                for f in chord:
                    kind = groove.get("chord_kind", "stab")
                    add(pad, chord_note(f if kind == "stab" else f / 2, (1.5 if kind == "stab" else 2.5) * step, rate, kind),
                        when(bar, s), 1.0)
        # A riser over the breakdown's last four bars into the drop.
        if bar == break_from + break_bars - 4:
            length = int(4 * bar_seconds * rate)
            t = np.arange(length) / rate
            rise = (t / t[-1]) ** 2
            sweep = np.sin(2 * np.pi * np.cumsum(200.0 + 1800.0 * rise) / rate)
            noise = np.diff(rng.normal(0.0, 1.0, length + 1))
            add(fx, rise * (0.5 * sweep + 0.4 * noise), when(bar, 0, False), 1.0)

    mix, bass_gain = mastered(kick, drums, bass, pad, fx, arp, kick_times, groove, rate, rng, seconds)
    if start == "fade":
        fade = int(float(rng.uniform(2.0, 6.0)) * rate)
        mix[:fade] *= np.linspace(0.0, 1.0, fade) ** 2
    mix *= 0.89 / peak(mix)
    facts = "%s kick, %s bass x%.1f, %s start, %d intro bars (%s), swing %.2f" % (
        kick_kind, bass_kind, bass_gain, start, intro_bars, intro, swing)
    return mix, beats, facts


def song(job):
    out, part, seed, si, style, i, kits = job
    groove = STYLES[style]
    digest = hashlib.sha1(("%s-%d-%d" % (style, i, seed)).encode()).digest()
    rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
    lo, hi = groove["tempo"]
    bpm = lo + (hi - lo) * (i + 0.5) / SONGS_PER_STYLE if hi > lo else lo
    bpm = round(bpm + float(rng.uniform(-0.4, 0.4)) * (hi > lo), 2)
    rate = RATES[(i + si) % len(RATES)]
    kit_name, kit = kits[(si * 3 + i) % len(kits)]
    seconds = float(rng.uniform(50.0, 75.0))
    mix, beats, facts = render(style, groove, bpm, rate, kit, rng, seconds)
    slug = re.sub(r"[^a-z0-9]+", "-", kit_name.lower()).strip("-")
    base = "%s-%d-%g-%s-%dk" % (style, i, bpm, slug, rate // 1000)
    folder = os.path.join(out, part)
    styles.write_wav(os.path.join(folder, base + ".wav"), mix, rate)
    with open(os.path.join(folder, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    first_downbeat = next(t for t, b in beats if b == 1)
    return part, (base + ".wav", "%s %s" % (style, kit_name), "%g" % bpm, "%.5f" % first_downbeat, 4,
                  "%.3f" % seconds, base + ".beats"), "%s\t%s" % (base, facts)


# Whole tracks (--whole): the styles a club DJ's library holds most, and
# progressive house, trance's groove at 122-128.
WHOLE_EXTRA = {"progressive": dict(STYLES["trance"], tempo=(122, 128), kinds=("pluck", "saw"))}
WHOLE_STYLES = ["deep-house", "tech-house", "techno", "trance", "progressive", "drum-and-bass", "dubstep", "lofi-hip-hop",
        "nu-disco", "reggaeton"]
WHOLE_HATS = ("hat", "open", "shaker")


def whole_plan(rng, bpm, target):
    """A list of per-bar flags: kick, hats, drums, bass, chords, pad, ambient;
    and the bars where a riser starts."""
    bar_seconds = 240.0 / bpm
    unit = 1 if bpm >= 110 else 2  # slow styles: half as many bars a section
    sections = []
    kind = ("kick", "hats+bass", "kick+hats", "ambient")[int(rng.integers(0, 4))]
    if kind == "kick":
        k = int(rng.choice([16, 32, 64])) // unit
        with_hats = rng.random() < 0.5
        sections.append(("intro-kick", k // 2, dict(kick=1)))
        sections.append(("intro-kick", k - k // 2, dict(kick=1, hats=with_hats)))
    elif kind == "hats+bass":
        sections.append(("intro-hb", int(rng.choice([16, 32])) // unit, dict(hats=1, bass=1)))
    elif kind == "kick+hats":
        sections.append(("intro-kh", int(rng.choice([16, 32])) // unit, dict(kick=1, hats=1)))
    else:
        secs = float(rng.uniform(30.0, 90.0))
        sections.append(("intro-amb", max(4, int(round(secs / bar_seconds / 4.0)) * 4), dict(pad=1, ambient=1)))
        if rng.random() < 0.6:
            sections.append(("intro-kh", 16 // unit, dict(kick=1, hats=1)))
    full = dict(kick=1, hats=1, drums=1, bass=1, chords=1)
    outro_bars = int(rng.choice([16, 32])) // unit
    used = sum(b for _, b, _ in sections) + outro_bars
    target_bars = int(target / bar_seconds)
    first = True
    while True:
        main = int(rng.choice([32, 48, 64])) // unit
        if not first and used + main > target_bars:
            main = max(16 // unit, target_bars - used)
        sections.append(("main", main, full))
        used += main
        first = False
        if used >= target_bars - 16 // unit:
            break
        brk = int(rng.choice([16, 32])) // unit
        sections.append(("break", brk, dict(pad=1, hats=rng.random() < 0.4, bass=rng.random() < 0.3, riser=1)))
        used += brk
    kick_alone = int(rng.choice([0, 8, 16])) // unit
    sections.append(("outro", outro_bars - kick_alone, dict(kick=1, hats=1, drums=rng.random() < 0.5)))
    if kick_alone:
        sections.append(("outro-kick", kick_alone, dict(kick=1)))
    bars, risers, names = [], set(), []
    for name, n, flags in sections:
        if flags.get("riser") and n >= 8:
            risers.add(len(bars) + n - (4 if n < 32 else 8))
        for _ in range(n):
            bars.append(flags)
            names.append(name)
    return bars, risers, kind, sections


def render_whole(style, groove, bpm, rate, kit, rng, target):
    parts, kick_kind, bass_kind, swing = song_sounds(groove, bpm, rate, kit, rng)
    step = 60.0 / bpm / 4.0
    bar_seconds = 16 * step
    bars, risers, intro_kind, sections = whole_plan(rng, bpm, target)
    lead = float(rng.uniform(0.0, 0.5))
    seconds = lead + len(bars) * bar_seconds + float(rng.uniform(0.5, 3.0))
    key, progression, bass_line, (kick, drums, bass, pad, fx, arp) = song_tracks(groove, rate, rng, seconds)
    n = len(kick)
    when = placer(groove, rate, rng, lead, step, bar_seconds, swing)

    beats = []
    kick_times = []
    # Cache bass notes and chords by pitch: a whole track repeats them.
    cache = {}

    def cached(key_, make):
        if key_ not in cache:
            cache[key_] = make()
        return cache[key_]

    for bar, flags in enumerate(bars):
        for b in range(4):
            t = lead + bar * bar_seconds + b * 4 * step
            if 0.0 <= t < seconds - 0.05:
                beats.append((t, b + 1))
        for part, pattern in groove["parts"].items():
            if part == "kick" and not flags.get("kick"):
                continue
            if part in WHOLE_HATS and not flags.get("hats"):
                continue
            if part not in WHOLE_HATS and part != "kick" and not flags.get("drums"):
                continue
            for s in range(16):
                c = pattern[(bar * 16 + s) % len(pattern)]
                if c == ".":
                    continue
                gain = (1.0 if c == "x" else 0.5) * float(rng.uniform(0.8, 1.0))
                gain *= {"kick": groove.get("kick_gain", 1.0), "snare": 0.6, "clap": 0.55, "hat": 0.25, "open": 0.3,
                         "rim": 0.3, "perc": 0.4, "shaker": 0.2, "log": 0.45}[part]
                at = when(bar, s)
                if part == "kick":
                    add(kick, parts["kick"], at, gain)
                    kick_times.append(at / rate)
                else:
                    add(drums, parts[part], at, gain)
        root = key + progression[(bar // 2) % len(progression)]
        freq = 440.0 * 2 ** ((root - 69) / 12.0)
        if groove["bass"] and flags.get("bass"):
            for s in range(16):
                if bass_line[(bar * 16 + s) % len(bass_line)] != "x":
                    continue
                length = 1
                while s + length < 16 and bass_line[(bar * 16 + s + length) % len(bass_line)] != "x" and length < 8:
                    length += 1
                note_seconds = length * step * (1.0 if bass_kind == "reverse" else 0.9)
                leap = 2.0 if groove.get("octave") and s % 4 == 2 else 1.0
                if bass_kind in ("wobble", "neuro", "rumble"):
                    note = bass_note(bass_kind, freq * leap, note_seconds, rate, rng, 4 * step)
                else:
                    note = cached(("b", root, leap, length),
                                  lambda: bass_note(bass_kind, freq * leap, note_seconds, rate, rng, 4 * step))
                add(bass, note, when(bar, s, bass_kind != "reverse"), 1.0)
        chord = [freq * 4 * 2 ** (i / 12.0) for i in groove.get("voicing", (0, 3, 7, 10))]
        if arp is not None and flags.get("chords"):
            order = list(range(len(chord))) + list(range(len(chord) - 2, 0, -1))
            for s in range(16):
                idx = order[(bar * 16 + s) % len(order)]
                note = cached(("a", root, idx), lambda: bass_note("pluck", chord[idx], 0.9 * step, rate, rng))
                add(arp, note, when(bar, s), 1.0)
        if (groove["chords"] == "pad" and flags.get("chords")) or flags.get("pad"):
            kind = groove.get("pad_kind", "pad")
            for j, f in enumerate(chord):
                add(pad, cached(("p", root, j, kind), lambda: chord_note(f, bar_seconds, rate, kind)),
                          when(bar, 0, False), 1.0)
        elif groove["chords"] == "stab" and flags.get("chords"):
            kind = groove.get("chord_kind", "stab")
            for s in groove.get("stabs") or (2, 6, 10, 14):
                for j, f in enumerate(chord):
                    note = cached(("s", root, j, kind), lambda: chord_note(
                        f if kind == "stab" else f / 2, (1.5 if kind == "stab" else 2.5) * step, rate, kind))
                    add(pad, note, when(bar, s), 1.0)
        if bar in risers:
            length = int((4 if bar + 4 < len(bars) and bars[bar + 4] is bars[bar] else 4) * bar_seconds * rate)
            t = np.arange(length) / rate
            rise = (t / t[-1]) ** 2
            sweep = np.sin(2 * np.pi * np.cumsum(200.0 + 1800.0 * rise) / rate)
            noise = np.diff(rng.normal(0.0, 1.0, length + 1))
            add(fx, rise * (0.5 * sweep + 0.4 * noise), when(bar, 0, False), 1.0)
    # A beatless intro's bed: slowly swelling filtered noise over the pads.
    amb = [i for i, f in enumerate(bars) if f.get("ambient")]
    if amb:
        a0 = int((lead + amb[0] * bar_seconds) * rate)
        a1 = min(n, int((lead + (amb[-1] + 1) * bar_seconds) * rate))
        noise = np.convolve(rng.normal(0.0, 1.0, a1 - a0), np.ones(16) / 16, mode="same")
        t = np.arange(a1 - a0) / rate
        swell = 0.6 + 0.4 * np.sin(2 * np.pi * t / float(rng.uniform(6.0, 14.0)))
        fx[a0:a1] += noise / max(1e-9, np.max(np.abs(noise))) * swell * 0.5

    mix, bass_gain = mastered(kick, drums, bass, pad, fx, arp, kick_times, groove, rate, rng, seconds)
    mix *= 0.89 / peak(mix)
    facts = "%s kick, %s bass x%.1f, intro %s, sections %s" % (
        kick_kind, bass_kind, bass_gain, intro_kind, " ".join("%s:%d" % (a, b) for a, b, _ in sections))
    return mix, beats, facts, seconds


def whole_song(job):
    out, seed, k, style, kits = job
    groove = dict(STYLES, **WHOLE_EXTRA)[style]
    digest = hashlib.sha1(("whole-%s-%d-%d" % (style, k, seed)).encode()).digest()
    rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
    lo, hi = groove["tempo"]
    bpm = round(float(rng.uniform(lo, hi)), 2)
    rate = RATES[k % 2]
    kit_name, kit = kits[int(rng.integers(0, len(kits)))]
    target = float(rng.uniform(240.0, 470.0))
    mix, beats, facts, seconds = render_whole(style, groove, bpm, rate, kit, rng, target)
    slug = re.sub(r"[^a-z0-9]+", "-", kit_name.lower()).strip("-")
    base = "%02d-%s-%g-%s-%dk" % (k, style, bpm, slug, rate // 1000)
    styles.write_wav(os.path.join(out, base + ".wav"), mix, rate, channels=1)
    with open(os.path.join(out, base + ".beats"), "w") as f:
        for t, b in beats:
            f.write("%.5f\t%d\n" % (t, b))
    first_downbeat = next(t for t, b in beats if b == 1)
    return k, (base + ".wav", "%s %s" % (style, kit_name), "%g" % bpm, "%.5f" % first_downbeat, 4,
               "%.3f" % seconds, base + ".beats"), "%s\t%s" % (base, facts)


def usable_kits():
    """Every drum kit with the parts a song needs, by name, in name order."""
    kits = []
    for name in sorted(os.listdir(styles.KITS)):
        if os.path.exists(os.path.join(styles.KITS, name, "drumkit.xml")):
            parts = styles.kit_parts(os.path.join(styles.KITS, name))
            if parts:
                parts.setdefault("perc", parts["rim"])
                parts.setdefault("shaker", parts["hat"])
                kits.append((name, parts))
    return kits


def main_whole(out, whole, menu):
    name, seed, count = whole[0], int(whole[1]), int(whole[2])
    unknown = [x for x in menu if x not in STYLES and x not in WHOLE_EXTRA]
    if unknown:
        sys.exit("unknown styles: %s" % ", ".join(unknown))
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    kits = usable_kits()
    jobs = [(folder, seed, k, menu[k % len(menu)], kits) for k in range(count)]
    rows, facts = [], []
    with multiprocessing.Pool(int(os.environ.get("BRIMZA_JOBS", "2"))) as pool:
        for k, row, fact in pool.imap(whole_song, jobs, chunksize=1):
            rows.append((k, row))
            facts.append((k, fact))
    rows.sort()
    facts.sort()
    with open(os.path.join(folder, "truth.tsv"), "w") as f:
        f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
        for _, row in rows:
            f.write("\t".join(str(x) for x in row) + "\n")
    with open(os.path.join(folder, "productions.tsv"), "w") as f:
        f.write("\n".join(x for _, x in facts) + "\n")
    print("%s: %d whole tracks" % (name, len(rows)))


def main():
    parser = argparse.ArgumentParser(description="Renders the produced dance tracks (see the docstring).")
    parser.add_argument("out", nargs="?", default="/work/corpora/tempo")
    parser.add_argument("--styles", help="comma-separated styles to render (default all)")
    parser.add_argument("--part", nargs=3, action="append", metavar=("NAME", "SEED", "KITS"),
                        help="render into OUT/NAME at SEED with the tune or report half of the kits "
                             "(repeatable; default dance-tune 301 tune and dance-report 302 report)")
    parser.add_argument("--whole", nargs=3, metavar=("NAME", "SEED", "COUNT"),
                        help="render COUNT whole tracks (240-490 s, DJ intros, breakdowns, outros) into OUT/NAME at SEED")
    args = parser.parse_args()
    out = args.out
    chosen = ORDER
    if args.whole:
        return main_whole(out, args.whole, [x for x in (args.styles or "").split(",") if x] or WHOLE_STYLES)
    if args.styles:
        chosen = [x for x in args.styles.split(",") if x]
        unknown = [x for x in chosen if x not in STYLES]
        if unknown:
            sys.exit("unknown styles: %s (known: %s)" % (", ".join(unknown), ", ".join(ORDER)))
    halves = {"tune": 0, "report": 1}
    if args.part:
        if any(k not in halves for _, _, k in args.part):
            sys.exit("KITS is tune or report")
        seeds = {name: int(seed) for name, seed, _ in args.part}
        half_of = {name: halves[k] for name, _, k in args.part}
    else:
        seeds = SEEDS
        half_of = {"dance-tune": 0, "dance-report": 1}
    kits = usable_kits()
    if len(kits) < 2:
        sys.exit("fewer than two usable drum kits under %s (install hydrogen-data and hydrogen-drumkits)" % styles.KITS)
    kits_of = {part: kits[half_of[part]::2] for part in seeds}
    jobs = []
    for part, seed in seeds.items():
        os.makedirs(os.path.join(out, part), exist_ok=True)
        # A style keeps its place in ORDER, which deals its kits and rates,
        # whichever styles are rendered.
        jobs += [(out, part, seed, si, style, i, kits_of[part]) for si, style in enumerate(ORDER)
                 if style in chosen for i in range(SONGS_PER_STYLE)]
    rows = {part: [] for part in seeds}
    facts = {part: [] for part in seeds}
    workers = int(os.environ.get("BRIMZA_JOBS", "2"))
    with multiprocessing.Pool(workers) as pool:
        for part, row, fact in pool.imap(song, jobs, chunksize=1):
            rows[part].append(row)
            facts[part].append(fact)
    for part in seeds:
        with open(os.path.join(out, part, "truth.tsv"), "w") as f:
            f.write("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\tbeats\n")
            for row in rows[part]:
                f.write("\t".join(str(x) for x in row) + "\n")
        # How each song was made, to tell a miss's cause.
        with open(os.path.join(out, part, "productions.tsv"), "w") as f:
            f.write("\n".join(facts[part]) + "\n")
        print("%s: %d songs, kits %s" % (part, len(rows[part]), ", ".join(k for k, _ in kits_of[part])))


if __name__ == "__main__":
    main()
