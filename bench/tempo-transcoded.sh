#!/bin/sh
# Does the analysis read a song the same after a DJ's library has been
# through lossy coding? Transcodes every WAV of a corpus set to MP3 (192
# kbit/s, 44.1 kHz stereo) and AAC (160 kbit/s, 48 kHz stereo) with ffmpeg,
# then prints, per codec, how far the tempo and the first beat moved against
# the WAV (an encoder's priming samples left in would show as a constant
# shift of 20-30 ms) and scores the copies as bench/tempo-benchmark.sh does.
#   bench/tempo-transcoded.sh BUILD_DIR SET_DIR OUT_DIR
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR SET_DIR OUT_DIR}" && pwd)
set_dir=${2:?usage: $0 BUILD_DIR SET_DIR OUT_DIR}
out=${3:?usage: $0 BUILD_DIR SET_DIR OUT_DIR}
analyse="$build/tools/analyse/brimza_analyse"
mkdir -p "$out"
(cd "$set_dir" && "$analyse" ./*.wav) > "$out/wav.txt"
for codec in mp3 m4a; do
    dir="$out/$codec"
    mkdir -p "$dir"
    cp "$set_dir"/*.beats "$dir/"
    sed "s/\.wav\t/.$codec\t/" "$set_dir/truth.tsv" > "$dir/truth.tsv"
    for wav in "$set_dir"/*.wav; do
        name=$(basename "$wav" .wav)
        if [ "$codec" = mp3 ]; then
            ffmpeg -nostdin -loglevel error -y -i "$wav" -ar 44100 -ac 2 -c:a libmp3lame -b:a 192k "$dir/$name.mp3"
        else
            ffmpeg -nostdin -loglevel error -y -i "$wav" -ar 48000 -ac 2 -c:a aac -b:a 160k "$dir/$name.m4a"
        fi
    done
    (cd "$dir" && "$analyse" ./*."$codec") > "$out/$codec.txt"
    /usr/bin/python3 - "$out/wav.txt" "$out/$codec.txt" <<'PY'
import statistics
import sys

def rows(path):
    return [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]

shifts, moved = [], []
for wav, coded in zip(rows(sys.argv[1]), rows(sys.argv[2])):
    bpm, bpm_coded = float(wav[1]), float(coded[1])
    if abs(bpm_coded - bpm) > 0.01 * bpm:
        moved.append(f"{wav[0]} {bpm:.2f} -> {bpm_coded:.2f}")
        continue
    period = 60.0 / bpm
    shift = (float(coded[2]) - float(wav[2]) + period / 2) % period - period / 2
    shifts.append(shift * 1000.0)
print(f"{sys.argv[2]}: tempo moved by more than 1% on {len(moved)}; first beat moved "
      f"by a median {statistics.median(shifts):+.1f} ms, at most {max(map(abs, shifts)):.1f} ms, "
      f"more than 5 ms on {sum(abs(s) > 5 for s in shifts)} of {len(shifts)}")
for line in moved:
    print("  " + line)
PY
    "$build/bench/brimza_tempo_compare" "$dir" brimza | grep '^| brimza'
done
