#!/usr/bin/env bash
# Builds a corpus of tagged song files and compares the cover and tempo tag
# this program reads from each with what TagLib reads (brimza_tag_compare).
#
# Sources (other people's files: kept outside the repository):
#   - TagLib's own test data: github taglib/taglib, tests/data
#   - mutagen's test data: github quodlibet/mutagen, tests/data
#   - files made here with eyeD3, mid3v2 (mutagen) and metaflac from one
#     synthesised tone and two small pictures, in the tag shapes DJ
#     libraries carry (ID3 v2.3 and v2.4, back cover or other pictures before
#     the front cover, pictures without a front cover, tempo tags with and
#     without decimals).
#
# The two repositories must be present as bare git directories; on the
# build machine they come from the mirror the sessions' fetch tool fills:
#   TAGLIB_GIT=/work/.mirror/taglib+taglib/repo
#   MUTAGEN_GIT=/work/.mirror/quodlibet+mutagen/repo
#
#   bench/tag-corpus.sh BUILD_DIR [CORPUS_DIR]   (default /work/corpora/tags)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [CORPUS_DIR]}
corpus=${2:-/work/corpora/tags}
taglib_git=${TAGLIB_GIT:-/work/.mirror/taglib+taglib/repo}
mutagen_git=${MUTAGEN_GIT:-/work/.mirror/quodlibet+mutagen/repo}
compare="$build/bench/brimza_tag_compare"
[ -x "$compare" ] || { echo "build brimza_tag_compare first ($compare)" >&2; exit 2; }

rm -rf "$corpus"
mkdir -p "$corpus/taglib" "$corpus/mutagen" "$corpus/made"

for pair in "taglib:$taglib_git" "mutagen:$mutagen_git"; do
  name=${pair%%:*}
  git_dir=${pair#*:}
  [ -d "$git_dir" ] || { echo "missing $git_dir (fetch github:${name}/... first)" >&2; exit 2; }
  echo "$name: $(git --git-dir="$git_dir" log -1 --format='%H %cs')"
  git --git-dir="$git_dir" archive HEAD tests/data | tar -x -C "$corpus/$name"
done

made="$corpus/made"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 2 sine 440 vol 0.3
/usr/bin/python3 - "$work" <<'PY'
import sys, struct, zlib
def png(path, rgb, size):
    raw = b''.join(b'\x00' + bytes(rgb) * size for _ in range(size))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
png(sys.argv[1] + '/front.png', (200, 30, 30), 24)
png(sys.argv[1] + '/back.png', (30, 30, 200), 16)
png(sys.argv[1] + '/artist.png', (30, 200, 30), 20)
PY
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
flac --silent -f -o "$work/tone.flac" "$work/tone.wav"
convert -size 12x12 xc:orange "$work/other.gif" 2>/dev/null || printf 'GIF89a\x01\x00\x01\x00\x00\x00\x00;' > "$work/other.gif"

n=0
# Sets f to the next file name of the corpus.
next() { n=$((n + 1)); f=$(printf '%s/%03d-%s' "$made" "$n" "$1"); }

# eyeD3: v2.3 and v2.4, pictures in several orders, with and without tempo.
for version in 2.3 2.4; do
  for order in "FRONT_COVER" "BACK_COVER FRONT_COVER" "ARTIST FRONT_COVER" "OTHER:gif FRONT_COVER" "BACK_COVER" "BACK_COVER ARTIST"; do
    for bpm in "" 128; do
      next "eyed3-v$version.mp3"; cp "$work/tone.mp3" "$f"
      args=(--quiet --no-color "--to-v$version")
      for kind in $order; do
        case $kind in
          FRONT_COVER) args+=(--add-image "$work/front.png:FRONT_COVER:front") ;;
          BACK_COVER) args+=(--add-image "$work/back.png:BACK_COVER:back") ;;
          ARTIST) args+=(--add-image "$work/artist.png:ARTIST:artist") ;;
          OTHER:gif) args+=(--add-image "$work/other.gif:OTHER:other") ;;
        esac
      done
      [ -n "$bpm" ] && args+=(--bpm "$bpm")
      eyeD3 "${args[@]}" "$f" >/dev/null
    done
  done
done

# mid3v2 (writes v2.4): the same orders; tempo as text, also with decimals.
for order in "3:front" "4:back 3:front" "8:artist 3:front" "4:back" "0:other 3:front"; do
  for bpm in "" 124 "124.5"; do
    next "mid3v2.mp3"; cp "$work/tone.mp3" "$f"
    args=()
    for entry in $order; do
      type=${entry%%:*}; desc=${entry#*:}
      pic=front; [ "$desc" = back ] && pic=back; [ "$desc" = artist ] || [ "$desc" = other ] && pic=artist
      args+=(--picture="$work/$pic.png:$desc:$type:image/png")
    done
    [ -n "$bpm" ] && args+=(--TBPM "$bpm")
    mid3v2 "${args[@]}" "$f" >/dev/null
    # mid3v2 keeps only the last --picture: add the others through mutagen.
    /usr/bin/python3 - "$f" "$work" $order <<'PY'
import sys
from mutagen.id3 import ID3, APIC
f, work, entries = sys.argv[1], sys.argv[2], sys.argv[3:]
tags = ID3(f)
tags.delall('APIC')
for entry in entries:
    kind, desc = entry.split(':')
    name = {'back': 'back', 'artist': 'artist', 'other': 'artist'}.get(desc, 'front')
    tags.add(APIC(encoding=3, mime='image/png', type=int(kind), desc=desc, data=open(f'{work}/{name}.png', 'rb').read()))
tags.save(f)
PY
  done
done

# metaflac: picture blocks in several orders, BPM comments.
for order in "3:front" "4:back 3:front" "8:artist 3:front" "4:back" "6:artist"; do
  for bpm in "" 126; do
    next "metaflac.flac"; cp "$work/tone.flac" "$f"
    for entry in $order; do
      type=${entry%%:*}; desc=${entry#*:}
      metaflac --import-picture-from="$type||$desc||$work/$desc.png" "$f"
    done
    [ -n "$bpm" ] && metaflac --set-tag="BPM=$bpm" "$f"
  done
done

echo "made $n files in $made"
"$compare" "$corpus/taglib" "$corpus/mutagen" "$corpus/made"
