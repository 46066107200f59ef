#!/usr/bin/env bash
# Rebuilds the MUSDB18 7-second previews as a stem corpus: for every clip a
# folder with the four true stems and the mix (their sum), 44.1 kHz stereo
# float WAV. The clips (MUSDB18 preview excerpts, each song under its own
# licence; for research only) come from the repository
# github.com/skimura1/VocalExractionUnet at one fixed commit, folders
# musdb/train and musdb/test (.stem.mp4, five AAC streams: mix, drums, bass,
# other, vocals). Nothing of this audio belongs in our repository.
#   bash bench/musdb-corpus.sh GIT_DIR [OUT_DIR]
# GIT_DIR is a clone (or bare mirror) of that repository; OUT_DIR defaults to
# /work/corpora/musdb. Writes OUT_DIR/{train,test}/<clip>/{mix,vocals,drums,bass,other}.wav.
set -euo pipefail
git_dir="${1:?usage: musdb-corpus.sh GIT_DIR [OUT_DIR]}"
out="${2:-/work/corpora/musdb}"
commit=02a669958fda94ed0915cbda1a31f97b57cb2e50
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
git --git-dir="$git_dir" archive "$commit" musdb/train musdb/test | tar -x -C "$tmp"
for split in train test; do
  for song in "$tmp/musdb/$split"/*.stem.mp4; do
    name="$(basename "$song" .stem.mp4)"
    dest="$out/$split/$name"
    [ -f "$dest/mix.wav" ] && continue
    mkdir -p "$dest"
    # Stream 0 is the mastered mix; the benchmark's mix is the sum of the
    # four stems instead, so that the stems add up to it exactly.
    i=1
    for stem in drums bass other vocals; do
      ffmpeg -nostdin -loglevel error -y -i "$song" -map 0:a:$i -ac 2 -ar 44100 -c:a pcm_f32le "$dest/$stem.wav"
      i=$((i + 1))
    done
    ffmpeg -nostdin -loglevel error -y -i "$dest/drums.wav" -i "$dest/bass.wav" -i "$dest/other.wav" \
      -i "$dest/vocals.wav" -filter_complex "amix=inputs=4:normalize=0:duration=longest" -c:a pcm_f32le "$dest/mix.wav"
  done
done
echo "$(ls "$out/train" | wc -l) train and $(ls "$out/test" | wc -l) test clips in $out"
